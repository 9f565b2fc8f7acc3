// Line input as a small state machine, apart from drawing.
//
// Rules: at most 126 characters (further ones are ignored); a printable
// character is appended (what files::is_unsafe names, a format character such
// as U+202E included, counts as a control character); Backspace (8) or Ctrl-S (19) erases the last
// character; Esc (27), Ctrl-A (1) or Ctrl-Backspace (127) erases the whole
// line; Ctrl-D (4) brings back the next character of the previous input line,
// Ctrl-F (6) the rest of it (up to a control character); Enter (13) ends the
// input; Ctrl-Z, all other control characters and extended keys (0 and the
// scan code that follows it) are ignored.
#pragma once

#include <string>

namespace console {

class LineEditor {
 public:
  static constexpr std::size_t kMaxLength = 126;

  explicit LineEditor(std::u32string previous = {}) : previous_(std::move(previous)) {}

  // What the key did to the text, for the echo.
  struct Effect {
    std::u32string appended;  // characters to echo
    std::size_t erased = 0;   // cells to rub out before that (two for a wide character)
    bool done = false;        // Enter: the line is complete
  };

  Effect handle_key(char32_t key);

  const std::u32string& text() const { return text_; }

 private:
  std::u32string previous_;
  std::u32string text_;
  bool after_zero_ = false;  // the next key is the scan code of an extended key
};

}  // namespace console
