// zxreel add with TR-DOS disk images: an image stands for all its files in
// catalogue order, a path into it for one, and a damaged file is refused
// while the others go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli/add.h"
#include "cli/run_zxreel.h"
#include "support/disk_images.h"
#include "support/tape_test_support.h"

namespace {

using tape_test::Bytes;
using tape_test::hobeta;

std::vector<Bytes> three_files() {
  return {tape_test::with_autostart(hobeta("boot", 'B', 20, 20, Bytes(20, 0x0D)), 10),
          hobeta("code", 'C', 32768, 300, Bytes(300, 1)), hobeta("code", 'C', 40000, 3, {1, 2, 3})};
}

TEST(AddImage, AnImageAddsAllItsFilesAndAPathIntoItOne) {
  tape_test::TempDir dir;
  const auto files = three_files();
  tape_test::write_all(dir.file("disk.trd"), tape_test::trd_image(files));
  tape_test::write_all(dir.file("disk.scl"), tape_test::scl_image(files));
  for (std::size_t i = 0; i < files.size(); ++i) {
    tape_test::write_all(dir.file("f" + std::to_string(i)), files[i]);
  }
  const auto want = cli_test::run_zxreel({"add", "-t", "want.spc", "f0", "f1", "f2"}, dir.path());
  ASSERT_EQ(want.status, 0) << want.err;

  for (const char* image : {"disk.trd", "disk.scl"}) {
    SCOPED_TRACE(image);
    const std::string tape = std::string(image) + ".spc";
    const auto r = cli_test::run_zxreel({"add", "-t", tape, image}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string name = image;
    EXPECT_EQ(r.out, name + "/boot.B: added Program \"boot      \" 20 bytes, autostart line 10\n" +
                         name + "/code.C: added Bytes \"code      \" 300 bytes, start 32768\n" +
                         name + "/code.C#2: added Bytes \"code      \" 3 bytes, start 40000\n");
    EXPECT_EQ(tape_test::read_all(dir.file(tape)), tape_test::read_all(dir.file("want.spc")));

    const auto one = cli_test::run_zxreel({"add", "-t", "one.spc", name + "/code.C#2"}, dir.path());
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, name + "/code.C#2: added Bytes \"code      \" 3 bytes, start 40000\n");
    std::remove(dir.file("one.spc").c_str());
  }
}

TEST(AddImage, ADamagedFileIsRefusedAndTheOthersAreAdded) {
  tape_test::TempDir dir;
  auto files = three_files();
  std::swap(files[1], files[2]);  // the 300-byte file last, then cut inside it
  tape_test::write_all(dir.file("cut.trd"), tape_test::trd_image(files, "cut", (16 + 3) * 256));
  const auto r = cli_test::run_zxreel({"add", "-t", "t.spc", "cut.trd"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zxreel: cut.trd/code.C#2 has sectors outside the image\n");
  EXPECT_EQ(r.out,
            "cut.trd/boot.B: added Program \"boot      \" 20 bytes, autostart line 10\n"
            "cut.trd/code.C: added Bytes \"code      \" 3 bytes, start 40000\n");
  EXPECT_EQ(tape_test::read_tape(tape_test::read_all(dir.file("t.spc")), "t.spc").size(), 4u);
}

TEST(AddImage, AnImageIsReadOnceForTheWholeRun) {
  // 255 files, all of one name: each is read from the image read at the start,
  // and told apart by its number.
  tape_test::TempDir dir;
  std::vector<Bytes> files(255, hobeta("same", 'C', 32768, 3, {1, 2, 3}));
  tape_test::write_all(dir.file("many.scl"), tape_test::scl_image(files));
  tape_test::FailingSys sys;
  std::ostringstream out, err;
  EXPECT_EQ(cli::add(sys, dir.file("t.spc"), {dir.file("many.scl")}, cli::AddOptions{}, out, err),
            0)
      << err.str();
  EXPECT_NE(out.str().find("many.scl/same.C#255: added"), std::string::npos);
  // The image once, the tape and its journal: a handful of opens, not one a file.
  EXPECT_LE(std::count(sys.log.begin(), sys.log.end(), "open"), 8) << out.str();
  EXPECT_EQ(tape_test::read_tape(tape_test::read_all(dir.file("t.spc")), "t.spc").size(), 510u);
}

}  // namespace
