// The start screen's texts as the end-to-end tests expect to read them back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "e2e/tmux_session.h"

namespace e2e {

inline const char* const kBox[] = {
    "╔════════════════════════════════╗", "║ 1 - Add file from disk to tape ║",
    "║ 2 - Clear tape                 ║", "║ 3 - Change tape                ║",
    "║ 4 - Exit                       ║", "╚════════════════════════════════╝",
};
inline const std::string kPrompt = "Enter tape file name [tape_zx.spc]:";

// The menu waits for a key: row 7 names the tape, the cursor rests on the
// top-left corner.
inline ::testing::AssertionResult at_menu(const TmuxSession& s, const std::string& name) {
  if (s.wait_for_row(7, "tape file name is " + name) &&
      s.wait_until([&] { return s.cursor() == std::make_pair(1, 1); }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "menu not waiting with " << name << ":\n"
                                       << s.transcript();
}

// Past the start prompt with the name it offers: the menu waits with
// tape_zx.spc.
inline ::testing::AssertionResult start_at_menu(TmuxSession& s) {
  if (!s.wait_for_row(7, kPrompt))
    return ::testing::AssertionFailure() << "no prompt:\n" << s.transcript();
  s.press("Enter");
  return at_menu(s, "tape_zx.spc");
}

}  // namespace e2e
