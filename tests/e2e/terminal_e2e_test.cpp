// The program in real terminals of other types and sizes: the Linux console
// and a VT100 description, windows larger than 80 x 25, resizes in every
// state, long messages that wrap and scroll, names that hold escape sequences,
// the reason behind "*** ERROR ***" and the keypad.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/start_screen.h"
#include "e2e/tmux_session.h"
#include "support/tape_test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::SessionOptions;
using e2e::TmuxSession;

using e2e::at_menu;
using e2e::kBox;
using e2e::kPrompt;
using e2e::start_at_menu;
const std::string kNotTrDos = " is not TR-DOS archive file";

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TerminalTypes, StartAndWorkInEveryWindowSize) {
  struct Row {
    const char* term;
    int cols, rows;
    std::vector<std::string> environment = {};
  };
  const Row rows[] = {
      {"linux", 80, 25},
      {"linux", 100, 30},
      {"vt100", 80, 25},
      {"vt100", 100, 30},
      // The window's size wins over the environment's.
      {"xterm-256color", 80, 25, {"LINES=10", "COLUMNS=40"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.term) + " " + std::to_string(row.cols) + " x " +
                 std::to_string(row.rows));
    SessionOptions options;
    options.cols = row.cols;
    options.rows = row.rows;
    options.environment = row.environment;
    options.environment.push_back(std::string("TERM=") + row.term);
    TmuxSession s(options);
    ASSERT_TRUE(s.wait_for_row(7, kPrompt)) << s.transcript();
    for (int r = 1; r <= 6; ++r) EXPECT_EQ(s.row(r), kBox[r - 1]) << "row " << r;
    EXPECT_NE(s.row(24).find("V1.0"), std::string::npos) << s.transcript();
    s.press("Enter");
    ASSERT_TRUE(at_menu(s, "tape_zx.spc"));
    s.type("4");
    EXPECT_EQ(s.wait_for_exit(), 0);
  }
}

// A bad-checksum file at the end of a path long enough that its row-9
// message wraps to the bottom rows. The message ends its line, so the screen
// scrolls as a line end on the last row makes it; where the window has more
// rows, row 25 is shown like any other.
TEST(LongMessages, WrapAndScrollOnTheRealScreen) {
  struct Row {
    const char* name;
    int cols, rows;
    std::size_t path_length;
    int scrolls;
  };
  const Row rows[] = {
      // 1,430 + 55 characters from row 9: two scrolls while wrapping, a third for the line end.
      {"80 x 25: the line end scrolls", 80, 25, 1430, 3},
      // 1,600 + 55 characters: rows 9 to 24 and 55 of row 25, then the line end.
      {"100 x 30: the message ends on row 25", 100, 30, 1600, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Folders deep enough that the file name completes the length.
    std::string deep;
    for (char c : {'a', 'b', 'c', 'd', 'e', 'f', 'g'}) {
      if (!deep.empty()) deep += '/';
      deep += std::string(200, c);
    }
    deep.resize(row.path_length - 200);
    if (deep.back() == '/') deep.back() = 'z';
    SessionOptions options;
    options.cols = row.cols;
    options.rows = row.rows;
    options.start_in = deep;
    TmuxSession s(options);
    ASSERT_TRUE(start_at_menu(s));
    const std::string dir = fs::canonical(s.dir() / deep).string();
    ASSERT_LT(dir.size() + 1, row.path_length);
    const std::string path = dir + "/" + std::string(row.path_length - dir.size() - 1, 'n');
    std::ofstream(path) << "this is not a TR-DOS file at all";

    s.type("1");
    ASSERT_TRUE(s.wait_until([&] { return s.row(4).find(" nnnn") != std::string::npos; }))
        << s.transcript();
    s.press("Enter");
    const std::string message = path + kNotTrDos;
    const int first = 9 - row.scrolls;
    auto shown = [&] {
      std::string text;
      for (int r = first; r <= row.rows; ++r) {
        std::string line = s.row(r);
        line.resize(static_cast<std::size_t>(row.cols), ' ');
        text += line;
      }
      return text.substr(0, message.size());
    };
    ASSERT_TRUE(s.wait_until([&] { return shown() == message; })) << s.transcript();
    EXPECT_EQ(s.row(1), kBox[row.scrolls]);
    if (row.scrolls == 0) {
      EXPECT_EQ(s.row(25), kNotTrDos);
    }
    EXPECT_TRUE(fs::exists(s.dir() / deep / "tape_zx.spc"));
    s.type("4");
    EXPECT_EQ(s.wait_for_exit(), 0);
  }
}

// A resize to a window too small for the screen and back: meanwhile a notice,
// afterwards every cell (characters, colours, attributes) and the cursor as
// they were, in each state the program can wait in.
TEST(Resize, TooSmallAndBackRepaintsEveryCell) {
  struct Row {
    const char* name;
    std::function<void(TmuxSession&)> get_there;
    std::function<void(TmuxSession&)> then_leave;
  };
  const Row rows[] = {
      {"line input",
       [](TmuxSession& s) {
         ASSERT_TRUE(s.wait_for_row(7, kPrompt));
         s.type("half");
         ASSERT_TRUE(s.wait_for_row(7, kPrompt + "half"));
       },
       [](TmuxSession& s) {
         s.type(".spc");
         s.press("Enter");
         ASSERT_TRUE(s.wait_for_row(7, "tape file name is half.spc")) << s.transcript();
       }},
      {"menu", [](TmuxSession& s) { ASSERT_TRUE(start_at_menu(s)); },
       [](TmuxSession& s) {
         s.type("2");
         ASSERT_TRUE(s.wait_until([&] { return fs::exists(s.dir() / "tape_zx.spc"); }));
       }},
      {"picker",
       [](TmuxSession& s) {
         ASSERT_TRUE(start_at_menu(s));
         for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(s.dir() / name) << "x";
         s.type("1");
         ASSERT_TRUE(s.wait_until([&] { return s.row(4).find("b.txt") != std::string::npos; }))
             << s.transcript();
       },
       [](TmuxSession& s) {
         s.press("Escape");
         ASSERT_TRUE(s.wait_until([&] { return s.row(4) == kBox[3]; })) << s.transcript();
       }},
      {"autostart question",
       [](TmuxSession& s) {
         ASSERT_TRUE(start_at_menu(s));
         // A BASIC program of 100 bytes with autostart line 10 behind it.
         tape_test::Bytes data = tape_test::pattern(100);
         data.insert(data.end(), {0x80, 0xAA, 10, 0});
         tape_test::write_all((s.dir() / "boot.$b").string(),
                              tape_test::hobeta("boot", 'B', 100, 80, data));
         s.type("1");
         ASSERT_TRUE(s.wait_until([&] { return s.row(4).find("boot.$b") != std::string::npos; }))
             << s.transcript();
         s.press("Enter");
         ASSERT_TRUE(s.wait_for_row(9, "Disable autostart ? (Y/N)")) << s.transcript();
       },
       [](TmuxSession& s) {
         s.type("n");
         ASSERT_TRUE(s.wait_for_row(9, "O.K.")) << s.transcript();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TmuxSession s;
    ASSERT_NO_FATAL_FAILURE(row.get_there(s));
    const std::string before = s.screen_with_attributes();
    const std::pair<int, int> cursor = s.cursor();

    s.resize(40, 10);
    ASSERT_TRUE(s.wait_for_row(1, "Too small: 40 x 10, needs 80 x 24")) << s.transcript();
    s.resize(80, 25);
    EXPECT_TRUE(s.wait_until([&] { return s.screen_with_attributes() == before; }))
        << "before:\n"
        << before << "\nafter:\n"
        << s.screen_with_attributes();
    EXPECT_EQ(s.cursor(), cursor);

    // The program went on as if nothing had happened.
    ASSERT_NO_FATAL_FAILURE(row.then_leave(s));
    s.type("4");
    EXPECT_EQ(s.wait_for_exit(), 0);
  }
}

// Printed after the terminal is restored, a name's escape sequences would
// act on the user's terminal (here: clear it and set its title).
TEST(RestoredTerminal, RunTimeReportShowsControlCharactersAsQuestionMarks) {
  TmuxSession s;
  ASSERT_TRUE(start_at_menu(s));
  std::ofstream(s.dir() / "\x1b[2J\x1b]0;title\a.$c") << "x";  // too short for a header
  s.type("1");
  ASSERT_TRUE(s.wait_until([&] { return s.row(4).find(" ?[2J?]0;") != std::string::npos; }))
      << s.transcript();
  s.press("Enter");
  EXPECT_EQ(s.wait_for_exit(), 100);
  const std::string dir = fs::canonical(s.dir()).string();
  EXPECT_TRUE(s.wait_for("Runtime error 100 at read " + dir + "/?[2J?]0;title?.$c."))
      << s.transcript();
  EXPECT_NE(s.title(), "title");
}

TEST(RestoredTerminal, PickerFailureSaysWhyOnStandardError) {
  SessionOptions options;
  options.redirects = "2>../err.txt";  // outside the folder the picker lists
  TmuxSession s(options);
  ASSERT_TRUE(start_at_menu(s));
  fs::create_directory(s.dir() / "gone");
  s.type("1");
  ASSERT_TRUE(s.wait_until([&] { return s.row(4).find("gone/") != std::string::npos; }))
      << s.transcript();
  fs::remove(s.dir() / "gone");
  s.press("Down");  // from "../" to "gone/"
  s.press("Enter");
  EXPECT_EQ(s.wait_for_exit(), 2);  // the folder holding it exists: "file not found"
  EXPECT_TRUE(s.wait_for("*** ERROR ***")) << s.transcript();
  EXPECT_EQ(read_all(s.dir() / ".." / "err.txt"), "zxreel: cannot list " +
                                                      fs::canonical(s.dir()).string() +
                                                      "/gone: No such file or directory\n");
}

// The keypad's keys deliver their characters, also in application keypad mode.
TEST(Keypad, DigitsAndEnterWorkThePromptAndTheMenu) {
  TmuxSession s;
  ASSERT_TRUE(s.wait_for_row(7, kPrompt)) << s.transcript();
  s.press("KP1");
  s.press("KP2");
  s.press("KPEnter");
  ASSERT_TRUE(s.wait_for_row(7, "tape file name is 12")) << s.transcript();
  s.press("KP4");
  EXPECT_EQ(s.wait_for_exit(), 0);
}

}  // namespace
