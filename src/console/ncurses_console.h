// The terminal backend: shows the Screen model with ncursesw and reads the
// keyboard in raw mode, translated by console/keys.h.
//
// The screen model is the window's size at start (as the terminal reports
// it) but never smaller than 80 x 25; every row and column of it that fits
// the window is shown, so on a window of 24 rows the 25th row is simply not
// shown. Every resize repaints the whole model from scratch; its size stays
// the one found at start. While the window is smaller than 80 x 24 it shows
// a one-line notice (console/window.h) and the program carries on.
//
// The keypad's keys that carry a character deliver it, also when the
// terminal is in application keypad mode. An escape sequence that the
// terminal description does not list is read whole and ignored
// (keys::UnlistedSequence), as are the cursor, editing and function keys with
// a modifier (keys::translate_named) and the keypad's keys with Alt.
//
// Ctrl-Break is the terminal's interrupt key (Ctrl-C, or whatever `stty intr`
// names when the program starts; raw mode reads it as a key, and it delivers
// none) and SIGINT, SIGTERM and SIGHUP (see break_flag.h), which wake a wait
// for a key. Before every console write the keys typed meanwhile are read into
// the queue, so that an interrupt key pressed during file work acts there, as
// a signal would. A terminal that hangs up counts as a Ctrl-Break; if it is
// ignored (the picker's list is on screen) the next wait ends the program with
// Interrupted.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"

namespace console {

class NcursesConsole : public Console {
 public:
  // Sets up the terminal, or refuses before anything is painted: a standard
  // input or output that is not a terminal, a window narrower than 80
  // columns or shorter than 24 rows, or a terminal type that terminfo does not
  // describe or that cannot place the cursor. On refusal
  // it returns null and sets `refusal` to the text of one line for standard
  // error, saying what is needed and what was found, without the program's
  // name in front or a line end (e.g. "needs a terminal of at least 80 x 24
  // (columns x rows), but this one is 79 x 25").
  static std::unique_ptr<NcursesConsole> open(std::string& refusal);

  // The keys that a terminal of type `term` delivers for each of `presses`
  // (the bytes of one key each, sent one after another), read exactly as the
  // console reads its own terminal. For the tests, which cannot reach the
  // terminal library; nullopt when terminfo has no entry for `term`.
  static std::optional<std::vector<std::vector<Key>>> keys_for_presses(
      const std::string& term, const std::vector<std::string>& presses);

  ~NcursesConsole() override;

  // Gives the terminal back as it was (leaves the full-screen mode, so that
  // what the program prints next stays readable). Safe to call more than once;
  // the destructor calls it too.
  void restore();

 protected:
  std::optional<Key> next_key() override;
  void show(const Screen& screen) override;
  void look_for_break() override;

 private:
  struct Terminal;  // the terminal library's state, kept out of this header

  NcursesConsole(Screen screen, std::unique_ptr<Terminal> terminal);

  // Draws the whole model again after a resize.
  void repaint();
  // Waits until the terminal has input, a signal arrives or the terminal hangs
  // up; returns false on hang-up.
  bool wait_for_input();
  // Reads one key at hand into the queue (an interrupt key raises the break
  // flag instead); false when nothing was at hand.
  bool take_key();

  std::unique_ptr<Terminal> terminal_;
  // Keys read but not yet delivered: the second delivery of an extended key,
  // and what look_for_break read ahead.
  std::deque<Key> pending_;
  bool hung_up_ = false;
};

}  // namespace console
