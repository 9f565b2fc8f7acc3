#include "trdos/basic.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "tape/formats.h"

namespace trdos::basic {

namespace {

constexpr std::uint8_t kFirstToken = 0xA5;

// The fraction bits of a double, below its 11 exponent bits (biased by 1023).
constexpr int kFraction = 52;

// Tokens 0xA5..0xFF in order, as the Spectrum spells them.
constexpr std::array<std::string_view, 91> kKeywords = {
    "RND",     "INKEY$", "PI",     "FN",       "POINT",     "SCREEN$", "ATTR",   "AT",
    "TAB",     "VAL$",   "CODE",   "VAL",      "LEN",       "SIN",     "COS",    "TAN",
    "ASN",     "ACS",    "ATN",    "LN",       "EXP",       "INT",     "SQR",    "SGN",
    "ABS",     "PEEK",   "IN",     "USR",      "STR$",      "CHR$",    "NOT",    "BIN",
    "OR",      "AND",    "<=",     ">=",       "<>",        "LINE",    "THEN",   "TO",
    "STEP",    "DEF FN", "CAT",    "FORMAT",   "MOVE",      "ERASE",   "OPEN #", "CLOSE #",
    "MERGE",   "VERIFY", "BEEP",   "CIRCLE",   "INK",       "PAPER",   "FLASH",  "BRIGHT",
    "INVERSE", "OVER",   "OUT",    "LPRINT",   "LLIST",     "STOP",    "READ",   "DATA",
    "RESTORE", "NEW",    "BORDER", "CONTINUE", "DIM",       "REM",     "FOR",    "GO TO",
    "GO SUB",  "INPUT",  "LOAD",   "LIST",     "LET",       "PAUSE",   "NEXT",   "POKE",
    "PRINT",   "PLOT",   "RUN",    "SAVE",     "RANDOMIZE", "IF",      "CLS",    "DRAW",
    "CLEAR",   "RETURN", "COPY",
};
static_assert(kFirstToken + kKeywords.size() == 0x100);
static_assert(std::all_of(kKeywords.begin(), kKeywords.end(),
                          [](std::string_view k) { return k.size() >= 2; }));

// The function tokens (0xA5..0xC4) follow what stands before them without a
// blank; the rest open with one. Comparisons and the stream keywords, and
// the three functions that take no argument, close without one.
bool opens_with_blank(std::uint8_t token) {
  return token >= 0xC5 && !(token >= 0xC7 && token <= 0xC9);
}
bool closes_with_blank(std::uint8_t token) {
  switch (token) {
    case 0xA5:  // RND
    case 0xA6:  // INKEY$
    case 0xA7:  // PI
    case 0xC7:  // <=
    case 0xC8:  // >=
    case 0xC9:  // <>
    case 0xD3:  // OPEN #
    case 0xD4:  // CLOSE #
      return false;
    default:
      return true;
  }
}

// The two-character names of the block graphics 0x80..0x8F, the left half
// then the right: " " empty, "'" its top quarter lit, "." its bottom, ":" both.
constexpr std::array<std::string_view, 16> kBlocks = {
    "  ", " '", "' ", "''", " .", " :", "'.", "':", ". ", ".'", ": ", ":'", "..", ".:", ":.", "::",
};

}  // namespace

std::string_view keyword(std::uint8_t byte) {
  if (byte < kFirstToken) return {};
  return kKeywords[byte - kFirstToken];
}

std::vector<Line> read_lines(std::span<const std::uint8_t> program) {
  std::size_t count = 0;
  each_line(program, [&](const Line&) { ++count; });
  std::vector<Line> lines;
  lines.reserve(count);
  each_line(program, [&](const Line& line) { lines.push_back(line); });
  return lines;
}

std::array<std::uint8_t, 5> number_form(double value) {
  std::array<std::uint8_t, 5> form{};
  if (value == std::floor(value) && std::fabs(value) <= 65535) {
    const auto whole = static_cast<long>(value);
    const auto stored = static_cast<unsigned>(whole < 0 ? whole + 65536 : whole);
    form[1] = whole < 0 ? 0xFF : 0x00;
    tape::put_le16(form, 2, static_cast<std::uint16_t>(stored));
    return form;
  }
  // |value| = m * 2^exponent with 0.5 <= m < 1, read off the double's bits;
  // m to 32 bits, the half rounded up. (A form too small or too large for
  // the ROM, and a value that is no number, are 0.)
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const auto biased = static_cast<int>(bits >> kFraction & 0x7FF);
  if (biased == 0 || biased == 0x7FF) return form;
  int exponent = biased - 1022;
  const std::uint64_t significand =
      (bits & ((std::uint64_t{1} << kFraction) - 1)) | std::uint64_t{1} << kFraction;  // m * 2^53
  std::uint64_t mantissa = (significand + (std::uint64_t{1} << 20)) >> 21;
  if (mantissa >> 32) {  // rounded up to 1.0
    mantissa >>= 1;
    ++exponent;
  }
  if (exponent + 128 <= 0 || exponent + 128 > 255) return form;  // out of range: 0
  form[0] = static_cast<std::uint8_t>(exponent + 128);
  for (std::size_t i = 0; i < 4; ++i)
    form[1 + i] = static_cast<std::uint8_t>(mantissa >> (24 - 8 * i));
  form[1] = static_cast<std::uint8_t>((form[1] & 0x7F) | (value < 0 ? 0x80 : 0x00));
  return form;
}

double number_value(std::span<const std::uint8_t, 5> form) {
  if (form[0] == 0) {
    const unsigned stored = tape::le16(form, 2);
    return form[1] == 0xFF ? static_cast<double>(stored) - 65536 : stored;
  }
  const std::uint32_t mantissa = static_cast<std::uint32_t>((form[1] | 0x80) << 24) |
                                 static_cast<std::uint32_t>(form[2] << 16) |
                                 static_cast<std::uint32_t>(form[3] << 8) | form[4];
  // mantissa * 2^(exponent - 128 - 32), exactly: the power of two is a
  // double of its own (its exponent field is all it has).
  const int power = form[0] - 128 - 32;
  const double scale = std::bit_cast<double>(static_cast<std::uint64_t>(power + 1023) << kFraction);
  const double magnitude = static_cast<double>(mantissa) * scale;
  return (form[1] & 0x80) ? -magnitude : magnitude;
}

std::optional<double> parse_number(std::string_view digits) {
  if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '.'))
    return std::nullopt;
  // Whole numbers, the most there are, exactly and at once.
  if (digits.size() <= 15 &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint64_t whole = 0;
    for (const char c : digits) whole = whole * 10 + static_cast<unsigned>(c - '0');
    return static_cast<double>(whole);
  }
  // Digits with a point and an exponent: "1.5", ".5", "2E3", "1e-2". Only
  // that form is read, and in the C locale's spelling whatever the
  // program's locale is. (Not std::from_chars: for doubles it brings in the
  // maths library, one more shared library loaded on every start.)
  std::size_t i = 0, mantissa_digits = 0;
  const auto digit_run = [&] {
    const std::size_t from = i;
    while (i < digits.size() && digits[i] >= '0' && digits[i] <= '9') ++i;
    return i - from;
  };
  mantissa_digits += digit_run();
  if (i < digits.size() && digits[i] == '.') {
    ++i;
    mantissa_digits += digit_run();
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < digits.size() && (digits[i] == 'e' || digits[i] == 'E')) {
    ++i;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) ++i;
    if (digit_run() == 0) return std::nullopt;
  }
  if (i != digits.size()) return std::nullopt;
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  if (c_locale == locale_t{}) return std::nullopt;
  const std::string text(digits);
  errno = 0;
  const double v = ::strtod_l(text.c_str(), nullptr, c_locale);
  if (errno == ERANGE) return std::nullopt;
  return v;
}

std::string listing(std::span<const std::uint8_t> text) {
  std::string out;
  out.reserve(2 * text.size());  // keywords spelt out take more than their byte
  // Printable ASCII but the backslash lists as it is: a run of it is one append.
  const auto plain = [](std::uint8_t b) { return b >= 0x20 && b < 0x7F && b != '\\'; };
  for (std::size_t i = 0; i < text.size(); i = next(text, i)) {
    const std::uint8_t b = text[i];
    if (plain(b)) {
      std::size_t end = i + 1;
      while (end < text.size() && plain(text[end])) ++end;
      out.append(reinterpret_cast<const char*>(text.data()) + i, end - i);
      i = end - 1;  // next() steps over the last, a plain character
    } else if (b >= kFirstToken) {
      if (opens_with_blank(b) && !out.empty() && out.back() != ' ') out += ' ';
      out += keyword(b);
      if (closes_with_blank(b)) out += ' ';
    } else if (b >= 0x90) {
      out += '\\';
      out += static_cast<char>('a' + (b - 0x90));
    } else if (b >= 0x80) {
      out += '\\';
      out += kBlocks[b - 0x80];
    } else if (b == '\\') {
      out += "\\\\";
    } else if (b == 0x7F) {
      out += "(c)";
    }
  }
  return out;
}

std::optional<Spelled> spelled_keyword(std::string_view text) {
  // Letters in either case, and nothing else changed (as the ROM compares).
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // The keywords that open with each letter (none opens with a blank; the
  // most that share one is 13, for C).
  struct Bucket {
    std::array<std::uint8_t, 16> index{};
    std::array<char, 16> second{};  // each word's second character
    std::size_t count = 0;
  };
  static constexpr auto kByLetter = [] {
    std::array<Bucket, 26> by{};
    for (std::size_t k = 0; k < kKeywords.size(); ++k) {
      const char c = kKeywords[k][0];
      if (c < 'A' || c > 'Z') continue;  // "<=", ">=", "<>"
      Bucket& b = by[static_cast<std::size_t>(c - 'A')];
      b.second[b.count] = kKeywords[k][1];
      b.index[b.count++] = static_cast<std::uint8_t>(k);
    }
    return by;
  }();
  std::optional<Spelled> best;
  if (text.empty() || !letter(text[0])) return best;
  const Bucket& bucket = kByLetter[static_cast<std::size_t>(upper(text[0]) - 'A')];
  const char second = text.size() > 1 ? upper(text[1]) : '\0';
  for (std::size_t n = 0; n < bucket.count; ++n) {
    // Most words part at their second character (every keyword has one).
    if (bucket.second[n] != second && bucket.second[n] != ' ') continue;
    const std::string_view word = kKeywords[bucket.index[n]];
    std::size_t t = 0;
    bool matched = true;
    for (std::size_t w = 0; w < word.size() && matched; ++w) {
      if (word[w] == ' ') {  // a blank inside a keyword may be left out or doubled
        while (t < text.size() && text[t] == ' ') ++t;
        continue;
      }
      matched = t < text.size() && upper(text[t]) == word[w];
      ++t;
    }
    if (!matched) continue;
    // A word that ends in a letter does not run on into one.
    if (letter(word.back()) && t < text.size() && letter(text[t])) continue;
    if (!best || t > best->length) {
      best = Spelled{static_cast<std::uint8_t>(kFirstToken + bucket.index[n]), t};
    }
  }
  return best;
}

}  // namespace trdos::basic
