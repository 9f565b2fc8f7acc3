#include "files/printable.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace files {

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// General category Cf (Unicode 15), and U+2028..U+2029 (Zl, Zp); in order.
constexpr Range kFormat[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// Calls put(i, len, ok, cp) for each character of the text at text[i, i + len);
// ok is false for an unsafe one and for a byte that does not start a
// well-formed sequence (len 1).
template <typename Put>
void for_each_char(std::string_view text, Put put) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    const std::size_t len = utf8_sequence(text, i, cp);
    put(i, std::max<std::size_t>(len, 1), len != 0 && !is_unsafe(cp), cp);
    i += std::max<std::size_t>(len, 1);
  }
}

// Text that is printable ASCII throughout, and so shown as it is: a word at
// a time, the last overlapping the one before.
bool all_printable_ascii(std::string_view text) {
  const auto word_at = [&](std::size_t at) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + at, sizeof w);
    return w;
  };
  if (text.size() < 8) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  }
  for (std::size_t i = 0; i + 8 < text.size(); i += 8) {
    if (!printable_ascii_word(word_at(i))) return false;
  }
  return printable_ascii_word(word_at(text.size() - 8));
}

}  // namespace

std::size_t utf8_sequence(std::string_view text, std::size_t i, char32_t& cp) {
  auto b = static_cast<unsigned char>(text[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  cp = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
  bool valid = len > 0 && i + static_cast<std::size_t>(len) <= text.size();
  for (int k = 1; valid && k < len; ++k) {
    auto cont = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    if ((cont & 0xC0) != 0x80) valid = false;
    cp = (cp << 6) | (cont & 0x3Fu);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  static constexpr char32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
  if (valid && (cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
    valid = false;
  }
  return valid ? static_cast<std::size_t>(len) : 0;
}

bool is_unsafe(char32_t ch) {
  if (is_control(ch)) return true;
  if (ch < kFormat[0].first) return false;
  const Range* r = std::upper_bound(std::begin(kFormat), std::end(kFormat), ch,
                                    [](char32_t c, const Range& range) { return c < range.first; });
  return r != std::begin(kFormat) && ch <= std::prev(r)->last;
}

std::u32string printable_chars(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for_each_char(utf8,
                [&](std::size_t, std::size_t, bool ok, char32_t cp) { out += ok ? cp : U'?'; });
  return out;
}

std::string printable(std::string_view utf8) {
  std::string out;
  append_printable(out, utf8);
  return out;
}

void append_printable(std::string& out, std::string_view utf8) {
  // Most text is printable ASCII, which stays as it is.
  if (all_printable_ascii(utf8)) {
    out += utf8;
    return;
  }
  out.reserve(out.size() + utf8.size());
  for_each_char(utf8, [&](std::size_t i, std::size_t len, bool ok, char32_t) {
    if (ok) {
      out.append(utf8.substr(i, len));
    } else {
      out += '?';
    }
  });
}

std::string printable_name(std::span<const std::uint8_t> bytes) {
  std::string out(bytes.size(), '?');
  printable_name_to(bytes, out.data());
  return out;
}

}  // namespace files
