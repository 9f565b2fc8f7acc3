// The program's own text screen: a grid of cells, a cursor and a text colour,
// with the PC's rules for wrapping and scrolling. It knows nothing of
// terminals; a backend shows it, and tests read it back as text.
//
// Positions are (column, row), both counted from 1. A cell holds one Unicode
// character (the code page 437 texts are kept as their Unicode equivalents,
// e.g. U+2554 for the double-line corner) and a colour attribute. A character
// that a terminal shows two columns wide (cell_width 2: CJK, most emoji) takes
// two cells: itself, then a kWideTail cell; writing over either half blanks
// the other, so the two always come as a pair.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/printable.h"

namespace console {

// A PC colour byte (low four bits foreground, high four bits background), or
// kDefaultAttr: the terminal's own default colours, which the program's text
// uses throughout.
using Attr = std::int16_t;
inline constexpr Attr kDefaultAttr = -1;

// The right half of a wide character; its left neighbour holds the character.
inline constexpr char32_t kWideTail = 0;

// The columns a terminal gives the character in the program's locale
// (wcwidth): 2 for a wide one, else 1. What a terminal cannot show in one
// column (a combining mark, or anything outside the locale's character set)
// still takes one cell; the backend shows a stand-in there.
int cell_width(char32_t ch);

struct Cell {
  char32_t ch = U' ';
  Attr attr = kDefaultAttr;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  // The PC screen this program was made for.
  static constexpr int kMinCols = 80;
  static constexpr int kMinRows = 25;

  // A screen of the given size, but never smaller than 80 x 25.
  Screen(int cols, int rows);

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  int col() const { return col_; }
  int row() const { return row_; }

  // Every cell blank in the text colour; cursor to (1, 1).
  void clear();
  // Moves the cursor; a position outside the screen is ignored.
  void goto_xy(int col, int row);
  // Writes one character at the cursor and advances (two cells for a wide
  // one, which goes to the next row rather than split). Past the last column
  // the cursor wraps to column 1 of the next row; past the last cell of the
  // last row the screen scrolls up one line.
  void put(char32_t ch);
  // Writes UTF-8 text as files::printable_chars gives it: every control or
  // format character and every byte that is not UTF-8 shows as "?".
  void write(std::string_view utf8);
  // Sets the cell(s) at (col, row) to `ch` without moving the cursor or
  // wrapping, and returns the cells it took (a wide character in the last
  // column shows as a blank). Precondition: the position is on the screen.
  int place(int col, int row, char32_t ch, Attr attr);
  // Line end: column 1 of the next row, scrolling on the last row.
  void newline();
  // Cursor one cell back, to the end of the previous row at column 1; stays at (1, 1).
  void cursor_back();
  // Scrolls everything up one row; the new last row is blank in the text colour.
  void scroll_up();

  Attr text_attr() const { return text_attr_; }
  void set_text_attr(Attr attr) { text_attr_ = attr; }
  bool cursor_visible() const { return cursor_visible_; }
  void set_cursor_visible(bool visible) { cursor_visible_ = visible; }

  Cell& at(int col, int row);
  const Cell& at(int col, int row) const;

  // One row as UTF-8, all of its columns (trailing blanks kept); a wide
  // character appears once, as a terminal shows it.
  std::string row_text(int row) const;
  // One row as UTF-8 with trailing blanks removed.
  std::string row_trimmed(int row) const;
  // Every row, trimmed, joined by "\n".
  std::string to_string() const;

  bool operator==(const Screen&) const = default;

 private:
  // Blanks the other half of a wide character that (col, row) is part of.
  void unpair(int col, int row);

  int cols_;
  int rows_;
  int col_ = 1;
  int row_ = 1;
  Attr text_attr_ = kDefaultAttr;
  bool cursor_visible_ = true;
  std::vector<Cell> cells_;
};

// UTF-8 helpers shared by the screen, the line editor and the backends.
// decode_utf8 keeps every character (it decodes keys, controls among them);
// a byte that is not UTF-8 becomes "?", as on the screen.
std::u32string decode_utf8(std::string_view utf8);
std::string encode_utf8(std::u32string_view text);
std::string encode_utf8(char32_t ch);

// The safe-text rule of the file services, under the names the console uses.
using files::is_control;
using files::is_unsafe;
using files::printable;
using files::printable_chars;

}  // namespace console
