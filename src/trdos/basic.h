// Reading ZX Spectrum BASIC programs as they lie in memory and on tape.
//
// A program is a run of lines, each:
//   0  2  line number, big-endian (the one word in the Spectrum that is)
//   2  2  length of the text that follows, little-endian, the 0x0D included
//   4  n  the text: characters, keyword tokens (0xA5..0xFF), and behind every
//         number written out in digits its hidden form, 0x0E and 5 bytes
//         (the value the ROM uses when the line runs; the digits are only
//         shown); the text ends with 0x0D.
// A line number above 16383 ends the program (the variables follow it).
// Inside the text a few control codes carry operands: 0x10..0x15 (INK,
// PAPER, FLASH, BRIGHT, INVERSE, OVER) one byte, 0x16 and 0x17 (AT, TAB) two.
//
// Nothing here trusts the bytes: a line whose length runs past the program
// ends the reading there, and every step stays inside the span it was given.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tape/formats.h"

namespace trdos::basic {

// The tokens this program looks at by name.
enum Token : std::uint8_t {
  kScreen = 0xAA,  // SCREEN$
  kCode = 0xAF,
  kVal = 0xB0,
  kUsr = 0xC0,
  kThen = 0xCB,
  kFormat = 0xD0,
  kMove = 0xD1,
  kErase = 0xD2,
  kMerge = 0xD5,
  kData = 0xE4,
  kNew = 0xE6,
  kRem = 0xEA,
  kLoad = 0xEF,
  kRun = 0xF7,
  kSave = 0xF8,
  kRandomize = 0xF9,
  kCopy = 0xFF,
};

inline constexpr std::uint8_t kNumberMark = 0x0E;
inline constexpr std::uint8_t kLineEnd = 0x0D;
inline constexpr std::uint16_t kLastLine = 16383;

// The keyword a token stands for, as the Spectrum spells it ("RANDOMIZE",
// "GO TO", "SCREEN$", "OPEN #"); empty for a byte that is no token.
std::string_view keyword(std::uint8_t byte);

// One line of a program. Offsets count from the program's first byte.
struct Line {
  std::uint16_t number = 0;
  std::size_t start = 0;  // the line number's first byte
  std::size_t text = 0;   // the text's first byte (start + 4)
  std::size_t end = 0;    // one past the 0x0D (text + the length word)
};

// The lines of `program`, in order, up to its end, a line number above
// kLastLine, or a line whose length word runs past the end (that line and
// what follows are left out): `each(line)` for each of them.
template <class Each>
void each_line(std::span<const std::uint8_t> program, Each&& each) {
  std::size_t at = 0;
  while (at + 4 <= program.size()) {
    // The line number is the one word BASIC keeps high byte first.
    const auto number = static_cast<std::uint16_t>(program[at] << 8 | program[at + 1]);
    if (number > kLastLine) break;
    const std::size_t length = tape::le16(program, at + 2);
    if (length > program.size() - at - 4) break;
    each(Line{number, at, at + 4, at + 4 + length});
    at += 4 + length;
  }
}
// The same lines, kept.
std::vector<Line> read_lines(std::span<const std::uint8_t> program);

// Where the element of a line's text that starts at `at` ends: one byte, or
// a hidden number (0x0E and its 5 bytes), or a control code with its
// operands; never past text.size().
inline std::size_t next(std::span<const std::uint8_t> text, std::size_t at) {
  std::size_t step = 1;
  const std::uint8_t b = text[at];
  if (b == kNumberMark) {
    step = 6;
  } else if (b >= 0x10 && b <= 0x15) {
    step = 2;
  } else if (b == 0x16 || b == 0x17) {
    step = 3;
  }
  return std::min(text.size(), at + step);
}

// The hidden form of a number, as the ROM stores it: a whole number from
// -65535 to 65535 in the small-integer form (0, sign byte, low, high, 0),
// anything else as a floating-point number (exponent + 128, then four
// mantissa bytes with the sign in the top bit). 0 is all zero.
std::array<std::uint8_t, 5> number_form(double value);

// The value of a hidden form, either kind.
double number_value(std::span<const std::uint8_t, 5> form);

// The value of a number written out ("15619", "1.5", "2E3"), or nullopt.
std::optional<double> parse_number(std::string_view digits);

// `text` (a part of a line's text) as the Spectrum lists it: keywords spelt
// out with their blanks, hidden numbers and control codes left out. What is
// not plain ASCII is written as the listing tools write it: block graphics
// as "\" and two characters ("\:'"), UDGs as "\a".."\u", a backslash as
// "\\", the copyright sign as "(c)". A keyword opens with a blank unless the
// text so far is empty or ends in one.
std::string listing(std::span<const std::uint8_t> text);

// The tokens a command word can be written as in plain letters, for reading
// text that was typed letter by letter (inside a REM): the longest keyword
// that `text` opens with, in any case, that does not run on into a letter;
// the token and how many characters it took.
struct Spelled {
  std::uint8_t token = 0;
  std::size_t length = 0;
};
std::optional<Spelled> spelled_keyword(std::string_view text);

}  // namespace trdos::basic
