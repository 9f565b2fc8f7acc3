// Line input as the user meets it: the editor's rules and the echo on screen.
#include <gtest/gtest.h>

#include "console/break_flag.h"
#include "console/line_editor.h"
#include "console/memory_console.h"
#include "utf8_locale.h"

namespace console {
namespace {

// A zero inside a plain literal would cut the string short when it becomes a u32string, so key
// rows that need this value are built from a braced list.
constexpr char32_t kExt = 0;  // opens an extended key; the scan code follows

// Feeds the keys one at a time to a fresh editor that has `previous` as its earlier line. Feeding
// stops as soon as a key reports done, so "ab\rcd" gives "ab" and the last two keys never reach
// the editor.
std::u32string edit(const std::u32string& keys, const std::u32string& previous = U"") {
  LineEditor editor(previous);
  for (char32_t k : keys) {
    if (editor.handle_key(k).done) break;
  }
  return editor.text();
}

// Ctrl-D copies from the position the typing has reached: after "XY" over "tape.spc" it takes
// index 2, the 'p'. The scan codes in the extended row, 0x48 and '1', are printable as plain
// characters, so a scan code that was not swallowed would show up in the text.
TEST(LineEditor, Rules) {
  struct Row {
    const char* name;
    std::u32string previous;
    std::u32string keys;
    std::u32string expected;
  } rows[] = {
      {"printable characters are appended", U"", U"game.spc\r", U"game.spc"},
      {"backspace erases the last character", U"", U"abc\bd\r", U"abd"},
      {"ctrl-s erases like backspace", U"", U"abc\x13\r", U"ab"},
      {"backspace on an empty line does nothing", U"", U"\b\ba\r", U"a"},
      {"esc erases the whole line", U"", U"abc\x1bxy\r", U"xy"},
      {"ctrl-a erases the whole line", U"", U"abc\x01z\r", U"z"},
      {"ctrl-backspace (127) erases the whole line", U"", U"abc\x7fq\r", U"q"},
      {"ctrl-d brings back one character", U"tape.spc", U"\x04\x04\r", U"ta"},
      {"ctrl-d continues where the typing is", U"tape.spc", U"XY\x04\r", U"XYp"},
      {"ctrl-d past the previous line does nothing", U"ab", U"abc\x04\r", U"abc"},
      {"ctrl-f brings back the rest", U"tape.spc", U"ta\x06\r", U"tape.spc"},
      {"ctrl-f with no previous line does nothing", U"", U"\x06x\r", U"x"},
      {"ctrl-z and other controls are ignored", U"", U"a\x1a\x03\x02\tb\r", U"ab"},
      {"extended keys are ignored with their scan code", U"",
       std::u32string{U'a', kExt, 0x48, kExt, U'1', U'b', U'\r'}, U"ab"},
      {"utf-8 characters are characters", U"", U"зх.spc\r", U"зх.spc"},
      {"format characters count as controls and are ignored", U"",
       U"a\u202Eb\u2066c\u200Fd\uFEFF\r", U"abcd"},
      {"ctrl-f stops at a format character", U"ab\u202Ecd", U"\x06\r", U"ab"},
      {"nothing after enter counts", U"", U"ab\rcd", U"ab"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(edit(row.keys, row.previous), row.expected);
  }
}

TEST(LineEditor, StopsAt126Characters) {
  std::u32string keys(130, U'x');
  EXPECT_EQ(edit(keys + U"\r"), std::u32string(126, U'x'));
  std::u32string previous(200, U'p');
  EXPECT_EQ(edit(U"\x06\r", previous).size(), 126u);
  // The earlier line still has a character at index 126, so only the length limit can stop Ctrl-D
  // here.
  EXPECT_EQ(edit(std::u32string(126, U'x') + U"\x04\r", previous).size(), 126u);
}

TEST(ReadLine, EchoesEditsAndEndsTheLine) {
  MemoryConsole c;
  c.GOTOXY(1, 7);
  c.write("Name:");
  c.type("abcd\b\bx\r");
  EXPECT_EQ(c.read_line(), "abx");
  EXPECT_EQ(c.screen().row_trimmed(7), "Name:abx");
  EXPECT_EQ(c.screen().col(), 1);
  EXPECT_EQ(c.screen().row(), 8);
}

TEST(ReadLine, BackspaceRubsOutBothCellsOfAWideCharacter) {
  testing::Utf8Locale utf8;
  MemoryConsole c;
  c.GOTOXY(1, 7);
  c.write("Name:");
  // Esc is written in octal because a hex escape would take the following "cd" as more of its
  // digits.
  c.type("a\u4E2D\bb\u4E2D\033cd\r");  // Esc erases the line
  EXPECT_EQ(c.read_line(), "cd");
  EXPECT_EQ(c.screen().row_trimmed(7), "Name:cd");
  c.GOTOXY(1, 8);
  c.type("\u4E2D\u4E2D\bx\r");
  EXPECT_EQ(c.read_line(), "\u4E2Dx");
  EXPECT_EQ(c.screen().row_trimmed(8), "\u4E2Dx");
  // Each wide character fills two cells, the second one columns 3 and 4. Stepping back a single
  // cell would put the x in column 4.
  EXPECT_EQ(c.screen().at(3, 8).ch, U'x') << "right behind the first one";
}

TEST(ReadLine, RemembersThePreviousLineForCtrlF) {
  MemoryConsole c;
  c.type("first\r");
  EXPECT_EQ(c.read_line(), "first");
  // The earlier line is kept by the console between reads, so both reads must use the same object.
  c.type("\x06\r");
  EXPECT_EQ(c.read_line(), "first");
  EXPECT_EQ(c.screen().row_trimmed(2), "first");
}

TEST(ReadLine, EscRubsOutTheEchoAcrossAWrappedRow) {
  MemoryConsole c;
  // Five characters do not fit from column 78, so the echo runs on into row 4 and the erasing has
  // to climb back to row 3.
  c.GOTOXY(78, 3);
  c.type("abcde\x1b\r");
  EXPECT_EQ(c.read_line(), "");
  EXPECT_EQ(c.screen().row_trimmed(3), "");
  EXPECT_EQ(c.screen().row_trimmed(4), "");
}

TEST(CtrlBreak, ActsAtTheNextKeyReadWithCaretC) {
  MemoryConsole c;
  c.GOTOXY(1, 7);
  c.write("Prompt:");
  // The two queued keys are read and echoed before the break acts, which is why ^C stands behind
  // them.
  c.type("ab").press_break();
  EXPECT_THROW(c.read_line(), Interrupted);
  EXPECT_EQ(c.screen().row_trimmed(7), "Prompt:ab^C");
  EXPECT_EQ(c.screen().row(), 8);
  // The flag lives outside the console, so one left pending could interrupt a later test.
  EXPECT_FALSE(break_flag::pending());
}

TEST(CtrlBreak, RememberedOneActsAtTheNextWrite) {
  MemoryConsole c;
  break_flag::raise();
  // The throw comes before any of the text is printed, leaving ^C alone on the row.
  EXPECT_THROW(c.write("text"), Interrupted);
  EXPECT_EQ(c.screen().row_trimmed(1), "^C");
}

TEST(CtrlBreak, IgnoredAndCancelledWhileHeldOff) {
  MemoryConsole c;
  break_flag::raise();
  {
    // One break is already pending here and another comes inside the scope; neither may interrupt
    // the read or the write.
    Console::BreakIgnored guard(c);
    c.press_break().key(U'k');
    EXPECT_EQ(c.READKEY(), U'k');
    c.write("still here");
  }
  c.key(U'z');
  // A break merely postponed by the guard would throw at this read.
  EXPECT_EQ(c.READKEY(), U'z');
  EXPECT_EQ(c.screen().row_trimmed(1), "still here");
}

}  // namespace
}  // namespace console
