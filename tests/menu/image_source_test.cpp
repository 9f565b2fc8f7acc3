// Adding files out of TRD and SCL disk images: each gives the tape exactly
// the entry its Hobeta file gives, and a damaged one is refused with the tape
// untouched. The real corpus images are added and read back by libspectrum.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "menu/add.h"
#include "support/disk_images.h"
#include "support/fake_io.h"
#include "support/sample_corpus.h"
#include "support/tape_test_support.h"
#include "trdos/disk_image.h"

namespace {

using menu::AddEnd;
using tape_test::Bytes;
using tape_test::hobeta;
using tape_test::pattern;

// Sources of every kind the add treats apart: BASIC with an autostart line,
// BASIC without, two code files of one name, an empty code file, and a BASIC
// program whose 4 autostart bytes spill into the next sector.
std::vector<Bytes> sources() {
  Bytes with_line = pattern(104, 1);
  with_line[100] = 0x80;
  with_line[101] = 0xAA;
  with_line[102] = 10;
  with_line[103] = 0;
  Bytes spill = pattern(258, 6);
  spill[256] = 20;
  spill[257] = 0;
  return {hobeta("boot", 'B', 100, 90, with_line),
          hobeta("menu", 'B', 50, 50, pattern(50, 2)),
          hobeta("game", 'C', 24576, 6912, pattern(6912, 3)),
          hobeta("game", 'C', 32768, 700, pattern(700, 4)),
          hobeta("empty", 'C', 0, 0, {}),
          hobeta("spill", 'B', 254, 254, spill)};
}
const std::vector<std::string> kPathNames = {"boot.B",   "menu.B",  "game.C",
                                             "game.C#2", "empty.C", "spill.B"};

class AddFromImage : public ::testing::Test {
 protected:
  tape_test::TempDir dir;
  tape_test::FakeIo io;

  // Adds each path to `tape` in order, answering the autostart question with
  // `key`; every add must end at the menu with an "O.K." line.
  Bytes add_all(const std::string& tape, const std::vector<std::string>& paths, char32_t key) {
    for (const std::string& path : paths) {
      SCOPED_TRACE(path);
      io.picked = {0, path};
      io.lines.clear();
      io.keys = {key};
      const AddEnd end = menu::ADDTOTAPE(files::posix_sys(), io, tape);
      EXPECT_EQ(end.kind, AddEnd::Kind::Menu) << files::format_report(end.error);
      EXPECT_EQ(io.lines.size(), 1u);
      if (!io.lines.empty()) {
        EXPECT_EQ(io.lines[0].substr(0, 5), "O.K. ");
      }
    }
    return tape_test::read_all(tape);
  }
};

TEST_F(AddFromImage, EveryFileGivesTheEntryOfItsHobetaFile) {
  const auto files = sources();
  std::vector<std::string> hobeta_paths;
  for (std::size_t i = 0; i < files.size(); ++i) {
    hobeta_paths.push_back(dir.file("f" + std::to_string(i) + ".$b"));
    tape_test::write_all(hobeta_paths.back(), files[i]);
  }
  const Bytes trd = tape_test::trd_image(files);
  const std::size_t used = 16 + 1 + 1 + 27 + 3 + 0 + 2;  // sectors up to the last file's end
  struct Case {
    const char* name;
    const char* file;
    Bytes image;
  } cases[] = {
      {"TRD, whole disk", "disk.trd", trd},
      {"TRD, cut behind its last file", "cut.TRD", Bytes(trd.begin(), trd.begin() + used * 256)},
      {"SCL", "disk.scl", tape_test::scl_image(files)},
  };
  for (const char32_t key : {U'n', U'y'}) {
    const Bytes want = add_all(dir.file("want.spc"), hobeta_paths, key);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      tape_test::write_all(dir.file(c.file), c.image);
      std::vector<std::string> paths;
      for (const std::string& name : kPathNames) paths.push_back(dir.file(c.file) + "/" + name);
      const std::string tape = dir.file(std::string(c.file) + ".spc");
      EXPECT_EQ(add_all(tape, paths, key), want);
      std::remove(tape.c_str());
    }
    std::remove(dir.file("want.spc").c_str());
  }
}

TEST_F(AddFromImage, ADamagedFileIsRefusedWithTheTapeUntouched) {
  const auto files = sources();
  // Cut inside the first "game.C": it and everything behind it lie outside.
  tape_test::write_all(dir.file("cut.trd"), tape_test::trd_image(files, "cut", (16 + 2 + 5) * 256));
  const std::string tape = dir.file("tape_zx.spc");
  const Bytes before = add_all(tape, {dir.file("cut.trd/boot.B")}, U'n');

  const std::string path = dir.file("cut.trd/game.C");
  io.picked = {0, path};
  io.lines.clear();
  const AddEnd end = menu::ADDTOTAPE(files::posix_sys(), io, tape);
  ASSERT_EQ(end.kind, AddEnd::Kind::Menu) << files::format_report(end.error);
  EXPECT_EQ(io.lines, std::vector<std::string>{path + " has sectors outside the image" +
                                               std::string(28, ' ')});
  EXPECT_EQ(tape_test::read_all(tape), before);
  EXPECT_FALSE(tape_test::exists(tape + "-journal"));
}

// Deleted entries and those behind the catalogue's end cannot be named: the
// path then is an ordinary path that does not exist.
TEST_F(AddFromImage, OnlyListedFilesCanBeNamed) {
  const auto files = sources();
  Bytes trd = tape_test::trd_image(files);
  trd[tape_test::trd_entry(1)] = 0x01;  // "menu" deleted
  trd[tape_test::trd_entry(4)] = 0x00;  // the end, before "empty" and "spill"
  tape_test::write_all(dir.file("disk.trd"), trd);
  const std::string tape = dir.file("tape_zx.spc");
  for (const char* name : {"menu.B", "empty.C", "spill.B"}) {
    SCOPED_TRACE(name);
    io.picked = {0, dir.file("disk.trd/") + name};
    const AddEnd end = menu::ADDTOTAPE(files::posix_sys(), io, tape);
    ASSERT_EQ(end.kind, AddEnd::Kind::Failed);
    EXPECT_EQ(end.error.code, files::ErrorCode::PathNotFound);
    EXPECT_EQ(tape_test::read_all(tape).size(), 0u);
  }
}

const std::string kImages = std::string(ZXREEL_CORPUS_DIR) + "/images";

TEST(AddFromImageCorpus, EveryFileOfTheRealImagesReadsBackThroughLibspectrum) {
  ZXREEL_NEED_CORPUS(kImages);
  tape_test::TempDir dir;
  tape_test::FakeIo io;
  int images = 0;
  for (const char* file : {"starter_hello.trd", "starter_fire.trd", "starter_cc2020in.trd",
                           "evosdk_empty.scl", "evo_zxj-ts.scl"}) {
    SCOPED_TRACE(file);
    const std::string image_path = kImages + "/" + file;
    auto image = trdos::read_disk_image(files::posix_sys(), image_path);
    ASSERT_TRUE(image.ok() && *image);
    const std::string tape = dir.file(std::string(file) + ".spc");
    for (const trdos::ImageFile& f : (*image)->files) {
      io.picked = {0, image_path + "/" + f.path_name};
      io.lines.clear();
      io.keys = {U'n'};
      const AddEnd end = menu::ADDTOTAPE(files::posix_sys(), io, tape);
      ASSERT_EQ(end.kind, AddEnd::Kind::Menu) << files::format_report(end.error);
      EXPECT_EQ(io.lines, std::vector<std::string>{std::string(menu::kOkLine)}) << f.path_name;
    }

    const auto blocks = tape_test::read_tape(tape_test::read_all(tape));
    ASSERT_EQ(blocks.size(), 2 * (*image)->files.size());
    for (std::size_t i = 0; i < (*image)->files.size(); ++i) {
      const trdos::ImageFile& f = (*image)->files[i];
      SCOPED_TRACE(f.path_name);
      EXPECT_TRUE(blocks[2 * i].checksum_ok);
      EXPECT_TRUE(blocks[2 * i + 1].checksum_ok);
      const auto h = tape_test::header_fields(blocks[2 * i]);
      EXPECT_EQ(h.name, std::string(f.name.begin(), f.name.end()) + "  ");
      EXPECT_EQ(h.type, f.type == 'B' ? 0 : 3);
      EXPECT_EQ(h.length, f.type == 'B' ? f.start : f.length);
      const Bytes bytes = tape_test::image_file(image_path, f);
      ASSERT_GE(bytes.size(), 17u + h.length);
      EXPECT_EQ(blocks[2 * i + 1].payload,
                Bytes(bytes.begin() + 17, bytes.begin() + 17 + h.length));
    }
    ++images;
  }
  EXPECT_EQ(images, 5);
}

}  // namespace
