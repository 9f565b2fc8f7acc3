// zxreel info on good and bad Hobeta files made here: what it shows of each
// header and what it says add would do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "cli/run_zxreel.h"
#include "support/tape_test_support.h"

namespace {

using tape_test::Bytes;

// `a` is taken by value and grown, so the bytes a caller passes stay as they are and calls can be
// nested, as the autostart case below does to put program, mark and filling in a row.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every TEST_F gets a fixture of its own and so a fresh folder; files made by one test are not
// there for the next.
class Info : public ::testing::Test {
 protected:
  tape_test::TempDir dir;

  // Gives back the bare name, not the full path: the tests hand info names relative to `dir`, and
  // info prints them as given, so the expected output holds no temporary path.
  std::string put(const std::string& name, const Bytes& bytes) {
    tape_test::write_all(dir.file(name), bytes);
    return name;
  }
};

TEST_F(Info, ShowsEveryFieldOfAGoodCodeFileAndABasicProgramWithAutostart) {
  // 300 bytes fill two sectors, so the payload is 512 bytes and the file 17 + 512 = 529, while 17
  // + 300 = 317 would be enough. The boot below likewise has 17 + 256 = 273 bytes and needs 17 +
  // 146 = 163; its four autostart bytes are not counted as needed.
  put("game.$c", tape_test::hobeta("game", 'C', 32768, 300, tape_test::pattern(512)));
  // 146 bytes of program, then 80 AA and line 10, in one sector.
  put("boot.$b",
      tape_test::hobeta("boot", 'B', 146, 120,
                        concat(concat(Bytes(146, 0x0D), {0x80, 0xAA, 10, 0}), Bytes(106, 0))));
  const auto r = cli_test::run_zxreel({"info", "game.$c", "boot.$b"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The whole output is compared, so the order of the lines, their spacing and the one blank line
  // between two blocks are all fixed here. Code has a start line and no autostart; BASIC has it
  // the other way round.
  EXPECT_EQ(r.out,
            "game.$c\n"
            "  name       \"game    \"\n"
            "  type       C (code)\n"
            "  start      32768\n"
            "  length     300\n"
            "  sectors    2\n"
            "  checksum   right\n"
            "  file size  529 bytes, as long as its header says (317 needed)\n"
            "  add        takes it\n"
            "\n"
            "boot.$b\n"
            "  name       \"boot    \"\n"
            "  type       B (BASIC program)\n"
            "  length     146 program and variables, 120 program alone\n"
            "  sectors    1\n"
            "  checksum   right\n"
            "  file size  273 bytes, as long as its header says (163 needed)\n"
            "  autostart  line 10\n"
            "  add        takes it\n");
}

TEST_F(Info, SaysWhyAddWouldRefuseAFile) {
  struct Case {
    const char* name;
    Bytes file;
    std::vector<std::string> lines;  // each must be in the output
  };
  // The helper writes a right checksum; flipping one bit of byte 15, in the header's checksum
  // field, leaves every other field as it was, so the sum alone is the reason for the refusal.
  Bytes bad_sum = tape_test::hobeta("bad", 'C', 0, 3, {1, 2, 3});
  bad_sum[15] ^= 1;
  // The sizes follow from the 17-byte header: 17 + 200 = 217 where 17 + 300 = 317 are needed, and
  // 10 bytes that do not even make a header. The two sums of the first case are left open by
  // matching only the text around them.
  const std::vector<Case> cases = {
      {"a wrong checksum",
       bad_sum,
       {"  checksum   wrong: the header says 0x", ", its bytes give 0x",
        "  add        refuses it: is not TR-DOS archive file\n"}},
      {"a payload cut short",
       tape_test::hobeta("short", 'C', 0, 300, Bytes(200, 7)),
       {"  file size  217 bytes, shorter than its header says (317 needed)\n",
        "  add        refuses it: is shorter than its header says\n"}},
      {"no whole header",
       Bytes(10, 0),
       {"  file size  10 bytes, shorter than a TR-DOS header (17 bytes)\n",
        "  add        refuses it: is shorter than a TR-DOS header\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("f", c.file);
    const auto r = cli_test::run_zxreel({"info", "f"}, dir.path());
    // A refusal is part of what info reports: it stands in the block on standard output, standard
    // error stays empty, and only the exit status tells a script of it.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    for (const auto& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  }
}

// With a length of 40, the four bytes are looked for right behind byte 40 of the data. The line is
// the last two, low byte first: 0x10, 0x27 is 0x2710, or 10000. With three bytes the line's high
// byte is not there, which counts as no autostart.
TEST_F(Info, BasicAutostartNeedsAllFourBytesAndANonZeroLine) {
  const Bytes program(40, 0x0D);
  const struct {
    const char* name;
    Bytes behind;
    const char* shown;
  } cases[] = {
      {"nothing behind the program", {}, "  autostart  none\n"},
      {"three of the four bytes", {0x80, 0xAA, 5}, "  autostart  none\n"},
      {"line 0", {0x80, 0xAA, 0, 0}, "  autostart  none\n"},
      {"the first two bytes are not looked at",
       {0x00, 0x00, 0x10, 0x27},
       "  autostart  line 10000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put("b", tape_test::hobeta("b", 'B', 40, 40, concat(program, c.behind)));
    const auto r = cli_test::run_zxreel({"info", "b"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
  }
}

// A header that says what the Spectrum cannot do as it stands: said in one
// line, and add still takes the file. Only a header that is right is
// looked at so.
TEST_F(Info, AnOddHeaderIsSaidInOneLine) {
  // The same header as the case that runs past 65535, with only its checksum broken, so a missing
  // warning can come from nothing but the sum.
  Bytes wrong_sum = tape_test::hobeta("top", 'C', 65000, 1000, Bytes(1000, 0));
  wrong_sum[15] ^= 1;
  // The limits are tried from both sides. 65000 + 1000 = 66000 runs past the end, while 65036 +
  // 500 = 65536 puts the last byte exactly at 65535; a program of 30 in 30 bytes is allowed, 30 in
  // 20 is not.
  const struct {
    const char* name;
    Bytes file;
    const char* said;  // nullptr: no warning
  } cases[] = {
      {"a program longer than its data", tape_test::hobeta("long", 'B', 20, 30, Bytes(24, 0)),
       "  length     20 program and variables, 30 program alone\n"
       "  sectors    1\n"
       "  checksum   right\n"
       "  warning    its program length 30 is more than its 20 bytes of data\n"},
      {"bytes past 65535", tape_test::hobeta("top", 'C', 65000, 1000, Bytes(1000, 0)),
       "  checksum   right\n"
       "  warning    its start 65000 and length 1000 run past 65535\n"
       "  file size  1017 bytes, as long as its header says (1017 needed)\n"
       "  add        takes it\n"},
      {"bytes up to 65535", tape_test::hobeta("edge", 'C', 65036, 500, Bytes(500, 0)), nullptr},
      {"a program without variables", tape_test::hobeta("p", 'B', 30, 30, Bytes(30, 0)), nullptr},
      {"a header that is not right", wrong_sum, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put("f", c.file);
    const auto r = cli_test::run_zxreel({"info", "f"}, dir.path());
    EXPECT_EQ(r.err, "");
    // The exit status is checked only where a warning is due, since the cases without one include
    // the wrong checksum, which add refuses.
    if (c.said) {
      EXPECT_EQ(r.status, 0);
      EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
    }
  }
}

TEST_F(Info, ControlCharactersInNamesArePrintedAsQuestionMarks) {
  // Both names carry terminal sequences: ESC ] 0 sets a window title, ESC [2J clears the screen,
  // and 0x9B is the one-byte form of ESC [. Printed raw, they would act on the user's terminal.
  put("a\x1b]0;x\x07.$c", tape_test::hobeta("\x1b[2J\x9b", 'C', 0, 1, {0}));
  const auto r = cli_test::run_zxreel({"info", "a\x1b]0;x\x07.$c"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // Cuts the output behind its second newline, which leaves the path line and the name line. The
  // five bytes of the header's name are padded to eight, hence the three blanks behind the last
  // question mark.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
            "a?]0;x?.$c\n"
            "  name       \"?[2J?   \"\n");
}

// Each file gets its block under its name; one that cannot be read gets its
// line on standard error and no block, and the files after it are shown.
// The exit status is the worst of them.
TEST_F(Info, EveryFileIsShownAndOneThatCannotBeReadIsSaidInPlainWords) {
  put("good.$c", tape_test::hobeta("good", 'C', 0, 1, {0}));
  // The block of the good file alone serves as the measure for the runs below, so this test does
  // not depend on the wording of a block.
  const auto good = cli_test::run_zxreel({"info", "good.$c"}, dir.path());
  ASSERT_EQ(good.status, 0) << good.err;
  const auto r = cli_test::run_zxreel({"info", "good.$c", "missing.$c", "good.$c"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zxreel: missing.$c: No such file or directory\n");
  EXPECT_EQ(r.out, good.out + "\n" + good.out);

  const auto alone = cli_test::run_zxreel({"info", "missing.$c", "good.$c"}, dir.path());
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.out, good.out) << "no blank line before the first block shown";
}

TEST_F(Info, AFolderAFifoOrADeviceIsNotAFileItReads) {
  put("good.$c", tape_test::hobeta("good", 'C', 0, 1, {0}));
  // Opening a FIFO to read waits until somebody opens it to write, and nobody does here: an info
  // that simply opened it would hang the test. /dev/zero, read to its end, would not finish
  // either.
  ASSERT_EQ(::mkfifo(dir.file("pipe.$c").c_str(), 0600), 0);
  const auto r = cli_test::run_zxreel({"info", "pipe.$c", "/dev/zero", ".", "good.$c"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  // What is no regular file still gets a block under its name on standard output, unlike a missing
  // file, which gets only a line on standard error.
  EXPECT_EQ(r.out.substr(0, r.out.find("good.$c\n")),
            "pipe.$c\n"
            "  file       a FIFO, not a file info can read\n"
            "\n"
            "/dev/zero\n"
            "  file       a device, not a file info can read\n"
            "\n"
            ".\n"
            "  file       a folder, not a file info can read\n"
            "\n");
  EXPECT_NE(r.out.find("good.$c\n  name       \"good    \"\n"), std::string::npos) << r.out;
}

}  // namespace
