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

// The PC codes of each named key without a modifier.
struct NamedRow {
  Named key;
  Deliveries plain;
};

constexpr NamedRow kNamedRows[] = {
    {Named::Up, ext(0x48)},    {Named::Down, ext(0x50)}, {Named::Left, ext(0x4B)},
    {Named::Right, ext(0x4D)}, {Named::Home, ext(0x47)}, {Named::End, ext(0x4F)},
    {Named::PgUp, ext(0x49)},  {Named::PgDn, ext(0x51)}, {Named::Ins, ext(0x52)},
    {Named::Del, ext(0x53)},   {Named::F1, ext(0x3B)},   {Named::F2, ext(0x3C)},
    {Named::F3, ext(0x3D)},    {Named::F4, ext(0x3E)},   {Named::F5, ext(0x3F)},
    {Named::F6, ext(0x40)},    {Named::F7, ext(0x41)},   {Named::F8, ext(0x42)},
    {Named::F9, ext(0x43)},    {Named::F10, ext(0x44)},  {Named::F11, ext(0x85)},
    {Named::F12, ext(0x86)},   {Named::Enter, chr(13)},  {Named::Backspace, chr(8)},
    {Named::Tab, chr(9)},
};

// The keys that keep a meaning with a modifier, and their PC codes; every
// other named key gives nothing with one.
struct ModifiedRow {
  Named key;
  Deliveries shift, ctrl, alt;
};

constexpr ModifiedRow kModifiedRows[] = {
    {Named::Enter, chr(13), chr(10), ext(0x1C)},
    {Named::Backspace, chr(8), chr(127), ext(0x0E)},
    {Named::Tab, ext(0x0F), ext(0x94), ext(0xA5)},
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
  if (mod == Modifier::None) {
    const NamedRow* row = std::find_if(std::begin(kNamedRows), std::end(kNamedRows),
                                       [key](const NamedRow& r) { return r.key == key; });
    return row == std::end(kNamedRows) ? kNothing : row->plain;
  }
  const ModifiedRow* row = std::find_if(std::begin(kModifiedRows), std::end(kModifiedRows),
                                        [key](const ModifiedRow& r) { return r.key == key; });
  if (row == std::end(kModifiedRows)) return kNothing;
  switch (mod) {
    case Modifier::Shift:
      return row->shift;
    case Modifier::Ctrl:
      return row->ctrl;
    case Modifier::Alt:
      return row->alt;
    case Modifier::None:
      break;
  }
  return kNothing;
}

UnlistedSequence::Step UnlistedSequence::feed(char32_t ch) {
  const bool middle = ch >= 0x20 && ch <= 0x3F;  // a parameter or intermediate byte
  const bool ends = ch >= 0x40 && ch <= 0x7E;
  if (linux_function_key_ ? !ends : !middle && !ends) return Step::Outside;
  const bool first = fed_++ == 0;
  if (linux_function_key_ || ends) {
    if (!(csi_ && first && ch == U'[')) return Step::Ended;
    linux_function_key_ = true;
  }
  return Step::More;
}

}  // namespace console::keys
