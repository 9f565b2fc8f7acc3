// The start screen's texts as the end-to-end tests expect to read them back.
#pragma once

#include <string>

namespace e2e {

inline const char* const kBox[] = {
    "╔════════════════════════════════╗", "║ 1 - Add file from disk to tape ║",
    "║ 2 - Clear tape                 ║", "║ 3 - Change tape                ║",
    "║ 4 - Exit                       ║", "╚════════════════════════════════╝",
};
inline const std::string kPrompt = "Enter tape file name [tape_zx.spc]:";

}  // namespace e2e
