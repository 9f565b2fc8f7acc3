// Names as they may be shown on a terminal. A file name, a path or a TR-DOS
// name can hold any byte; a control character among them would reach the
// terminal as a command (clear the screen, set the title), so each one is
// shown as "?". The screen, the picker, the restored terminal and the
// command line all go through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace files {

// The length of the well-formed UTF-8 sequence at text[i] and its code point
// in `cp`, or 0 when the byte there does not start one (a stray continuation
// byte, a sequence cut short, an overlong form, a surrogate, past U+10FFFF).
std::size_t utf8_sequence(std::string_view text, std::size_t i, char32_t& cp);

// C0 controls, DEL and the C1 controls: characters that a terminal would take
// as a command rather than show.
constexpr bool is_control(char32_t ch) {
  return ch < 0x20 || (ch >= 0x7F && ch < 0xA0);
}

// Text as it may safely go to the terminal: every control character (a line
// end included) and every byte that is not part of valid UTF-8 becomes "?";
// all else is kept byte for byte.
std::string printable(std::string_view utf8);

// A Spectrum name from a header or a catalogue: printable ASCII stays, every
// other byte (control codes, the Spectrum's own graphics and keywords) is "?".
std::string printable_name(std::span<const std::uint8_t> bytes);
// The same written to `out`, which has room for bytes.size() characters;
// returns the end of what was written.
inline char* printable_name_to(std::span<const std::uint8_t> bytes, char* out) {
  std::size_t i = 0;
  // Eight at a time while all eight are printable ASCII (0x20..0x7E): no
  // high bit, each at least 0x20 (+0x60 sets the high bit), each at most
  // 0x7E (+0x01 leaves it clear). A word with any other byte goes byte by byte.
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    if ((w & kHigh) != 0 || ((w + 0x6060606060606060u) & kHigh) != kHigh ||
        ((w + 0x0101010101010101u) & kHigh) != 0) {
      break;
    }
    std::memcpy(out, &w, 8);
    out += 8;
  }
  for (; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    *out++ = b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
  }
  return out;
}

}  // namespace files
