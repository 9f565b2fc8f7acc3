#include "console/keys.h"

#include <algorithm>
#include <iterator>

namespace console::keys {

namespace {

constexpr Deliveries chr(Key k) {
  return Deliveries::character(k);
}
constexpr Deliveries ext(std::uint8_t scan) {
  return Deliveries::extended(scan);
}
constexpr Deliveries kNothing{};

// The PC codes of each named key, by modifier. Shift leaves the arrows and the
// editing keys as they are, as the PC does; the blanks are combinations the
// PC keyboard has no code for.
struct NamedRow {
  Named key;
  Deliveries plain, shift, ctrl, alt;
};

constexpr NamedRow kNamedRows[] = {
    {Named::Up, ext(0x48), ext(0x48), ext(0x8D), ext(0x98)},
    {Named::Down, ext(0x50), ext(0x50), ext(0x91), ext(0xA0)},
    {Named::Left, ext(0x4B), ext(0x4B), ext(0x73), ext(0x9B)},
    {Named::Right, ext(0x4D), ext(0x4D), ext(0x74), ext(0x9D)},
    {Named::Home, ext(0x47), ext(0x47), ext(0x77), ext(0x97)},
    {Named::End, ext(0x4F), ext(0x4F), ext(0x75), ext(0x9F)},
    {Named::PgUp, ext(0x49), ext(0x49), ext(0x84), ext(0x99)},
    {Named::PgDn, ext(0x51), ext(0x51), ext(0x76), ext(0xA1)},
    {Named::Ins, ext(0x52), ext(0x52), ext(0x92), ext(0xA2)},
    {Named::Del, ext(0x53), ext(0x53), ext(0x93), ext(0xA3)},
    {Named::F1, ext(0x3B), ext(0x54), ext(0x5E), ext(0x68)},
    {Named::F2, ext(0x3C), ext(0x55), ext(0x5F), ext(0x69)},
    {Named::F3, ext(0x3D), ext(0x56), ext(0x60), ext(0x6A)},
    {Named::F4, ext(0x3E), ext(0x57), ext(0x61), ext(0x6B)},
    {Named::F5, ext(0x3F), ext(0x58), ext(0x62), ext(0x6C)},
    {Named::F6, ext(0x40), ext(0x59), ext(0x63), ext(0x6D)},
    {Named::F7, ext(0x41), ext(0x5A), ext(0x64), ext(0x6E)},
    {Named::F8, ext(0x42), ext(0x5B), ext(0x65), ext(0x6F)},
    {Named::F9, ext(0x43), ext(0x5C), ext(0x66), ext(0x70)},
    {Named::F10, ext(0x44), ext(0x5D), ext(0x67), ext(0x71)},
    {Named::F11, ext(0x85), ext(0x87), ext(0x89), ext(0x8B)},
    {Named::F12, ext(0x86), ext(0x88), ext(0x8A), ext(0x8C)},
    {Named::Enter, chr(13), chr(13), chr(10), ext(0x1C)},
    {Named::Backspace, chr(8), chr(8), chr(127), ext(0x0E)},
    {Named::Tab, chr(9), ext(0x0F), ext(0x94), ext(0xA5)},
};

// Alt with a character: the PC's code for Alt and that key. A shifted
// character (US layout) gives the code of its key, as Alt+Shift does on the PC.
struct AltRow {
  char32_t ch;
  std::uint8_t scan;
};

// clang-format off
constexpr AltRow kAltRows[] = {
    // letters, by keyboard row
    {U'q', 0x10}, {U'w', 0x11}, {U'e', 0x12}, {U'r', 0x13}, {U't', 0x14},
    {U'y', 0x15}, {U'u', 0x16}, {U'i', 0x17}, {U'o', 0x18}, {U'p', 0x19},
    {U'a', 0x1E}, {U's', 0x1F}, {U'd', 0x20}, {U'f', 0x21}, {U'g', 0x22},
    {U'h', 0x23}, {U'j', 0x24}, {U'k', 0x25}, {U'l', 0x26},
    {U'z', 0x2C}, {U'x', 0x2D}, {U'c', 0x2E}, {U'v', 0x2F}, {U'b', 0x30},
    {U'n', 0x31}, {U'm', 0x32},
    // the digit row: the PC gives Alt+1..Alt+0, Alt+- and Alt+= codes of their own
    {U'1', 0x78}, {U'2', 0x79}, {U'3', 0x7A}, {U'4', 0x7B}, {U'5', 0x7C},
    {U'6', 0x7D}, {U'7', 0x7E}, {U'8', 0x7F}, {U'9', 0x80}, {U'0', 0x81},
    {U'-', 0x82}, {U'=', 0x83},
    {U'!', 0x78}, {U'@', 0x79}, {U'#', 0x7A}, {U'$', 0x7B}, {U'%', 0x7C},
    {U'^', 0x7D}, {U'&', 0x7E}, {U'*', 0x7F}, {U'(', 0x80}, {U')', 0x81},
    {U'_', 0x82}, {U'+', 0x83},
    // punctuation
    {U'[', 0x1A}, {U']', 0x1B}, {U';', 0x27}, {U'\'', 0x28}, {U'`', 0x29},
    {U'\\', 0x2B}, {U',', 0x33}, {U'.', 0x34}, {U'/', 0x35},
    {U'{', 0x1A}, {U'}', 0x1B}, {U':', 0x27}, {U'"', 0x28}, {U'~', 0x29},
    {U'|', 0x2B}, {U'<', 0x33}, {U'>', 0x34}, {U'?', 0x35},
    // keys that send a control character
    {27, 0x01},    // Esc
    {8, 0x0E},     // Backspace, either code
    {0x7F, 0x0E},
    {9, 0xA5},     // Tab
    {13, 0x1C},    // Enter
};
// clang-format on

constexpr char32_t to_lower_ascii(char32_t ch) {
  return (ch >= U'A' && ch <= U'Z') ? ch - U'A' + U'a' : ch;
}

}  // namespace

Deliveries translate_char(char32_t ch, bool alt) {
  if (alt) {
    if (ch == U' ') return chr(U' ');  // the PC gives Alt+Space as a plain blank
    char32_t key = to_lower_ascii(ch);
    const AltRow* row = std::find_if(std::begin(kAltRows), std::end(kAltRows),
                                     [key](const AltRow& r) { return r.ch == key; });
    return row == std::end(kAltRows) ? kNothing : ext(row->scan);
  }
  switch (ch) {
    case 0:
      return ext(0x03);  // Ctrl-@ (Ctrl-2, Ctrl-Space)
    case 0x7F:
      return chr(8);  // the erase key, whichever code the terminal sends
    default:
      return chr(ch);
  }
}

Deliveries translate_named(Named key, Modifier mod) {
  const NamedRow* row = std::find_if(std::begin(kNamedRows), std::end(kNamedRows),
                                     [key](const NamedRow& r) { return r.key == key; });
  if (row == std::end(kNamedRows)) return kNothing;
  switch (mod) {
    case Modifier::None:
      return row->plain;
    case Modifier::Shift:
      return row->shift;
    case Modifier::Ctrl:
      return row->ctrl;
    case Modifier::Alt:
      return row->alt;
  }
  return kNothing;
}

}  // namespace console::keys
