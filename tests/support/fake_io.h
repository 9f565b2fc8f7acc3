// A scripted AddIo for the suites that drive the menu's add.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "menu/add.h"

namespace tape_test {

// An AddIo that plays back a script and records what was shown.
class FakeIo : public menu::AddIo {
 public:
  menu::Picked picked;
  std::deque<char32_t> keys;           // answers for ask(); U'\r' when empty
  std::vector<std::string> lines;      // every result_line
  std::vector<bool> line_ends;         // whether each of them ended its line
  std::vector<std::string> questions;  // every ask
  std::vector<std::string> notes;      // every note (row 10)
  int picks = 0;

  menu::Picked pick() override {
    ++picks;
    return picked;
  }
  void result_line(std::string_view text, bool end_line) override {
    lines.emplace_back(text);
    line_ends.push_back(end_line);
  }
  char32_t ask(std::string_view question) override {
    questions.emplace_back(question);
    if (keys.empty()) return U'\r';
    const char32_t k = keys.front();
    keys.pop_front();
    return k;
  }
  void note(std::string_view text) override { notes.emplace_back(text); }
};

}  // namespace tape_test
