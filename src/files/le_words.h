// Little-endian words of any width, read from bytes and put into them: the one
// pair every word a file of ours holds goes through. `at` must leave room for
// the whole word.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

namespace files {

template <std::unsigned_integral Word>
constexpr Word le_word(std::span<const std::uint8_t> bytes, std::size_t at) {
  Word v = 0;
  for (std::size_t i = 0; i < sizeof(Word); ++i)
    v |= static_cast<Word>(Word{bytes[at + i]} << (8 * i));
  return v;
}

template <std::unsigned_integral Word>
constexpr void put_le_word(std::span<std::uint8_t> bytes, std::size_t at, Word v) {
  for (std::size_t i = 0; i < sizeof(Word); ++i)
    bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return le_word<std::uint32_t>(bytes, at);
}
constexpr std::uint64_t le64(std::span<const std::uint8_t> bytes, std::size_t at) {
  return le_word<std::uint64_t>(bytes, at);
}
constexpr void put_le32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t v) {
  put_le_word(bytes, at, v);
}
constexpr void put_le64(std::span<std::uint8_t> bytes, std::size_t at, std::uint64_t v) {
  put_le_word(bytes, at, v);
}

static_assert(le_word<std::uint16_t>(std::array<std::uint8_t, 2>{0x34, 0x12}, 0) == 0x1234);
static_assert(le64(std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 0x80}, 0) ==
              0x8007060504030201);

}  // namespace files
