// The console services the program calls: clear the screen, place the cursor,
// write text, read one key, read one line. They work on the Screen model; a
// backend (ncurses, or the in-memory console of the tests) shows the model and
// delivers the keys.
//
// Keys are delivered as the PC keyboard delivers them: a character (Enter 13,
// Backspace 8, Esc 27, Ctrl+letter 1..26, printable characters as their
// Unicode code point), or for a key without a character code two successive
// deliveries, 0 and then the key's PC scan code.
//
// Ctrl-Break (see break_flag.h) acts at the next key read or console write:
// "^C" and a line end are written at the cursor and Interrupted is thrown.
// Whoever set up the terminal catches it, restores the terminal and ends the
// program with exit code 255.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/line_editor.h"
#include "console/screen.h"

namespace console {

using Key = char32_t;

// Thrown by the console services when Ctrl-Break acts.
struct Interrupted {};

class Console {
 public:
  explicit Console(Screen screen) : screen_(std::move(screen)) {}
  virtual ~Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void CLRSCR();
  void GOTOXY(int col, int row);
  void write(std::string_view utf8);
  void writeln(std::string_view utf8 = {});
  // Waits for one key; no echo.
  Key READKEY();
  // Line input with echo, by the rules of LineEditor; returns UTF-8 text.
  std::string read_line();

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }

  // Shows the model now. The console also shows it before every wait for a key.
  void refresh() { show(screen_); }

  // While one of these lives, Ctrl-Break is ignored; a remembered one is
  // cancelled when it starts and when it ends. The file picker holds one while
  // its list is on screen.
  class BreakIgnored {
   public:
    explicit BreakIgnored(Console& c);
    ~BreakIgnored();
    BreakIgnored(const BreakIgnored&) = delete;
    BreakIgnored& operator=(const BreakIgnored&) = delete;

   private:
    Console& c_;
  };

 protected:
  // Blocks until a key is delivered; returns nullopt when a Ctrl-Break (a
  // raised break_flag) woke the wait instead.
  virtual std::optional<Key> next_key() = 0;
  // Shows the model on the real screen (nothing for the in-memory console).
  virtual void show(const Screen& screen) = 0;
  // Before a console write: takes in a Ctrl-Break that waits in the input
  // (the terminal's interrupt key read as a key) by raising break_flag; keys
  // read on the way are kept for next_key, in order.
  virtual void look_for_break() {}

 private:
  // Acts on a pending Ctrl-Break (unless ignored): "^C", line end, throw.
  void check_break();

  Screen screen_;
  std::u32string previous_line_;  // for Ctrl-D and Ctrl-F
  int break_ignored_ = 0;
};

}  // namespace console
