// The program's own text screen: a grid of cells, a cursor and a text colour,
// with the PC's rules for wrapping and scrolling. It knows nothing of
// terminals; a backend shows it, and tests read it back as text.
//
// Positions are (column, row), both counted from 1. A cell holds one Unicode
// character (the code page 437 texts are kept as their Unicode equivalents,
// e.g. U+2554 for the double-line corner) and a colour attribute.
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
  // Writes one character at the cursor and advances. Past the last column the
  // cursor wraps to column 1 of the next row; past the last cell of the last
  // row the screen scrolls up one line.
  void put(char32_t ch);
  // Writes UTF-8 text (invalid bytes show as U+FFFD).
  void write(std::string_view utf8);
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

  // One row as UTF-8, all of its columns (trailing blanks kept).
  std::string row_text(int row) const;
  // One row as UTF-8 with trailing blanks removed.
  std::string row_trimmed(int row) const;
  // Every row, trimmed, joined by "\n".
  std::string to_string() const;

  bool operator==(const Screen&) const = default;

 private:
  int cols_;
  int rows_;
  int col_ = 1;
  int row_ = 1;
  Attr text_attr_ = kDefaultAttr;
  bool cursor_visible_ = true;
  std::vector<Cell> cells_;
};

// UTF-8 helpers shared by the screen, the line editor and the backends.
std::u32string decode_utf8(std::string_view utf8);
std::string encode_utf8(std::u32string_view text);
std::string encode_utf8(char32_t ch);

// The safe-text rules of the file services, under the names the console uses.
using files::is_control;
using files::printable;

}  // namespace console
