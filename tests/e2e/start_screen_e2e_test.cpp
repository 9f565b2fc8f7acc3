// The real program in a real terminal: the start screen, the name prompt, the
// menu keys, Ctrl-Break and the terminals it refuses.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/start_screen.h"
#include "e2e/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using e2e::SessionOptions;
using e2e::TmuxSession;

using e2e::kBox;
using e2e::kPrompt;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Waits for the start screen's prompt; the menu box is then in place.
::testing::AssertionResult at_prompt(const TmuxSession& s) {
  if (s.wait_for_row(7, kPrompt)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no prompt on row 7:\n" << s.transcript();
}

void expect_start_screen(const TmuxSession& s, int rows) {
  for (int row = 1; row <= 6; ++row) EXPECT_EQ(s.row(row), kBox[row - 1]) << "row " << row;
  EXPECT_EQ(s.row(7), kPrompt);
  for (int row = 8; row <= rows; ++row) {
    if (row == 24) continue;
    EXPECT_EQ(s.row(row), "") << "row " << row;
  }
  EXPECT_NE(s.row(24).find("V1.0"), std::string::npos) << s.row(24);
  EXPECT_EQ(s.cursor(), std::make_pair(static_cast<int>(kPrompt.size()) + 1, 7));
}

TEST(StartScreen, RowByRowAt80x25) {
  TmuxSession s;
  ASSERT_TRUE(at_prompt(s));
  expect_start_screen(s, 25);
}

TEST(StartScreen, On24RowsTheBannerIsTheLastRowShown) {
  TmuxSession s(80, 24);
  ASSERT_TRUE(at_prompt(s));
  expect_start_screen(s, 24);
  s.press("Enter");
  ASSERT_TRUE(at_menu(s, "tape_zx.spc"));
  s.type("4");
  EXPECT_EQ(s.wait_for_exit(), 0);
}

TEST(StartScreen, EnterAloneChoosesTheDefaultName) {
  TmuxSession s;
  ASSERT_TRUE(at_prompt(s));
  s.press("Enter");
  ASSERT_TRUE(at_menu(s, "tape_zx.spc"));
  EXPECT_EQ(s.row(8), "");
  EXPECT_EQ(s.row(1), kBox[0]);
}

TEST(StartScreen, TypedNameInUtf8WithTheEraseKeys) {
  TmuxSession s;
  ASSERT_TRUE(at_prompt(s));
  s.type("junk");
  ASSERT_TRUE(s.wait_for_row(7, kPrompt + "junk"));
  s.press("Escape");  // alone: erases the whole line
  ASSERT_TRUE(s.wait_for_row(7, kPrompt)) << s.transcript();
  s.type("tapé12");
  s.press("BSpace");  // the terminal's erase key sends DEL
  s.press("C-s");     // erases too; the terminal must not take it as flow control
  s.press("C-b");     // ordinary characters that the line input ignores, not signals
  s.press("C-z");
  s.type(".spc");
  ASSERT_TRUE(s.wait_for_row(7, kPrompt + "tapé.spc"));
  s.press("Enter");
  ASSERT_TRUE(at_menu(s, "tapé.spc"));
  s.type("2");
  EXPECT_TRUE(s.wait_until([&] { return fs::exists(s.dir() / "tapé.spc"); })) << s.transcript();
}

// Where the locale's character set has no box characters, the terminal's own
// line-drawing set stands in (tmux keeps those cells as the line-drawing
// letters: l k m j for the corners, q and x for the lines).
TEST(StartScreen, WithoutUtf8TheBoxUsesTheTerminalsLineDrawing) {
  SessionOptions options;
  options.environment = {"LC_ALL=C"};
  TmuxSession s(options);
  ASSERT_TRUE(at_prompt(s));
  EXPECT_EQ(s.row(1), "l" + std::string(32, 'q') + "k");
  EXPECT_EQ(s.row(2), "x 1 - Add file from disk to tape x");
  EXPECT_EQ(s.row(6), "m" + std::string(32, 'q') + "j");
  EXPECT_NE(s.row(24).find("V1.0"), std::string::npos);
  s.press("Enter");
  ASSERT_TRUE(at_menu(s, "tape_zx.spc"));
}

TEST(Menu, Key2CreatesTheTapeEmptyAndEmptiesItAgain) {
  TmuxSession s;
  ASSERT_TRUE(at_prompt(s));
  s.press("Enter");
  ASSERT_TRUE(at_menu(s, "tape_zx.spc"));
  fs::path tape = s.dir() / "tape_zx.spc";
  ASSERT_FALSE(fs::exists(tape));

  s.type("2");
  ASSERT_TRUE(s.wait_until([&] { return fs::exists(tape); })) << s.transcript();
  EXPECT_EQ(fs::file_size(tape), 0u);

  std::ofstream(tape, std::ios::binary) << std::string(100, 'x');
  s.type("2");
  EXPECT_TRUE(s.wait_until([&] { return fs::file_size(tape) == 0; }));
  EXPECT_EQ(s.cursor(), std::make_pair(1, 1));
}

TEST(Menu, AltKeysActThroughTheirScanCode) {
  TmuxSession s;
  ASSERT_TRUE(at_prompt(s));
  s.press("Enter");
  ASSERT_TRUE(at_menu(s, "tape_zx.spc"));
  s.press("F2");   // 0, 0x3C: neither is a menu key
  s.press("M-m");  // 0, 0x32 ("2"): clears the tape
  ASSERT_TRUE(s.wait_until([&] { return fs::exists(s.dir() / "tape_zx.spc"); })) << s.transcript();
  s.press("M-.");  // 0, 0x34 ("4"): exit
  EXPECT_EQ(s.wait_for_exit(), 0);
}

TEST(Menu, Key4ClearsTheScreenAndExitsWithZero) {
  TmuxSession s;
  ASSERT_TRUE(at_prompt(s));
  s.press("Enter");
  ASSERT_TRUE(at_menu(s, "tape_zx.spc"));
  s.type("4");
  EXPECT_EQ(s.wait_for_exit(), 0);
  std::string after = s.transcript();
  EXPECT_EQ(after.find("Add file"), std::string::npos) << after;
  EXPECT_EQ(after.find("tape file name"), std::string::npos) << after;
}

TEST(Terminal, ResizeRepaintsTheScreenAtItsOldSize) {
  TmuxSession s;
  ASSERT_TRUE(at_prompt(s));
  s.press("Enter");
  ASSERT_TRUE(at_menu(s, "tape_zx.spc"));
  s.resize(100, 30);
  ASSERT_TRUE(s.wait_until([&] { return s.rows().size() == 30 && s.row(1) == kBox[0]; }))
      << s.transcript();
  s.resize(80, 25);
  ASSERT_TRUE(s.wait_for_row(6, kBox[5])) << s.transcript();
  EXPECT_EQ(s.row(7), "tape file name is tape_zx.spc");
  EXPECT_NE(s.row(24).find("V1.0"), std::string::npos);
  s.type("4");
  EXPECT_EQ(s.wait_for_exit(), 0);
}

// Ctrl-Break is the terminal's interrupt key (Ctrl-C unless stty names
// another) and SIGINT; SIGTERM and SIGHUP end the program the same way.
TEST(CtrlBreak, EndsWithCaretCAndExitCode255) {
  struct Row {
    const char* name;
    int sig;          // sent as a signal, or 0 ...
    const char* key;  // ... pressed
    bool at_menu;
    const char* prelude = "";
  };
  const Row rows[] = {
      {"Ctrl-C at the menu", 0, "C-c", true},
      {"Ctrl-C at the name prompt", 0, "C-c", false},
      {"the key stty intr names, at the menu", 0, "C-x", true, "stty intr '^X'"},
      {"SIGINT at the menu", SIGINT, "", true},
      {"SIGINT at the name prompt", SIGINT, "", false},
      {"SIGTERM at the menu", SIGTERM, "", true},
      {"SIGHUP at the menu", SIGHUP, "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SessionOptions options;
    options.prelude = row.prelude;
    TmuxSession s(options);
    ASSERT_TRUE(at_prompt(s));
    if (row.at_menu) {
      s.press("Enter");
      ASSERT_TRUE(at_menu(s, "tape_zx.spc"));
    }
    if (row.sig != 0) {
      s.signal(row.sig);
    } else {
      s.press(row.key);
    }
    EXPECT_EQ(s.wait_for_exit(), 255);
    // Readable in the terminal once the program has gone.
    EXPECT_TRUE(s.wait_for("^C")) << s.transcript();
    EXPECT_EQ(s.transcript().find("Runtime error"), std::string::npos);
  }
}

// Where stty names another interrupt key, Ctrl-C is the ordinary character
// it always was, which the menu and the line input ignore.
TEST(CtrlBreak, CtrlCIsOrdinaryWhenAnotherKeyInterrupts) {
  SessionOptions options;
  options.prelude = "stty intr '^X'";
  TmuxSession s(options);
  ASSERT_TRUE(at_prompt(s));
  s.press("C-c");
  s.type("t.spc");
  ASSERT_TRUE(s.wait_for_row(7, kPrompt + "t.spc")) << s.transcript();
  s.press("Enter");
  ASSERT_TRUE(at_menu(s, "t.spc"));
  s.press("C-c");
  s.type("2");
  ASSERT_TRUE(s.wait_until([&] { return fs::exists(s.dir() / "t.spc"); })) << s.transcript();
  s.type("4");
  EXPECT_EQ(s.wait_for_exit(), 0);
}

TEST(Terminal, RefusedBeforeAnythingIsPainted) {
  struct Row {
    const char* name;
    int cols, rows;
    const char* redirects;
    const char* found;
    std::string term = {};  // TERM, when not the one tmux gives
  };
  const Row rows[] = {
      {"79 columns", 79, 25, "", "this one is 79 x 25"},
      {"23 rows", 80, 23, "", "this one is 80 x 23"},
      {"standard input not a terminal", 80, 25, "</dev/null", "standard input is not one"},
      {"standard output not a terminal", 80, 25, ">out.txt", "standard output is not one"},
      {"unknown terminal type", 80, 25, "",
       "type that terminfo describes, but it has no entry for TERM \"no-such-terminal\"",
       "no-such-terminal"},
      {"terminal type that cannot place the cursor", 80, 25, "",
       "can place the cursor, but TERM \"dumb\" describes one that cannot", "dumb"},
      {"escape sequences in TERM", 80, 25, "", "TERM \"?]0;title?\"", "\x1b]0;title\a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SessionOptions options;
    options.cols = row.cols;
    options.rows = row.rows;
    options.redirects = std::string(row.redirects) + " 2>err.txt";
    if (!row.term.empty()) options.environment = {"TERM=" + row.term};
    TmuxSession s(options);
    EXPECT_EQ(s.wait_for_exit(), 1);
    std::string err = read_all(s.dir() / "err.txt");
    EXPECT_EQ(err.rfind("zxreel: needs a terminal", 0), 0u) << err;
    EXPECT_NE(err.find(row.found), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    // Nothing was written to the terminal or to standard output.
    EXPECT_EQ(read_all(s.dir() / "out.txt"), "");
    EXPECT_EQ(s.transcript().find("tape"), std::string::npos) << s.transcript();
    EXPECT_FALSE(fs::exists(s.dir() / "tape_zx.spc"));
  }
}

}  // namespace
