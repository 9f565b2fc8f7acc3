#include "console/line_editor.h"

namespace console {

namespace {

bool is_control(char32_t key) { return key < 0x20 || (key >= 0x7F && key < 0xA0); }

}  // namespace

LineEditor::Effect LineEditor::handle_key(char32_t key) {
  Effect effect;
  if (after_zero_) {  // the scan code of an extended key
    after_zero_ = false;
    return effect;
  }
  auto append_from_previous = [&](bool rest) {
    while (text_.size() < kMaxLength && text_.size() < previous_.size() &&
           !is_control(previous_[text_.size()])) {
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
        text_.pop_back();
        effect.erased = 1;
      }
      break;
    case 27:
    case 1:    // Ctrl-A
    case 127:  // Ctrl-Backspace
      effect.erased = text_.size();
      text_.clear();
      break;
    case 4:  // Ctrl-D
      append_from_previous(false);
      break;
    case 6:  // Ctrl-F
      append_from_previous(true);
      break;
    default:
      if (!is_control(key) && text_.size() < kMaxLength) {
        text_ += key;
        effect.appended += key;
      }
      break;
  }
  return effect;
}

}  // namespace console
