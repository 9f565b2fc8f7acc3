/*
 * Exercises the text screen model and the UTF-8 conversion behind it, without a real terminal.
 * Each screen test builds its own Screen, positions the cursor, writes, and then reads the result
 * back as single cells, as a row without its trailing blanks, or as the cursor position.
 * Coordinates start at 1 and give the column before the row, so (80, 25) is the bottom right cell.
 * The tests share no Screen and can run in any order.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include "utf8_locale.h"

namespace console {
namespace {

TEST(Screen, NeverSmallerThanThePcScreen) {
  Screen small(40, 10);
  EXPECT_EQ(small.cols(), 80);
  EXPECT_EQ(small.rows(), 25);
  Screen large(132, 50);
  EXPECT_EQ(large.cols(), 132);
  EXPECT_EQ(large.rows(), 50);
}

// Starting at column 79, "a" and "b" fill 79 and 80, "c" lands in column 1 of row 4, and the
// cursor ends one past it.
TEST(Screen, WrapsPastTheLastColumn) {
  Screen s(80, 25);
  s.goto_xy(79, 3);
  s.write("abc");
  EXPECT_EQ(s.at(79, 3).ch, U'a');
  EXPECT_EQ(s.at(80, 3).ch, U'b');
  EXPECT_EQ(s.at(1, 4).ch, U'c');
  EXPECT_EQ(s.col(), 2);
  EXPECT_EQ(s.row(), 4);
}

TEST(Screen, WritingTheBottomRightCellScrollsAtOnce) {
  Screen s(80, 25);
  s.goto_xy(1, 1);
  s.write("top");
  s.goto_xy(1, 25);
  s.write("bottom");
  s.goto_xy(80, 25);
  // The scroll belongs to this put and does not wait for another character, so "x" is found on row
  // 24 afterwards.
  s.put(U'x');
  EXPECT_EQ(s.row_trimmed(1), "");  // "top" has scrolled away
  EXPECT_EQ(s.row_trimmed(24).substr(0, 6), "bottom");
  EXPECT_EQ(s.at(80, 24).ch, U'x');
  EXPECT_EQ(s.row_trimmed(25), "");
  EXPECT_EQ(s.col(), 1);
  EXPECT_EQ(s.row(), 25);
}

TEST(Screen, LineEndOnTheLastRowScrolls) {
  Screen s(80, 25);
  s.goto_xy(1, 2);
  s.write("second");
  s.goto_xy(5, 25);
  s.write("last");
  s.newline();
  EXPECT_EQ(s.row_trimmed(1), "second");
  // The four leading blanks are columns 1 to 4, left of where the text began: trimming affects
  // only the right end of a row.
  EXPECT_EQ(s.row_trimmed(24), "    last");
  EXPECT_EQ(s.col(), 1);
  EXPECT_EQ(s.row(), 25);
  // A line end elsewhere only moves the cursor.
  s.goto_xy(10, 3);
  s.newline();
  EXPECT_EQ(s.row_trimmed(1), "second");
  EXPECT_EQ(s.row(), 4);
}

TEST(Screen, GotoOutsideTheScreenIsIgnored) {
  Screen s(80, 25);
  s.goto_xy(5, 6);
  // One step past each of the four edges. The position must stay (5, 6); clamping would move it,
  // for example to column 1 for (0, 1).
  for (auto [c, r] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}}) s.goto_xy(c, r);
  EXPECT_EQ(s.col(), 5);
  EXPECT_EQ(s.row(), 6);
}

TEST(Screen, ClearUsesTheTextColourAndHomesTheCursor) {
  Screen s(80, 25);
  s.goto_xy(10, 10);
  s.write("x");
  s.set_text_attr(0x78);
  s.clear();
  EXPECT_EQ(s.at(10, 10), (Cell{U' ', 0x78}));
  EXPECT_EQ(s.col(), 1);
  EXPECT_EQ(s.row(), 1);
}

// From column 1 the step back lands on column 80 of the row above; at (1, 1) there is no such row
// and the cursor stays.
TEST(Screen, CursorBackCrossesToThePreviousRow) {
  Screen s(80, 25);
  s.goto_xy(1, 5);
  s.cursor_back();
  EXPECT_EQ(s.col(), 80);
  EXPECT_EQ(s.row(), 4);
  s.goto_xy(1, 1);
  s.cursor_back();
  EXPECT_EQ(s.col(), 1);
  EXPECT_EQ(s.row(), 1);
}

TEST(Utf8, DecodesAndReplacesInvalidBytes) {
  struct Row {
    const char* name;
    std::string in;
    std::u32string out;
  } rows[] = {
      {"ascii", "ab", U"ab"},
      {"box characters", "╔═╗", U"\u2554\u2550\u2557"},
      {"four bytes", "\xF0\x9F\x98\x80", U"\U0001F600"},
      {"controls are keys and stay", "\x1b\x01", U"\x1b\x01"},
      {"lone continuation", "a\x80z", U"a?z"},
      {"truncated sequence", "a\xE2\x95", U"a??"},
      {"overlong slash", "\xC0\xAF", U"??"},
      {"surrogate", "\xED\xA0\x80", U"???"},
      {"latin-1 byte in a file name", "game\xE9.$c", U"game?.$c"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An invalid sequence costs one "?" per byte, so the three surrogate bytes give three, and
    // decoding resumes at the next byte, which keeps the "z" after a lone continuation.
    EXPECT_EQ(decode_utf8(row.in), row.out);
  }
  EXPECT_EQ(encode_utf8(U"╚é\U0001F600"), "╚é\xF0\x9F\x98\x80");
}

// Row 9 shows the chosen path as the user gave it: what would act on the
// terminal, or change how the line reads, shows as "?", as in the picker.
TEST(Screen, WriteShowsUnsafeTextAsQuestionMarks) {
  struct Row {
    const char* name;
    std::string in;
    std::string shown;
  } rows[] = {
      {"an escape sequence", "a\x1b[2Jb", "a?[2Jb"},
      {"a line end", "a\nb", "a?b"},
      {"a byte that is not UTF-8", "game\xE9.$c", "game?.$c"},
      {"right-to-left override", "cod\u202Eexe.$c", "cod?exe.$c"},
      {"a bidi isolate and its end", "\u2066x\u2069", "?x?"},
      {"UTF-8 text stays", "spi\u00E9l \u2554", "spi\u00E9l \u2554"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Screen s(80, 25);
    s.goto_xy(1, 9);
    // Unlike decoding alone, writing also replaces control characters. The line end therefore
    // neither moves to row 10 nor splits the text, and the rest of an escape sequence appears as
    // plain characters.
    s.write(row.in);
    EXPECT_EQ(s.row_trimmed(9), row.shown);
  }
}

TEST(Screen, AWideCharacterTakesTwoCellsAndNeverHalfOfThem) {
  testing::Utf8Locale utf8;
  Screen s(80, 25);
  s.goto_xy(1, 2);
  s.write("a\u4E2Db");  // a, U+4E2D, b
  EXPECT_EQ(s.at(2, 2).ch, U'\u4E2D');
  EXPECT_EQ(s.at(3, 2).ch, kWideTail);
  EXPECT_EQ(s.at(4, 2).ch, U'b');
  EXPECT_EQ(s.col(), 5);
  EXPECT_EQ(s.row_trimmed(2), "a\u4E2Db") << "shown once, as a terminal shows it";

  // Writing over either half blanks the other.
  s.place(3, 2, U'x', kDefaultAttr);
  EXPECT_EQ(s.row_trimmed(2), "a xb");
  s.goto_xy(2, 3);
  s.write("\u4E2D");
  s.place(2, 3, U'y', kDefaultAttr);
  EXPECT_EQ(s.row_trimmed(3), " y");
  // A wide character over the right half of another blanks that one's left half.
  s.goto_xy(1, 4);
  s.write("\u4E2D");
  s.goto_xy(2, 4);
  // The first character covers columns 1 and 2, this one 2 and 3, so column 1 must turn blank.
  s.write("\u4E2D");
  EXPECT_EQ(s.row_trimmed(4), " \u4E2D");

  // In the last column a wide character goes to the next row whole.
  s.goto_xy(80, 5);
  // Only one column is left and the character needs two: column 80 stays blank, columns 1 and 2 of
  // row 6 are filled, and the cursor stops at 3.
  s.write("\u4E2D");
  EXPECT_EQ(s.at(80, 5).ch, U' ');
  EXPECT_EQ(s.at(1, 6).ch, U'\u4E2D');
  EXPECT_EQ(s.col(), 3);
  EXPECT_EQ(s.row(), 6);
}

}  // namespace
}  // namespace console
