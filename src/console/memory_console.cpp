/*
 * Plays a queue of scripted steps: the chainable methods append at the back, and next_key takes
 * from the front, running callbacks on the way, until a key or a break ends the wait.
 */
#include "console/memory_console.h"

#include "console/break_flag.h"

namespace console {

MemoryConsole::MemoryConsole(int cols, int rows) : Console(Screen(cols, rows)) {}

MemoryConsole& MemoryConsole::type(std::string_view utf8) {
  for (char32_t ch : decode_utf8(utf8)) script_.emplace_back(ch);
  return *this;
}

MemoryConsole& MemoryConsole::key(Key k) {
  script_.emplace_back(k);
  return *this;
}

MemoryConsole& MemoryConsole::extended(std::uint8_t scan_code) {
  // Two separate steps: extended(0x48) adds 2 to keys_left(), and the scan code takes a next_key
  // call of its own.
  script_.emplace_back(Key{0});
  script_.emplace_back(Key{scan_code});
  return *this;
}

MemoryConsole& MemoryConsole::press_break() {
  script_.emplace_back(Break{});
  return *this;
}

MemoryConsole& MemoryConsole::then(std::function<void(MemoryConsole&)> step) {
  script_.emplace_back(std::move(step));
  return *this;
}

std::optional<Key> MemoryConsole::next_key() {
  // Counted before the script is checked, so a wait that ends in ScriptEnded counts too.
  ++waits_;
  for (;;) {
    if (script_.empty()) throw ScriptEnded();
    // Moved out and popped before it runs, because a callback gets this console and may queue more
    // steps.
    Step step = std::move(script_.front());
    script_.pop_front();
    if (auto* k = std::get_if<Key>(&step)) return *k;
    if (std::holds_alternative<Break>(step)) {
      break_flag::raise();
      return std::nullopt;
    }
    std::get<std::function<void(MemoryConsole&)>>(step)(*this);
  }
}

}  // namespace console
