// Key translation: from what a terminal reports to the keys the program
// reads, delivered as the PC keyboard delivers them (see console.h).
//
// A terminal reports a character (UTF-8 already decoded), or a named key that
// the terminal library recognised (an arrow, a function key, ...), possibly
// with a modifier. Alt arrives as Esc followed at once by the key; the
// backend passes that on as `alt`. An escape sequence that the library does
// not know is read whole by UnlistedSequence and gives no key. Everything here
// is pure: no terminal. A translation gives zero, one or two deliveries; a key
// the PC has no code for gives none.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/console.h"

namespace console::keys {

// The keys without a character of their own that terminals name. Enter,
// Backspace and Tab appear here only as the terminal library names them (the
// keypad Enter, a terminal whose erase key is recognised as such, Shift-Tab);
// as plain characters they go through translate_char.
// clang-format off
enum class Named : std::uint8_t {
  Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Enter, Backspace, Tab,
};
// clang-format on

enum class Modifier : std::uint8_t { None, Shift, Ctrl, Alt };

// Up to two deliveries, in order.
class Deliveries {
 public:
  constexpr Deliveries() = default;
  static constexpr Deliveries character(Key k) { return Deliveries(k); }
  // 0, then the scan code.
  static constexpr Deliveries extended(std::uint8_t scan) { return Deliveries(0, scan); }

  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr Key operator[](std::size_t i) const { return keys_[i]; }
  constexpr const Key* begin() const { return keys_.data(); }
  constexpr const Key* end() const { return keys_.data() + size_; }
  constexpr bool operator==(const Deliveries&) const = default;

 private:
  constexpr explicit Deliveries(Key k) : keys_{k, 0}, size_(1) {}
  constexpr Deliveries(Key k0, Key k1) : keys_{k0, k1}, size_(2) {}
  std::array<Key, 2> keys_{};
  std::size_t size_ = 0;
};

// A character as the terminal sent it; `alt` when it followed an Esc at once.
// The erase key arrives as 0x7F or 0x08 and is delivered as 8; Ctrl-@ (NUL)
// is the PC's extended 0x03. Alt+letter, digit or punctuation gives 0 and the
// PC's code for it (Alt+N 0x31, Alt+1 0x78, ...); Alt with a character the PC
// keyboard has no Alt code for gives nothing.
Deliveries translate_char(char32_t ch, bool alt = false);

// A named key with its modifier (Alt also when the key followed an Esc at once).
// Shift, Ctrl or Alt with an arrow, Home, End, PgUp, PgDn, Ins, Del or F1 to
// F12 gives nothing: such keys are strays here (a paste, a window manager's
// shortcut), and their PC codes would read as a menu key or an answer.
Deliveries translate_named(Named key, Modifier mod = Modifier::None);

// The rest of an escape sequence that the terminal sent and the terminal
// library did not recognise, after its Esc and its introducer: "[" (CSI) or
// "O" (SS3). The bytes up to and including the final one belong to it:
// parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, then one final
// byte 0x40-0x7E; the Linux console's "[[" and one letter (its F1 to F5) as
// well. The sequence is swallowed whole; its bytes never act as keys.
class UnlistedSequence {
 public:
  enum class Step : std::uint8_t {
    More,     // the byte belongs to the sequence, which goes on
    Ended,    // the byte was the sequence's last
    Outside,  // the byte is not part of it: the sequence ended before it
  };

  // Whether `ch`, after an Esc, opens a sequence ("[" or "O").
  static constexpr bool introduces(char32_t ch) { return ch == U'[' || ch == U'O'; }

  explicit UnlistedSequence(char32_t introducer) : csi_(introducer == U'[') {}

  // Where the byte after those fed so far stands.
  Step feed(char32_t ch);
  // Nothing after the introducer yet: an Esc and "[" (or "O") alone are
  // Alt+[ (or Alt+O), not a sequence.
  bool empty() const { return fed_ == 0; }

 private:
  bool csi_;
  std::size_t fed_ = 0;
  bool linux_function_key_ = false;  // "[[" so far: one letter follows
};

}  // namespace console::keys
