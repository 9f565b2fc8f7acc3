// Character widths follow the locale (wcwidth), and a test runs in the "C"
// locale, where no character is wide. A test that needs wide characters holds
// one of these: the C.UTF-8 locale for character types until it ends.
#pragma once

#include <clocale>
#include <stdexcept>
#include <string>

namespace console::testing {

class Utf8Locale {
 public:
  Utf8Locale() : saved_(std::setlocale(LC_CTYPE, nullptr)) {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
      throw std::runtime_error("the C.UTF-8 locale is missing");
  }
  ~Utf8Locale() { std::setlocale(LC_CTYPE, saved_.c_str()); }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  std::string saved_;
};

}  // namespace console::testing
