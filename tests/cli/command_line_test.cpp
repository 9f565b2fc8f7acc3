// The command line as a script meets it: the real program, run without a
// terminal, against the standard output, standard error and exit status that
// each command line must give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/run_zxreel.h"
#include "support/tape_test_support.h"

namespace {

// Each test here runs the program through run_zxreel in the folder of its own TempDir and checks
// the status and the two output streams that come back. A table covers help, version and usage
// errors by comparing how each stream begins. A second test holds the full usage text and the
// built manual page against lists of words. The last one follows the number after the wait option,
// first with a free tape, then with one that the test itself keeps locked.
constexpr const char* kUsageStart = "Usage: zxreel ";

// One run of the program and what it must give. The rows are filled by position, so the order of
// the fields matters, and args starts at the command or option, without the program's name.
struct Row {
  const char* name;
  std::vector<std::string> args;
  std::string out;  // standard output must start with this; "" means empty
  std::string err;  // likewise for standard error
  int status;
};

// Gives the start of standard error after a wrong command line: usage_after("no command given") is
// "zxreel: no command given", a newline, then "Usage: zxreel ". As rows compare beginnings, the
// rest of the usage may change without touching the table.
std::string usage_after(const std::string& complaint) {
  return "zxreel: " + complaint + "\n" + kUsageStart;
}

TEST(CommandLine, TableOfCommandLines) {
  const std::vector<Row> rows = {
      {"long help", {"--help"}, kUsageStart, "", 0},
      {"short help", {"-h"}, kUsageStart, "", 0},
      {"help wins over the command around it", {"list", "--help", "no.tap"}, kUsageStart, "", 0},
      {"a long option may be shortened", {"--he"}, kUsageStart, "", 0},
      {"grouped short options act in order", {"-Vh"}, "zxreel 1.0\n", "", 0},
      {"long version", {"--version"}, "zxreel 1.0\n", "", 0},
      {"short version", {"-V"}, "zxreel 1.0\n", "", 0},
      {"unknown long option", {"--bogus"}, "", usage_after("unrecognized option '--bogus'"), 2},
      {"unknown short option", {"add", "-x", "a"}, "", usage_after("invalid option -- 'x'"), 2},
      {"the first fault decides",
       {"--bogus", "--help"},
       "",
       usage_after("unrecognized option '--bogus'"),
       2},
      {"unknown command", {"frobnicate"}, "", usage_after("unknown command 'frobnicate'"), 2},
      {"empty command", {""}, "", usage_after("unknown command ''"), 2},
      {"options but no command", {"-t", "x.tap"}, "", usage_after("no command given"), 2},
      {"add without files",
       {"add", "-t", "x.tap"},
       "",
       usage_after("add needs at least one FILE"),
       2},
      {"info without files", {"info"}, "", usage_after("info needs at least one FILE"), 2},
      {"-t without its tape",
       {"add", "a", "-t"},
       "",
       usage_after("option requires an argument -- 't'"),
       2},
      {"--tape without its tape",
       {"add", "a", "--tape"},
       "",
       usage_after("option '--tape' requires an argument"),
       2},
      {"--tape= with nothing",
       {"add", "--tape=", "a"},
       "",
       usage_after("option '--tape' needs a tape name"),
       2},
      {"an argument to a flag",
       {"--version=2"},
       "",
       usage_after("option '--version' doesn't allow an argument"),
       2},
      {"-t belongs to add",
       {"info", "-t", "x.tap", "a"},
       "",
       usage_after("option '-t' is for add only"),
       2},
      {"--no-autostart belongs to add",
       {"list", "--no-autostart"},
       "",
       usage_after("option '--no-autostart' is for add only"),
       2},
      {"--json is not for clear",
       {"clear", "--json"},
       "",
       usage_after("option '--json' is for add, list, info and convert only"),
       2},
      {"list --json takes one tape",
       {"list", "--json", "a.tap", "b.tap"},
       "",
       usage_after("list --json takes one TAPE"),
       2},
      {"clear takes one tape",
       {"clear", "a.tap", "b.tap"},
       "",
       usage_after("clear takes one TAPE at most"),
       2},
      {"-- ends the options",
       {"info", "--", "-h"},
       "",
       "zxreel: -h: No such file or directory\n",
       1},
      {"a signed number after --wait",
       {"clear", "--wait", "-5"},
       "",
       usage_after("option '--wait' takes a number of seconds, not '-5'"),
       2},
      {"no number after --wait=",
       {"clear", "--wait=soon"},
       "",
       usage_after("option '--wait' takes a number of seconds, not 'soon'"),
       2},
      {"-w belongs to add and clear",
       {"list", "-w", "5"},
       "",
       usage_after("option '-w' is for add and clear only"),
       2},
      {"a control character in a complaint",
       {"\x1b[2Jx"},
       "",
       usage_after("unknown command '?[2Jx'"),
       2},
      // U+202E would show the rest of the line backwards.
      {"a right-to-left override in a complaint",
       {"\u202Edda"},
       "",
       usage_after("unknown command '?dda'"),
       2},
  };
  // All rows share this folder, so a row that left a file called "-h" or "no.tap" in it could
  // change what another row sees.
  tape_test::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto r = cli_test::run_zxreel(row.args, dir.path());
    EXPECT_EQ(r.status, row.status) << r.err;
    // Empty needs its own branch: the first 0 characters of any output equal "", so the comparison
    // below would accept everything.
    if (row.out.empty()) {
      EXPECT_EQ(r.out, "");
    } else {
      // substr stops at the end of a shorter output, so output that is cut off fails the
      // comparison instead of throwing.
      EXPECT_EQ(r.out.substr(0, row.out.size()), row.out) << r.out;
    }
    if (row.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.substr(0, row.err.size()), row.err) << r.err;
    }
  }
}

// The usage and the manual name every command and option that the program
// takes, so that what they say and what the parser accepts cannot drift
// apart unnoticed.
TEST(CommandLine, HelpAndTheManualNameEveryCommandAndOption) {
  tape_test::TempDir dir;
  const auto help = cli_test::run_zxreel({"--help"}, dir.path());
  const auto wrong = cli_test::run_zxreel({"--bogus"}, dir.path());
  // Each entry is sought as one exact substring, so the spacing, commas and brackets of the usage
  // text count too.
  for (const char* word : {"add", "clear", "list [--json] [TAPE...]", "info", "-t, --tape",
                           "--no-autostart", "--tape-loaders", "-w, --wait [SECONDS]", "-h, --help",
                           "-V, --version", "--json", "tape_zx.spc"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  // Skips the complaint, which is the first line, and compares all the rest: a usage error must
  // print the same text on standard error as --help prints on standard output.
  EXPECT_EQ(wrong.err.substr(wrong.err.find('\n') + 1), help.out);

  // The page as groff has it, with its escapes for "-".
  const std::string page = cli_test::slurp(ZXREEL_BUILD_DIR "/zxreel.1");
  // "\\-" in these literals is a backslash and a hyphen, so "\\-\\-wait" looks for \-\-wait in the
  // page's source.
  for (const char* word :
       {".B zxreel add", ".B zxreel clear", ".B zxreel list", ".B zxreel info", "\\-t",
        "\\-\\-tape", "\\-\\-no\\-autostart", "\\-\\-tape\\-loaders", "\\-w", "\\-\\-wait", "\\-h",
        "\\-\\-help", "\\-V", "\\-\\-version", "\\-\\-json", ".SH EXIT STATUS"}) {
    EXPECT_NE(page.find(word), std::string::npos) << word;
  }
}

// The number after --wait or -w is its seconds, however it is written, and
// never a tape or a FILE: "clear --wait 5" once emptied a tape called 5.
TEST(CommandLine, TheNumberAfterWaitIsItsSecondsNeverAName) {
  tape_test::TempDir dir;
  tape_test::write_all(dir.file("game.$c"), tape_test::hobeta("game", 'C', 0, 1, {0}));
  // Spells the number as a separate word, after "=", joined to -w, after a shortened --wa, and
  // behind the FILE. No run names a tape, so each must fall back to tape_zx.spc.
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"clear", "--wait", "5"},
           std::vector<std::string>{"clear", "--wait=5"},
           std::vector<std::string>{"clear", "-w", "5"},
           std::vector<std::string>{"clear", "-w5"},
           std::vector<std::string>{"clear", "--wa", "5"},
           std::vector<std::string>{"add", "--wait", "0.5", "game.$c"},
           std::vector<std::string>{"add", "game.$c", "-w", "5"},
       }) {
    // "--wait=5" and "-w5" leave only two words, so args[2] may be read only after the size is
    // checked.
    SCOPED_TRACE(args[1] + " " + (args.size() > 2 ? args[2] : ""));
    const auto r = cli_test::run_zxreel(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(tape_test::exists(dir.file("tape_zx.spc")));
    // A number taken for the tape's name would leave a tape called 5 or 0.5 here.
    EXPECT_FALSE(tape_test::exists(dir.file("5")));
    EXPECT_FALSE(tape_test::exists(dir.file("0.5")));
  }

  // Held by another program: each gives up once its seconds are over.
  tape_test::write_all(dir.file("t.spc"), {});
  // Without O_CREAT the open needs t.spc to exist already. O_CLOEXEC keeps the program under test
  // from inheriting the descriptor, and with it a share in the lock.
  const int fd = ::open(dir.file("t.spc").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // flock locks belong to the open file, not to its name, so the program's own open of t.spc meets
  // this one as a stranger's. It has to last until the loop is over.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // A limit of 0.1 seconds keeps the three runs short while still making them wait.
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"clear", "--wait", "0.1", "t.spc"},
           std::vector<std::string>{"clear", "-w", "0.1", "t.spc"},
           std::vector<std::string>{"add", "-w0.1", "-t", "t.spc", "game.$c"},
       }) {
    SCOPED_TRACE(args[1]);
    const auto r = cli_test::run_zxreel(args, dir.path());
    EXPECT_EQ(r.status, 1);
    // Compared whole, unlike the table's rows: a busy tape is no usage error, so no usage text may
    // follow.
    EXPECT_EQ(r.err, "zxreel: t.spc is in use by another program\n");
  }
  ::close(fd);
  // A word that is no number is not the option's: --wait goes without a limit.
  const auto r = cli_test::run_zxreel({"clear", "--wait", "t.spc"}, dir.path());
  // Here t.spc is taken as the tape, whereas the table has "--wait=soon" and "--wait -5" refused.
  // Closing the descriptor has to come first, because a wait without a limit would never end while
  // this test held the lock.
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
