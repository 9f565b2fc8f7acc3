/*
 * Carries out the console services on the Screen model, leaving key input and display to a
 * backend's virtual methods. Text writes and key reads go through check_break first, so they can
 * throw Interrupted; CLRSCR and GOTOXY only change the model.
 */
#include "console/console.h"

#include "console/break_flag.h"

namespace console {

void Console::check_break() {
  look_for_break();
  if (!break_flag::pending()) return;
  // Cleared before the ignore test, so a break during BreakIgnored is dropped, not held for later.
  break_flag::clear();
  if (break_ignored_ > 0) return;
  screen_.write("^C");
  screen_.newline();
  refresh();
  throw Interrupted{};
}

void Console::CLRSCR() {
  screen_.clear();
}

void Console::GOTOXY(int col, int row) {
  screen_.goto_xy(col, row);
}

void Console::write(std::string_view utf8) {
  check_break();
  screen_.write(utf8);
}

void Console::writeln(std::string_view utf8) {
  check_break();
  screen_.write(utf8);
  screen_.newline();
}

Key Console::READKEY() {
  for (;;) {
    check_break();
    refresh();
    // An empty result loops back so that check_break can act on the break.
    if (std::optional<Key> key = next_key()) return *key;
  }
}

std::string Console::read_line() {
  LineEditor editor(previous_line_);
  for (;;) {
    LineEditor::Effect effect = editor.handle_key(READKEY());
    for (std::size_t i = 0; i < effect.erased; ++i) {
      screen_.cursor_back();
      screen_.put(U' ');
      screen_.cursor_back();
    }
    for (char32_t ch : effect.appended) screen_.put(ch);
    if (effect.done) {
      screen_.newline();
      break;
    }
  }
  // Reached only after Enter; an Interrupted thrown earlier leaves the old line available.
  previous_line_ = editor.text();
  return encode_utf8(previous_line_);
}

Console::BreakIgnored::BreakIgnored(Console& c) : c_(c) {
  ++c_.break_ignored_;
  break_flag::clear();
}

Console::BreakIgnored::~BreakIgnored() {
  --c_.break_ignored_;
  break_flag::clear();
}

}  // namespace console
