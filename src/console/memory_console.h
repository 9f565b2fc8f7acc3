// A console with no terminal: keys come from a script, the screen is the model.
// Used by the tests of everything above the ncurses backend.
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "console/console.h"

namespace console {

// Thrown when the program waits for a key and the script has none left.
struct ScriptEnded : std::runtime_error {
  ScriptEnded() : std::runtime_error("the key script ran out") {}
};

class MemoryConsole : public Console {
 public:
  explicit MemoryConsole(int cols = Screen::kMinCols, int rows = Screen::kMinRows);

  // Queues each character of the UTF-8 text as one key.
  MemoryConsole& type(std::string_view utf8);
  MemoryConsole& key(Key k);
  // An extended key: 0, then the scan code.
  MemoryConsole& extended(std::uint8_t scan_code);
  // A Ctrl-Break arriving while the program waits at this point of the script.
  MemoryConsole& press_break();
  // Runs when the program reaches this point of the script (to look at the
  // screen, or change the file system, between two keys).
  MemoryConsole& then(std::function<void(MemoryConsole&)> step);

  std::size_t keys_left() const { return script_.size(); }
  int waits() const { return waits_; }  // how often the program waited for a key

 protected:
  std::optional<Key> next_key() override;
  void show(const Screen&) override {}

 private:
  struct Break {};
  using Step = std::variant<Key, Break, std::function<void(MemoryConsole&)>>;
  std::deque<Step> script_;
  int waits_ = 0;
};

}  // namespace console
