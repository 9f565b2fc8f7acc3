/*
 * Turns each key into a change of text_ and an Effect describing the echo, with no drawing here.
 * An extended key spans two calls, linked by after_zero_.
 */
#include "console/line_editor.h"

#include "console/screen.h"

namespace console {

LineEditor::Effect LineEditor::handle_key(char32_t key) {
  Effect effect;
  // Tested before the switch because scan codes overlap editing keys: Alt+R arrives as 0 then 19,
  // which would otherwise erase like Ctrl-S.
  if (after_zero_) {  // the scan code of an extended key
    after_zero_ = false;
    return effect;
  }
  auto append_from_previous = [&](bool rest) {
    // The current length is the position in the previous line: with "x" typed and "abc" before,
    // Ctrl-D appends b.
    while (text_.size() < kMaxLength && text_.size() < previous_.size() &&
           !is_unsafe(previous_[text_.size()])) {
      char32_t ch = previous_[text_.size()];
      text_ += ch;
      effect.appended += ch;
      if (!rest) break;
    }
  };
  switch (key) {
    case 0:
      after_zero_ = true;
      break;
    case 13:
      effect.done = true;
      break;
    case 8:
    case 19:  // Ctrl-S
      if (!text_.empty()) {
        effect.erased = static_cast<std::size_t>(cell_width(text_.back()));
        text_.pop_back();
      }
      break;
    case 27:
    case 1:    // Ctrl-A
    case 127:  // Ctrl-Backspace
      for (char32_t ch : text_) effect.erased += static_cast<std::size_t>(cell_width(ch));
      text_.clear();
      break;
    case 4:  // Ctrl-D
      append_from_previous(false);
      break;
    case 6:  // Ctrl-F
      append_from_previous(true);
      break;
    default:
      if (!is_unsafe(key) && text_.size() < kMaxLength) {
        text_ += key;
        effect.appended += key;
      }
      break;
  }
  return effect;
}

}  // namespace console
