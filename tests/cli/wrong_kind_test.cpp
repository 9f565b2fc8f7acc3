// The wrong command for the kind of file: list of a disk image, info of a
// tape image. Each says what the file is and which command reads it, and
// prints nothing read the wrong way.
#include <gtest/gtest.h>

#include <string>

#include "cli/run_zxreel.h"
#include "support/disk_images.h"
#include "support/tape_test_support.h"

namespace {

using tape_test::Bytes;
using tape_test::hobeta;

TEST(WrongKind, ListOfADiskImageOrATrdosFileSaysSoAndPointsToInfo) {
  tape_test::TempDir dir;
  const Bytes file = hobeta("game", 'C', 32768, 3, {1, 2, 3});
  tape_test::write_all(dir.file("game.trd"), tape_test::trd_image({file}));
  tape_test::write_all(dir.file("game.SCL"), tape_test::scl_image({file}));
  for (const auto& [name, kind] :
       {std::pair{"game.trd", "a TRD"}, std::pair{"game.SCL", "an SCL"}}) {
    SCOPED_TRACE(name);
    const auto r = cli_test::run_zxreel({"list", name}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("zxreel: ") + name + " is " + kind +
                         " disk image, not a tape image: zxreel info " + name +
                         " lists its files\n");
  }
  // A TR-DOS file is one whatever its name, unless it is named as a tape.
  tape_test::write_all(dir.file("boot.$b"), file);
  tape_test::write_all(dir.file("boot"), file);
  for (const char* name : {"boot.$b", "boot"}) {
    SCOPED_TRACE(name);
    const auto r = cli_test::run_zxreel({"list", name}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("zxreel: ") + name +
                         " is a TR-DOS file, not a tape image: zxreel info " + name +
                         " describes it\n");
  }
  tape_test::write_all(dir.file("boot.tap"), file);
  EXPECT_EQ(cli_test::run_zxreel({"list", "boot.tap"}, dir.path()).err.find("TR-DOS file"),
            std::string::npos);
  // A file named as an image that is none is listed as the tape it is.
  tape_test::write_all(dir.file("odd.trd"), {});
  const auto r = cli_test::run_zxreel({"list", "odd.trd"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("odd.trd: SPC, 0 entries"), std::string::npos) << r.out;
}

TEST(WrongKind, InfoOfATapeImageSaysSoAndPointsToList) {
  tape_test::TempDir dir;
  tape_test::write_all(dir.file("game.$c"), hobeta("game", 'C', 32768, 3, {1, 2, 3}));
  for (const char* tape : {"t.tap", "t.TZX", "t.spc"}) {
    ASSERT_EQ(cli_test::run_zxreel({"add", "-t", tape, "game.$c"}, dir.path()).status, 0);
  }
  // A TZX tape is known by its signature, whatever its name.
  tape_test::write_all(dir.file("tzx.bin"), tape_test::read_all(dir.file("t.TZX")));
  struct Row {
    const char* file;
    const char* layout;
  };
  for (const Row& row :
       {Row{"t.tap", "TAP"}, Row{"t.TZX", "TZX"}, Row{"t.spc", "SPC"}, Row{"tzx.bin", "TZX"}}) {
    SCOPED_TRACE(row.file);
    const auto r = cli_test::run_zxreel({"info", row.file}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(row.file) + "\n  file       a " + row.layout +
                         " tape image, not a TR-DOS file: zxreel list " + row.file +
                         " shows what it holds\n");
  }
  // A TR-DOS file is one whatever its name.
  tape_test::write_all(dir.file("hobeta.tap"), tape_test::read_all(dir.file("game.$c")));
  const auto r = cli_test::run_zxreel({"info", "hobeta.tap"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("  add        takes it\n"), std::string::npos) << r.out;
}

}  // namespace
