// The real disk images of the shared corpus: their catalogues as the corpus
// manifest lists them, the Hobeta files the corpus copied out of them, and
// every SCL against the TRD that an independent converter (scl2trd) makes of
// it. Skipped when the corpus or the converter is not there.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/disk_images.h"
#include "support/sample_corpus.h"
#include "support/tape_test_support.h"
#include "trdos/disk_image.h"

namespace {

namespace fs = std::filesystem;
using tape_test::Bytes;

const std::string kImages = std::string(ZXREEL_CORPUS_DIR) + "/images";

using tape_test::tsv_rows;

struct ImageRow {
  std::string file;
  std::string origin_path;
  std::string catalogue;  // "name type start length sectors; ..."
  std::string notes;
};

std::vector<ImageRow> image_rows() {
  std::vector<ImageRow> rows;
  for (const auto& col : tsv_rows(kImages + "/MANIFEST.tsv")) {
    if (col.size() < 8) continue;
    rows.push_back({col[0], col[2], col[6], col[7]});
  }
  return rows;
}

trdos::DiskImage read_image(const std::string& path) {
  auto image = trdos::read_disk_image(files::posix_sys(), path);
  EXPECT_TRUE(image.ok() && *image) << path << " does not read as an image";
  return image.ok() && *image ? **image : trdos::DiskImage{};
}

Bytes read_file(const std::string& path, const trdos::ImageFile& f) {
  return tape_test::image_file(path, f);
}

// The catalogue in the manifest's words: "name type start length sectors".
std::string listed(const trdos::DiskImage& image) {
  std::string text;
  for (const auto& f : image.files) {
    if (!text.empty()) text += "; ";
    const std::string name = f.shown.substr(0, f.shown.size() - 2);
    text += name + " " + static_cast<char>(f.type) + " " + std::to_string(f.start) + " " +
            std::to_string(f.length) + " " + std::to_string(f.sectors);
  }
  return text;
}

TEST(DiskImageCorpus, CataloguesAsTheManifestListsThem) {
  ZXREEL_NEED_CORPUS(kImages);
  const auto rows = image_rows();
  ASSERT_FALSE(rows.empty());
  for (const ImageRow& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string path = kImages + "/" + row.file;
    const trdos::DiskImage image = read_image(path);
    EXPECT_EQ(listed(image), row.catalogue);
    for (const auto& f : image.files) {
      EXPECT_EQ(f.damage, trdos::Damage::None) << f.path_name;
      EXPECT_EQ(read_file(path, f).size(), 17u + f.sectors * 256u);
    }
    if (image.kind == trdos::ImageKind::Trd) {
      EXPECT_NE(row.notes.find("label '" + image.label + "'"), std::string::npos);
      if (row.notes.find(" free sectors") != std::string::npos) {
        EXPECT_NE(row.notes.find(std::to_string(image.free_sectors) + " free sectors"),
                  std::string::npos);
      }
    } else {
      // A sum another tool wrote the wrong way round reads as wrong, as it is.
      const bool wrong = row.notes.find("reads as wrong") != std::string::npos;
      EXPECT_EQ(tape_test::scl_sum(path), wrong ? trdos::SclSum::Wrong : trdos::SclSum::Right);
    }
  }
}

// The corpus holds Hobeta files made by another tool from catalogue entries
// of these very disks: they must come out byte for byte the same.
TEST(DiskImageCorpus, FilesMatchTheHobetaFilesCopiedOutOfTheSameDisk) {
  ZXREEL_NEED_CORPUS(kImages);
  int compared = 0;
  for (const ImageRow& image_row : image_rows()) {
    const std::string path = kImages + "/" + image_row.file;
    const trdos::DiskImage image = read_image(path);
    for (const auto& col : tsv_rows(std::string(ZXREEL_CORPUS_DIR) + "/MANIFEST.tsv")) {
      if (col.size() < 3 || col[0].rfind("from-trd/", 0) != 0) continue;
      if (col[2].rfind(image_row.origin_path + " (", 0) != 0) continue;
      SCOPED_TRACE(col[0]);
      const Bytes want = tape_test::read_all(std::string(ZXREEL_CORPUS_DIR) + "/" + col[0]);
      bool found = false;
      for (const auto& f : image.files) found = found || read_file(path, f) == want;
      EXPECT_TRUE(found) << "no file of " << image_row.file << " equals it";
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

TEST(DiskImageCorpus, EverySclReadsAsTheTrdScl2trdMakesOfIt) {
  ZXREEL_NEED_CORPUS(kImages);
  if (std::system("command -v scl2trd >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "scl2trd (fuse-emulator-utils) is not installed";
  }
  tape_test::TempDir dir;
  int converted = 0;
  int scls = 0;
  for (const ImageRow& row : image_rows()) {
    if (fs::path(row.file).extension() != ".scl") continue;
    ++scls;
    SCOPED_TRACE(row.file);
    const std::string scl = kImages + "/" + row.file;
    const std::string trd = dir.file(fs::path(row.file).stem().string() + ".trd");
    const std::string command = "scl2trd '" + scl + "' '" + trd + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const trdos::DiskImage from_scl = read_image(scl);
    const trdos::DiskImage from_trd = read_image(trd);
    ASSERT_EQ(from_trd.kind, trdos::ImageKind::Trd);
    ASSERT_EQ(from_scl.files.size(), from_trd.files.size());
    for (std::size_t i = 0; i < from_scl.files.size(); ++i) {
      SCOPED_TRACE(from_scl.files[i].path_name);
      EXPECT_EQ(from_scl.files[i].path_name, from_trd.files[i].path_name);
      EXPECT_EQ(read_file(scl, from_scl.files[i]), read_file(trd, from_trd.files[i]));
    }
    ++converted;
  }
  EXPECT_GT(converted, 0);
  EXPECT_EQ(converted, scls);
}

}  // namespace
