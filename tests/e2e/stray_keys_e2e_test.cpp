// Stray keys in a real terminal: the escape sequences of Shift, Ctrl and Alt
// with the editing, cursor and function keys (Shift+Insert is the paste key
// of many terminals), listed by the terminal description or not, act as no
// key at all. Read piece by piece they would be menu keys: "Esc [ 2 ; 2 ~"
// holds a 2 (clear the tape), "Esc [ 1 ; 5 D" a 1 (the picker) and text for
// the tape-name prompt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/start_screen.h"
#include "e2e/tmux_session.h"
#include "support/tape_test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::kPrompt;
using e2e::SessionOptions;
using e2e::TmuxSession;

const char* const kTerms[] = {"screen", "linux", "xterm-256color", "tmux-256color", "vt100"};

// Modified keys as xterm sends them, and tmux to its panes, plus Alt as an
// Esc in front of a key; between them they hold every menu key.
const char* const kStrays[] = {
    "\033[2;2~",    // Shift+Insert
    "\033[2;5~",    // Ctrl+Insert
    "\033[2;3~",    // Alt+Insert
    "\033[2;8~",    // Ctrl+Alt+Shift+Insert
    "\033[3;3~",    // Alt+Delete
    "\033[3;5~",    // Ctrl+Delete
    "\033[1;5D",    // Ctrl+Left
    "\033[1;2A",    // Shift+Up
    "\033[1;3H",    // Alt+Home
    "\033[5;4~",    // Alt+Shift+PgUp
    "\033[1;2P",    // Shift+F1
    "\033[1;4S",    // Alt+Shift+F4
    "\033[24;7~",   // Ctrl+Alt+F12
    "\033\033[2~",  // Alt+Insert, as an Esc in front
    "\033\033OD",   // Alt+Left, likewise
};

SessionOptions with_term(const std::string& term) {
  SessionOptions options;
  options.environment = {"TERM=" + term};
  return options;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void send_strays(const TmuxSession& s) {
  for (const char* stray : kStrays) s.send_bytes(stray);
}

TEST(StrayKeysE2E, AtTheMenuTheyLeaveTheTapeAndTheScreenAlone) {
  for (const char* term : kTerms) {
    SCOPED_TRACE(term);
    TmuxSession s(with_term(term));
    ASSERT_TRUE(start_at_menu(s));
    // Any content will do: key 2 would empty it.
    const std::string tape(300, '\x5A');
    std::ofstream(s.dir() / "tape_zx.spc", std::ios::binary) << tape;
    const std::string screen = s.screen_with_attributes();

    send_strays(s);
    // Key 3 asks for the name again: once it shows, every stray has been read.
    s.type("3");
    ASSERT_TRUE(start_at_menu(s));

    EXPECT_EQ(read_all(s.dir() / "tape_zx.spc"), tape) << "the tape was touched";
    EXPECT_EQ(s.screen_with_attributes(), screen);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(s.dir())) files.push_back(entry.path());
    EXPECT_EQ(files.size(), 1u) << "a file other than the tape appeared";
    s.type("4");
    EXPECT_EQ(s.wait_for_exit(), 0);
  }
}

TEST(StrayKeysE2E, AtTheTapeNamePromptTheyTypeNothing) {
  for (const char* term : kTerms) {
    SCOPED_TRACE(term);
    TmuxSession s(with_term(term));
    ASSERT_TRUE(s.wait_for_row(7, kPrompt)) << s.transcript();
    s.type("ab");
    send_strays(s);
    s.type("c.spc");
    s.press("Enter");
    EXPECT_TRUE(at_menu(s, "abc.spc"));
    s.type("4");
    EXPECT_EQ(s.wait_for_exit(), 0);
  }
}

TEST(StrayKeysE2E, InThePickerTheyMoveNothing) {
  for (const char* term : {"screen", "xterm-256color"}) {
    SCOPED_TRACE(term);
    TmuxSession s(with_term(term));
    ASSERT_TRUE(start_at_menu(s));
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
      std::ofstream(s.dir() / name) << "not a TR-DOS file";
    }
    auto highlighted = [&](const std::string& name) {
      return s.wait_until([&] { return s.row(6).find("╘═ " + name + " ═") != std::string::npos; });
    };
    s.type("1");
    ASSERT_TRUE(highlighted("a.txt")) << s.transcript();

    // Shift, Ctrl and Alt with Down, PgDn and End: on their own keys they
    // would move the highlight.
    for (const char* stray : {"\033[1;2B", "\033[1;5B", "\033[1;3B", "\033[6;2~", "\033[6;5~",
                              "\033[1;2F", "\033[1;5F", "\033\033OB", "\033\033[6~"})
      s.send_bytes(stray);
    s.press("Down");
    EXPECT_TRUE(highlighted("b.txt")) << s.transcript();
    s.press("Escape");
    EXPECT_TRUE(s.wait_for_row(3, e2e::kBox[2])) << "the picker's window is still there";
    EXPECT_TRUE(at_menu(s, "tape_zx.spc"));
    s.type("4");
    EXPECT_EQ(s.wait_for_exit(), 0);
  }
}

// The question takes the first key it gets; a stray must not be that key.
TEST(StrayKeysE2E, AtTheAutostartQuestionTheyAreNoAnswer) {
  for (const char* term : {"screen", "xterm-256color"}) {
    SCOPED_TRACE(term);
    TmuxSession s(with_term(term));
    ASSERT_TRUE(start_at_menu(s));
    // A BASIC program with the autostart marker and line 10 behind it.
    tape_test::Bytes program = tape_test::pattern(146);
    program.insert(program.end(), {0x80, 0xAA, 10, 0});
    program.resize(256, 0);
    tape_test::write_all((s.dir() / "boot.$b").string(),
                         tape_test::hobeta("boot", 'B', 146, 146, program));
    s.type("1");
    ASSERT_TRUE(s.wait_for("boot.$b")) << s.transcript();
    s.press("Enter");
    ASSERT_TRUE(s.wait_for_row(9, "Disable autostart ? (Y/N)")) << s.transcript();

    send_strays(s);
    s.type("y");
    ASSERT_TRUE(s.wait_for_row(9, "O.K.")) << s.transcript();
    s.type("4");
    EXPECT_EQ(s.wait_for_exit(), 0);
    // One entry, whose header no longer starts the program at line 10.
    const std::vector<tape_test::Block> blocks =
        tape_test::read_tape(tape_test::read_all((s.dir() / "tape_zx.spc").string()));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_NE(tape_test::header_fields(blocks[0]).param1, 10) << "the answer was not y";
  }
}

}  // namespace
