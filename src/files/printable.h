// Text as it may be shown on a terminal. A file name, a path or a TR-DOS name
// can hold any byte; a control character among them would reach the terminal
// as a command (clear the screen, set the title), a format character would
// change how the text around it reads (U+202E turns "cod.exe" into what looks
// like "exe.doc"), and a byte that is not UTF-8 would be shown by each terminal
// its own way. Each of them is shown as "?", by one rule: the screen (and so
// row 9 and the picker), the line input, the restored terminal and the command
// line all go through here.
#pragma once

#include <algorithm>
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

// Characters that are never shown as themselves: the controls above, the
// format characters of Unicode (general category Cf: the bidirectional
// controls U+200E/F, U+202A..U+202E and U+2066..U+2069, the zero-width
// characters, the soft hyphen, U+FEFF, the tag characters, ...) and the line
// and paragraph separators U+2028 and U+2029.
bool is_unsafe(char32_t ch);

// The characters of UTF-8 text as they may be shown: every unsafe character
// and every byte that is not part of valid UTF-8 becomes one "?".
std::u32string printable_chars(std::string_view utf8);

// The same as UTF-8: all that is not replaced is kept byte for byte.
std::string printable(std::string_view utf8);
// The same appended to `out`.
void append_printable(std::string& out, std::string_view utf8);

// Eight bytes (a word loaded with memcpy) all printable ASCII, 0x20..0x7E:
// no high bit, each at least 0x20 (+0x60 sets the high bit), each at most
// 0x7E (+0x01 leaves it clear).
inline bool printable_ascii_word(std::uint64_t w) {
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  return (w & kHigh) == 0 && ((w + 0x6060606060606060u) & kHigh) == kHigh &&
         ((w + 0x0101010101010101u) & kHigh) == 0;
}

// A Spectrum name from a header or a catalogue: printable ASCII stays, every
// other byte (control codes, the Spectrum's own graphics and keywords) is "?".
std::string printable_name(std::span<const std::uint8_t> bytes);
// The same written to `out`, which has room for bytes.size() characters;
// returns the end of what was written.
inline char* printable_name_to(std::span<const std::uint8_t> bytes, char* out) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  if (n >= 8) {
    // Eight at a time while all eight are printable ASCII; a word with any
    // other byte goes byte by byte. The last word may overlap the one before
    // it (a 10-byte name is two).
    while (i < n) {
      const std::size_t at = std::min(i, n - 8);
      std::uint64_t w;
      std::memcpy(&w, bytes.data() + at, 8);
      if (!printable_ascii_word(w)) break;
      std::memcpy(out - (i - at), &w, 8);
      out += at + 8 - i;
      i = at + 8;
    }
  } else if (n >= 4) {
    // Four to seven bytes (the texts of tape blocks, often) as two words of
    // four that overlap, tested together as one of eight.
    std::uint32_t first, last;
    std::memcpy(&first, bytes.data(), 4);
    std::memcpy(&last, bytes.data() + n - 4, 4);
    if (printable_ascii_word(std::uint64_t{first} << 32 | last)) {
      std::memcpy(out, &first, 4);
      std::memcpy(out + n - 4, &last, 4);
      return out + n;
    }
  }
  for (; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    *out++ = b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
  }
  return out;
}

}  // namespace files
