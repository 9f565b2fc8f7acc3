// The adds the crash and fault tests of the menu's add run, each from a
// given tape: a code file onto a tape with entries and onto a missing tape,
// a BASIC program whose header is rewritten after the autostart question,
// and the largest code file onto an empty tape.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/tape_test_support.h"

namespace tape_test {

struct AddScenario {
  const char* name;
  Bytes source;
  std::optional<Bytes> tape_before;  // nullopt: the tape does not exist
  std::u32string keys;               // the answers to the autostart question
};

// `with_entries` is the tape "with entries" starts from.
inline std::vector<AddScenario> add_scenarios(const Bytes& with_entries) {
  return {
      {"code file onto a tape with entries", hobeta("GAME", 'C', 0x6000, 600, pattern(768)),
       with_entries, U""},
      {"code file onto a missing tape", hobeta("GAME", 'C', 0x6000, 600, pattern(768)),
       std::nullopt, U""},
      {"BASIC with its header rewritten",
       with_autostart(hobeta("boot", 'B', 300, 280, pattern(300)), 10), with_entries, U"n"},
      {"largest code file onto an empty tape", hobeta("big", 'C', 0, 65535, pattern(65535)),
       Bytes{}, U""},
  };
}

}  // namespace tape_test
