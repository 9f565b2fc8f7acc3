#include "files/printable.h"

#include <algorithm>

namespace files {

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

std::string printable(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    std::size_t len = utf8_sequence(utf8, i, cp);
    if (len == 0 || is_control(cp)) {
      out += '?';
      i += std::max<std::size_t>(len, 1);
    } else {
      out.append(utf8.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string printable_name(std::span<const std::uint8_t> bytes) {
  std::string out(bytes.size(), '?');
  printable_name_to(bytes, out.data());
  return out;
}

}  // namespace files
