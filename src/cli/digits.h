// Decimal digits written straight into a buffer, two at a time, for the
// commands whose output is a number on every line (list, info).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cli {

// The decimal digits of `v`, ending at `end`, two at a time; returns where
// they start. (Numbers that fit 32 bits are best worked in 32 bits: a
// division of 64 is the slower.) In line: it is a few instructions a
// number, on every line.
template <class Unsigned>
[[gnu::always_inline]] inline char* digits_before(char* end, Unsigned v) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  while (v >= 100) {
    const auto pair = static_cast<std::size_t>(v % 100) * 2;
    v /= 100;
    end -= 2;
    std::memcpy(end, kPairs + pair, 2);
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kPairs + static_cast<std::size_t>(v) * 2, 2);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

// The decimal digits of `v` from `to` on, their count told by a few
// comparisons (the numbers on these lines are mostly short); returns where
// they end.
[[gnu::always_inline]] inline char* digits_at(char* to, std::uint32_t v) {
  const std::size_t n = v < 10           ? 1
                        : v < 100        ? 2
                        : v < 1000       ? 3
                        : v < 10000      ? 4
                        : v < 100000     ? 5
                        : v < 1000000    ? 6
                        : v < 10000000   ? 7
                        : v < 100000000  ? 8
                        : v < 1000000000 ? 9
                                         : 10;
  digits_before(to + n, v);
  return to + n;
}

}  // namespace cli
