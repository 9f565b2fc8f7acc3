// Names as they may be printed to a terminal or a log: a control character
// (or a byte that is not text) in a file or tape name must not reach the
// terminal as a command, so each one is shown as "?".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cli {

// A path as the user's system spells it: well-formed UTF-8 stays as it is,
// except the control characters (U+0000 to U+001F, U+007F to U+009F); those
// and every byte that is not part of well-formed UTF-8 become "?".
std::string printable_path(std::string_view path);

// A Spectrum name from a header: the printable ASCII characters stay, every
// other byte (control codes, the Spectrum's own graphics and keywords) is "?".
std::string printable_name(std::span<const std::uint8_t> bytes);

}  // namespace cli
