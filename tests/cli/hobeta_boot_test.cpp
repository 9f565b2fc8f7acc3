// A boot kept as a Hobeta file alone, its game in the sectors behind its
// program (as collections of Hobeta files keep one-file loaders), run
// through add --tape-loaders and info as a user runs them: traced on a disk
// of its own, its tape read back by libspectrum against the tape of the same
// boot on a disk image; one that reads another file of its disk stays as it
// is and says why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_zxreel.h"
#include "support/mc_fixtures.h"
#include "support/tape_test_support.h"

namespace {

using tape_test::Bytes;

const tape_test::McFixture kOwnSectors{"own", "reads_screen.asm", tape_test::kCodeInRem,
                                       tape_test::CodeIn::Rem, 10};
// Its second read, of track 5, sector 0, is of another file of its disk.
const tape_test::McFixture kElsewhere{"elsewhere", "reads_elsewhere.asm", tape_test::kCodeInRem,
                                      tape_test::CodeIn::Rem, 10};

// The fixture's boot in `dir` as `NAME.$B`, and its disk image as
// `NAME.trd`.
::testing::AssertionResult write_fixture(const tape_test::TempDir& dir,
                                         const tape_test::McFixture& f) {
  std::string why;
  const auto boot = tape_test::mc_fixture_boot(f, dir.path(), why);
  const auto image = tape_test::mc_fixture_image(f, dir.path(), why);
  if (!boot || !image) return ::testing::AssertionFailure() << why;
  tape_test::write_all(dir.file(std::string(f.name) + ".$B"), *boot);
  tape_test::write_all(dir.file(std::string(f.name) + ".trd"), *image);
  return ::testing::AssertionSuccess();
}

// What info says from its verdict on: the trace's lines.
std::string from_verdict(const std::string& info) {
  const auto at = info.find("  add        ");
  return at == std::string::npos ? info : info.substr(at);
}

TEST(HobetaBootCli, ABootThatReadsItsOwnSectorsGoesOnTheTapeAsFromItsImage) {
  tape_test::TempDir dir;
  ASSERT_TRUE(write_fixture(dir, kOwnSectors));
  const auto alone =
      cli_test::run_zxreel({"add", "--tape-loaders", "-t", "h.tap", "own.$B"}, dir.path());
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.err, "");
  EXPECT_NE(alone.out.find("own.$B: machine code at #5D4A reads 8 sectors from track 1, sector 1 "
                           "to #4000\n"
                           "own.$B: machine code at #5D57 reads 19 sectors from track 1, sector 9 "
                           "to #4800\n"
                           "own.$B: 2 of 2 calls of TR-DOS patched to read the tape, through a "
                           "routine at #5B00; the trace ends: the program ends\n"),
            std::string::npos)
      << alone.out;
  const auto on_image =
      cli_test::run_zxreel({"add", "--tape-loaders", "-t", "i.tap", "own.trd"}, dir.path());
  ASSERT_EQ(on_image.status, 0) << on_image.err;
  const Bytes tape = tape_test::read_all(dir.file("h.tap"));
  EXPECT_EQ(tape, tape_test::read_all(dir.file("i.tap")));
  const auto blocks = tape_test::read_tape(tape, "h.tap");
  EXPECT_EQ(tape_test::entry_names(blocks),
            (std::vector<std::string>{"run       ", "resident  ", "boot      ", "t1s1      ",
                                      "t1s9      "}));

  // info says of the file what it says of the same boot in its image.
  const auto info = cli_test::run_zxreel({"info", "own.$B"}, dir.path());
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(from_verdict(info.out),
            "  add        takes it\n"
            "  traced     2 reads of sectors through TR-DOS, 2 calls patched by --tape-loaders\n");
  const auto member = cli_test::run_zxreel({"info", "own.trd/boot.B"}, dir.path());
  EXPECT_EQ(from_verdict(info.out), from_verdict(member.out));
}

// Standard error and info name the call and the sectors it wanted; the tape
// is the one add writes without the option. The same boot in its image, as
// a whole or named inside it, is traced on the image, which has them.
TEST(HobetaBootCli, ABootThatReadsAnotherFileOfItsDiskStaysAsItIs) {
  tape_test::TempDir dir;
  ASSERT_TRUE(write_fixture(dir, kElsewhere));
  const auto traced =
      cli_test::run_zxreel({"add", "--tape-loaders", "-t", "a.tap", "elsewhere.$B"}, dir.path());
  ASSERT_EQ(traced.status, 0) << traced.err;
  const std::string outside =
      "machine code at #5D56: a read of 8 sectors from track 5, sector 0 to #4000 lies outside "
      "the file, on a disk a Hobeta file alone does not bring: the boot goes on the tape as it is";
  EXPECT_NE(traced.err.find("zxreel: elsewhere.$B: " + outside + "\n"), std::string::npos)
      << traced.err;
  const auto plain = cli_test::run_zxreel({"add", "-t", "b.tap", "elsewhere.$B"}, dir.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(tape_test::read_all(dir.file("a.tap")), tape_test::read_all(dir.file("b.tap")));

  const auto info = cli_test::run_zxreel({"info", "elsewhere.$B"}, dir.path());
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(from_verdict(info.out),
            "  add        takes it\n"
            "  traced     1 read of sectors through TR-DOS, 0 calls patched by --tape-loaders\n"
            "  stays:     " +
                outside +
                "\n"
                "  left off   6912 bytes behind the program and its variables, which its code "
                "reads from the disk: the boot stays as it is\n");
  EXPECT_NE(traced.err.find("zxreel: elsewhere.$B: 6912 bytes behind the program and its "
                            "variables are left off: its code reads them from the disk, and the "
                            "boot stays as it is\n"),
            std::string::npos)
      << traced.err;

  for (const char* on_image : {"elsewhere.trd", "elsewhere.trd/boot.B"}) {
    SCOPED_TRACE(on_image);
    const auto r =
        cli_test::run_zxreel({"add", "--tape-loaders", "-t", "i.tap", on_image}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 of 2 calls of TR-DOS patched"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("outside the file"), std::string::npos) << r.err;
    std::remove(dir.file("i.tap").c_str());
  }
}

}  // namespace
