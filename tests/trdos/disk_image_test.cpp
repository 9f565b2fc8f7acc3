// Reading TRD and SCL images: the catalogue as listed, each file as the
// Hobeta bytes it was made from, and images that lie about themselves.
#include "trdos/disk_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/disk_images.h"
#include "support/tape_test_support.h"

namespace {

using tape_test::Bytes;
using tape_test::hobeta;
using tape_test::pattern;
using trdos::DiskImage;
using trdos::ImageKind;

DiskImage read_image(const std::string& path) {
  auto image = trdos::read_disk_image(files::posix_sys(), path);
  EXPECT_TRUE(image.ok()) << (image.ok() ? "" : image.error().place);
  if (!image.ok() || !*image) {
    ADD_FAILURE() << path << " does not read as an image";
    return {};
  }
  return **image;
}

Bytes read_file(const std::string& path, const trdos::ImageFile& f) {
  return tape_test::image_file(path, f);
}

std::vector<std::string> path_names(const DiskImage& image) {
  std::vector<std::string> names;
  for (const auto& f : image.files) names.push_back(f.path_name);
  return names;
}

// A BASIC loader, two code files of the same name, an odd length, a name with
// a control byte and one that fills all 8 characters.
std::vector<Bytes> sample_files() {
  return {
      hobeta("boot", 'B', 300, 290, pattern(304, 1)),
      hobeta("game", 'C', 24576, 6912, pattern(6912, 2)),
      hobeta("game", 'C', 32768, 1000, pattern(1000, 3)),
      hobeta("a\x01z", 'C', 40000, 1, pattern(1, 4)),
      hobeta("longname", 'd', 0x7461, 700, pattern(700, 5)),
  };
}

TEST(DiskImage, EveryFileComesBackAsTheHobetaFileItWasMadeFrom) {
  const auto sources = sample_files();
  const Bytes whole = tape_test::trd_image(sources, "demo");
  // Cut just behind the last file's sectors: 16 + 2 + 27 + 4 + 1 + 3 sectors.
  const std::size_t used = (16 + 2 + 27 + 4 + 1 + 3) * 256;
  struct Case {
    const char* name;
    Bytes image;
    ImageKind kind;
  } cases[] = {
      {"TRD, whole disk", whole, ImageKind::Trd},
      {"TRD, cut behind its last file", Bytes(whole.begin(), whole.begin() + used), ImageKind::Trd},
      {"SCL", tape_test::scl_image(sources), ImageKind::Scl},
  };
  tape_test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.kind == ImageKind::Trd ? "disk.TRD" : "disk.scl");
    tape_test::write_all(path, c.image);
    const DiskImage image = read_image(path);
    EXPECT_EQ(image.kind, c.kind);
    EXPECT_EQ(path_names(image),
              (std::vector<std::string>{"boot.B", "game.C", "game.C#2", "a?z.C", "longname.d"}));
    ASSERT_EQ(image.files.size(), sources.size());
    // Loaded in one read, the image gives the same files from memory.
    auto loaded = trdos::load_disk_image(files::posix_sys(), path);
    ASSERT_TRUE(loaded.ok() && *loaded);
    EXPECT_EQ((*loaded)->sum,
              c.kind == ImageKind::Scl ? trdos::SclSum::Right : trdos::SclSum::Missing);
    for (std::size_t i = 0; i < sources.size(); ++i) {
      SCOPED_TRACE(image.files[i].path_name);
      EXPECT_EQ(image.files[i].damage, trdos::Damage::None);
      EXPECT_EQ(read_file(path, image.files[i]), tape_test::as_stored(sources[i]));
      EXPECT_EQ(trdos::image_file_bytes(**loaded, (*loaded)->files[i]),
                tape_test::as_stored(sources[i]));
    }
  }
}

// The catalogue entry of the real disk's first file, and the Hobeta header
// TR-DOS tools make of it (checksum worked out by hand).
TEST(DiskImage, HobetaHeaderGolden) {
  Bytes disk = tape_test::trd_image({});
  const Bytes entry = {'h',  'e', 'l', 'l', 'o', ' ', ' ', ' ', 'B', 0x4F, 0x00, 0x4F, 0x00,
                       0x01,   // sectors
                       0x00,   // first sector
                       0x01};  // first track
  std::copy(entry.begin(), entry.end(), disk.begin());
  tape_test::TempDir dir;
  tape_test::write_all(dir.file("hello.trd"), disk);
  const DiskImage image = read_image(dir.file("hello.trd"));
  ASSERT_EQ(image.files.size(), 1u);
  EXPECT_EQ(image.files[0].data_offset, 16u * 256);
  const Bytes bytes = read_file(dir.file("hello.trd"), image.files[0]);
  ASSERT_EQ(bytes.size(), 17u + 256);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 17),
            (Bytes{'h', 'e', 'l', 'l', 'o', ' ', ' ', ' ',  // name
                   'B', 0x4F, 0x00, 0x4F, 0x00,             // type, start, length
                   0x00, 0x01,                              // zero, sectors
                   0xBE, 0x58}));                           // checksum
}

TEST(DiskImage, TrdCatalogueLeavesOutDeletedFilesAndEverythingBehindItsEnd) {
  std::vector<Bytes> sources;
  for (int i = 0; i < 6; ++i) {
    sources.push_back(hobeta("f" + std::to_string(i), 'C', 0, 10, pattern(10, std::uint8_t(i))));
  }
  Bytes disk = tape_test::trd_image(sources, "cat");
  disk[tape_test::trd_entry(1)] = 0x01;  // deleted
  disk[tape_test::trd_entry(4)] = 0x00;  // the end: f4 and f5 behind it are not files
  tape_test::TempDir dir;
  tape_test::write_all(dir.file("cat.trd"), disk);
  const DiskImage image = read_image(dir.file("cat.trd"));
  EXPECT_EQ(path_names(image), (std::vector<std::string>{"f0.C", "f2.C", "f3.C"}));
  EXPECT_EQ(read_file(dir.file("cat.trd"), image.files[1]), tape_test::as_stored(sources[2]));
  EXPECT_EQ(image.label, "cat");
  EXPECT_EQ(image.free_sectors, 2560 - 16 - 6);
}

// A full catalogue has no end marker: reading must stop at entry 128 and not
// take the disk's sector 9 for more entries, whatever it starts with.
TEST(DiskImage, TrdCatalogueOf128Files) {
  std::vector<Bytes> sources;
  for (int i = 0; i < 128; ++i) {
    sources.push_back(hobeta("n" + std::to_string(i), 'C', 0, 3, pattern(3, std::uint8_t(i))));
  }
  Bytes disk = tape_test::trd_image(sources);
  disk[tape_test::trd_entry(128)] = 'X';  // the first byte of sector 9, unused by TR-DOS
  tape_test::TempDir dir;
  tape_test::write_all(dir.file("full.trd"), disk);
  const DiskImage image = read_image(dir.file("full.trd"));
  ASSERT_EQ(image.files.size(), 128u);
  EXPECT_EQ(image.files.back().path_name, "n127.C");
  EXPECT_EQ(read_file(dir.file("full.trd"), image.files.back()),
            tape_test::as_stored(sources.back()));
}

TEST(DiskImage, FilesOutsideTheImageAreListedAsDamaged) {
  const std::vector<Bytes> sources = {hobeta("one", 'C', 0, 512, pattern(512, 1)),
                                      hobeta("two", 'C', 0, 512, pattern(512, 2))};
  const trdos::Damage outside = trdos::Damage::SectorsOutside, none = trdos::Damage::None;
  tape_test::TempDir dir;

  // A TRD cut inside the second file, and one whose entry points far past
  // the end of the disk.
  Bytes cut = tape_test::trd_image(sources, "cut", (16 + 3) * 256);
  Bytes wild = tape_test::trd_image(sources);
  wild[tape_test::trd_entry(0) + 15] = 0xFF;  // first track 255
  // An SCL cut inside the second file's sectors, and one whose count promises
  // more headers than the image holds.
  Bytes scl = tape_test::scl_image(sources);
  Bytes scl_cut(scl.begin(), scl.end() - 300);
  Bytes scl_count(scl.begin(), scl.begin() + 9 + 14 + 5);
  scl_count[8] = 200;

  struct Case {
    const char* name;
    const char* file;
    const Bytes& image;
    std::vector<std::string> names;
    std::vector<trdos::Damage> damage;
  } cases[] = {
      {"TRD cut short", "cut.trd", cut, {"one.C", "two.C"}, {none, outside}},
      {"TRD entry past the disk", "wild.trd", wild, {"one.C", "two.C"}, {outside, none}},
      {"SCL cut short", "cut.scl", scl_cut, {"one.C", "two.C"}, {none, outside}},
      {"SCL count past its headers", "count.scl", scl_count, {"one.C"}, {outside}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tape_test::write_all(dir.file(c.file), c.image);
    const DiskImage image = read_image(dir.file(c.file));
    EXPECT_EQ(path_names(image), c.names);
    std::vector<trdos::Damage> damage;
    for (const auto& f : image.files) damage.push_back(f.damage);
    EXPECT_EQ(damage, c.damage);
  }
  const DiskImage image = read_image(dir.file("cut.trd"));
  EXPECT_EQ(read_file(dir.file("cut.trd"), image.files[0]), tape_test::as_stored(sources[0]));
}

TEST(DiskImage, WhatIsNotAnImage) {
  const Bytes code = hobeta("game", 'C', 0, 6912, pattern(6912, 1));
  const Bytes marked = tape_test::trd_image({code});
  Bytes no_mark = marked;
  no_mark[8 * 256 + 0xE7] = 0;
  tape_test::TempDir dir;
  struct Case {
    const char* name;
    const char* file;
    Bytes bytes;
  } cases[] = {
      {"a Hobeta file named .trd", "game.trd", code},
      {"a TRD without the TR-DOS mark", "nomark.trd", no_mark},
      {"a TRD cut before its sector 9", "short.trd",
       Bytes(marked.begin(), marked.begin() + 8 * 256 + 0xE8)},
      {"an empty .scl", "empty.scl", {}},
      {"a .scl that stops inside its signature", "sinc.scl", {'S', 'I', 'N', 'C'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tape_test::write_all(dir.file(c.file), c.bytes);
    auto image = trdos::read_disk_image(files::posix_sys(), dir.file(c.file));
    ASSERT_TRUE(image.ok());
    EXPECT_FALSE(image->has_value());
  }

  std::filesystem::create_directory(dir.file("folder.trd"));
  ASSERT_EQ(::mkfifo(dir.file("fifo.scl").c_str(), 0600), 0);
  for (const char* name : {"folder.trd", "fifo.scl", "missing.trd"}) {
    SCOPED_TRACE(name);
    auto image = trdos::read_disk_image(files::posix_sys(), dir.file(name));
    ASSERT_TRUE(image.ok());
    EXPECT_FALSE(image->has_value());
  }
}

TEST(DiskImage, ContentDecidesTheKind) {
  const std::vector<Bytes> sources = {hobeta("SINCLAIR", 'C', 0, 10, pattern(10))};
  tape_test::TempDir dir;
  // A TRD whose first file is called SINCLAIR, under either name, and an SCL
  // named .trd.
  tape_test::write_all(dir.file("a.trd"), tape_test::trd_image(sources));
  tape_test::write_all(dir.file("a.scl"), tape_test::trd_image(sources));
  tape_test::write_all(dir.file("b.trd"), tape_test::scl_image(sources));
  EXPECT_EQ(read_image(dir.file("a.trd")).kind, ImageKind::Trd);
  EXPECT_EQ(read_image(dir.file("a.scl")).kind, ImageKind::Trd);
  EXPECT_EQ(read_image(dir.file("b.trd")).kind, ImageKind::Scl);
  EXPECT_EQ(path_names(read_image(dir.file("a.scl"))), std::vector<std::string>{"SINCLAIR.C"});
}

TEST(DiskImage, SclSum) {
  const std::vector<Bytes> sources = {hobeta("boot", 'B', 20, 20, pattern(24)),
                                      hobeta("code", 'C', 0, 600, pattern(600))};
  const Bytes good = tape_test::scl_image(sources);
  Bytes wrong = good;
  wrong[tape_test::scl_header(1) + 2] ^= 0x01;  // a name byte: still reads, sum off by one
  Bytes no_sum(good.begin(), good.end() - 2);
  // Long runs of 0xFF, more than a partial sum of a few KiB could hold, and
  // an odd length: the last byte changed, and one in the middle.
  const std::vector<Bytes> full = {hobeta("ff", 'C', 0, 65280, Bytes(65280, 0xFF)),
                                   hobeta("ff", 'C', 0, 65280, Bytes(65280, 0xFF)),
                                   hobeta("odd", 'C', 0, 3, Bytes(3, 0xFF))};
  const Bytes long_good = tape_test::scl_image(full);
  Bytes long_last = long_good;
  long_last[long_last.size() - 5] ^= 0x01;
  Bytes long_middle = long_good;
  long_middle[long_middle.size() / 2] ^= 0x80;
  struct Case {
    const char* name;
    const Bytes& bytes;
    trdos::SclSum sum;
  } cases[] = {
      {"right", good, trdos::SclSum::Right},
      {"one byte changed", wrong, trdos::SclSum::Wrong},
      {"cut inside the sum", no_sum, trdos::SclSum::Missing},
      {"long runs of 0xFF", long_good, trdos::SclSum::Right},
      {"long, its last byte changed", long_last, trdos::SclSum::Wrong},
      {"long, a byte in the middle changed", long_middle, trdos::SclSum::Wrong},
  };
  tape_test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tape_test::write_all(dir.file("s.scl"), c.bytes);
    const DiskImage image = read_image(dir.file("s.scl"));
    EXPECT_EQ(tape_test::scl_sum(dir.file("s.scl")), c.sum);
  }
}

TEST(DiskImage, PathsIntoAnImage) {
  const std::vector<Bytes> sources = {hobeta("boot", 'B', 10, 10, pattern(14, 1)),
                                      hobeta("boot", 'B', 10, 10, pattern(14, 2)),
                                      hobeta("a/b", 'C', 0, 5, pattern(5, 3))};
  tape_test::TempDir dir;
  std::filesystem::create_directory(dir.file("sub.trd"));  // a folder with an image name
  const std::string image = dir.file("sub.trd/disk.trd");
  tape_test::write_all(image, tape_test::trd_image(sources));
  tape_test::write_all(dir.file("plain.$c"), sources[2]);

  struct Case {
    const char* name;
    std::string path;
    int index;  // -1: not a file inside an image
  } cases[] = {
      {"first of two", image + "/boot.B", 0},
      {"second of two", image + "/boot.B#2", 1},
      {"a name with a slash", image + "/a/b.C", 2},
      {"no such file", image + "/boot.B#3", -1},
      {"the image itself", image, -1},
      {"a plain file", dir.file("plain.$c"), -1},
      {"a folder with an image name", dir.file("sub.trd/x.C"), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto member = trdos::find_image_member(files::posix_sys(), c.path);
    ASSERT_EQ(member.has_value(), c.index >= 0);
    if (!member) continue;
    EXPECT_EQ(member->image, image);
    EXPECT_EQ(member->index, static_cast<std::size_t>(c.index));
    EXPECT_EQ(read_file(image, member->catalogue.files[member->index]),
              tape_test::as_stored(sources[static_cast<std::size_t>(c.index)]));
  }
}

}  // namespace
