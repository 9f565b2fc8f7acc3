/*
 * Keeps the text screen as one row-by-row vector of cells and turns it back into text. Written
 * text runs from write() through put(), which wraps and moves the cursor, to place(), which sets
 * cells and has unpair() break up the wide characters it overlaps. newline() hands over to
 * scroll_up() once the cursor passes the last row. Reading back goes from row_text() through
 * row_trimmed() to to_string(), with encode_utf8() making the bytes.
 */
#include "console/screen.h"

#include <wchar.h>

#include <algorithm>

#include "files/printable.h"

namespace console {

Screen::Screen(int cols, int rows)
    : cols_(std::max(cols, kMinCols)),
      rows_(std::max(rows, kMinRows)),
      cells_(static_cast<std::size_t>(cols_ * rows_)) {}

void Screen::clear() {
  std::fill(cells_.begin(), cells_.end(), Cell{U' ', text_attr_});
  col_ = 1;
  row_ = 1;
}

void Screen::goto_xy(int col, int row) {
  if (col < 1 || col > cols_ || row < 1 || row > rows_) return;
  col_ = col;
  row_ = row;
}

int cell_width(char32_t ch) {
  return ::wcwidth(static_cast<wchar_t>(ch)) == 2 ? 2 : 1;
}

// Must run before the cell is overwritten, since the kWideTail mark is what shows the pair. With a
// wide character in columns 5 and 6, a write at 6 blanks 5 and a write at 5 blanks 6.
void Screen::unpair(int col, int row) {
  if (at(col, row).ch == kWideTail && col > 1) at(col - 1, row).ch = U' ';
  if (col < cols_ && at(col + 1, row).ch == kWideTail) at(col + 1, row).ch = U' ';
}

int Screen::place(int col, int row, char32_t ch, Attr attr) {
  // A zero character would pass for the right half of a wide one.
  if (ch == kWideTail) ch = U'?';
  int width = cell_width(ch);
  if (width == 2 && col == cols_) {
    ch = U' ';
    width = 1;
  }
  unpair(col, row);
  // The new right half may land on the left half of another wide character, whose tail would be
  // left alone.
  if (width == 2) unpair(col + 1, row);
  at(col, row) = Cell{ch, attr};
  if (width == 2) at(col + 1, row) = Cell{kWideTail, attr};
  return width;
}

void Screen::put(char32_t ch) {
  // Wraps first, because place() would show a wide character in the last column as a blank.
  if (col_ == cols_ && cell_width(ch) == 2) newline();
  col_ += place(col_, row_, ch, text_attr_);
  if (col_ > cols_) newline();
}

void Screen::write(std::string_view utf8) {
  for (char32_t ch : printable_chars(utf8)) put(ch);
}

void Screen::newline() {
  col_ = 1;
  if (++row_ > rows_) {
    scroll_up();
    row_ = rows_;
  }
}

void Screen::cursor_back() {
  if (col_ > 1) {
    --col_;
  } else if (row_ > 1) {
    --row_;
    col_ = cols_;
  }
}

void Screen::scroll_up() {
  auto width = static_cast<std::ptrdiff_t>(cols_);
  std::move(cells_.begin() + width, cells_.end(), cells_.begin());
  std::fill(cells_.end() - width, cells_.end(), Cell{U' ', text_attr_});
}

Cell& Screen::at(int col, int row) {
  // Row by row from 0: at 80 columns, column 3 of row 2 is index 82.
  return cells_[static_cast<std::size_t>((row - 1) * cols_ + (col - 1))];
}

const Cell& Screen::at(int col, int row) const {
  return cells_[static_cast<std::size_t>((row - 1) * cols_ + (col - 1))];
}

std::string Screen::row_text(int row) const {
  std::u32string text;
  for (int c = 1; c <= cols_; ++c) {
    if (at(c, row).ch != kWideTail) text += at(c, row).ch;
  }
  return encode_utf8(text);
}

std::string Screen::row_trimmed(int row) const {
  std::string text = row_text(row);
  // In a blank row the search gives npos, and npos + 1 wraps to 0, so everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Screen::to_string() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) {
    if (r > 1) out += '\n';
    out += row_trimmed(r);
  }
  return out;
}

std::u32string decode_utf8(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    if (std::size_t len = files::utf8_sequence(utf8, i, cp)) {
      out += cp;
      i += len;
    } else {
      out += U'?';
      ++i;
    }
  }
  return out;
}

std::string encode_utf8(char32_t ch) {
  std::string out;
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    // U+2554 becomes E2 95 94.
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t ch : text) out += encode_utf8(ch);
  return out;
}

}  // namespace console
