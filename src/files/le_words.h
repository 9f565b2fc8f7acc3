// Little-endian words, read from bytes and put into them: the one home every
// word a file of ours holds goes through (the tape records, the TZX blocks,
// the TR-DOS headers and disk images, the journal), low byte first whatever
// the host. `at` must leave room for the whole word.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

namespace files {

// A word of `width` bytes (0 to 8): the fields whose width a table gives.
constexpr std::uint64_t le_number(std::span<const std::uint8_t> bytes, std::size_t at,
                                  std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{bytes[at + i]} << (8 * i);
  return v;
}

template <std::unsigned_integral Word>
constexpr Word le_word(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<Word>(le_number(bytes, at, sizeof(Word)));
}

template <std::unsigned_integral Word>
constexpr void put_le_word(std::span<std::uint8_t> bytes, std::size_t at, Word v) {
  for (std::size_t i = 0; i < sizeof(Word); ++i)
    bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return le_word<std::uint16_t>(bytes, at);
}
// Three bytes, as the TZX block lengths are stored.
constexpr std::uint32_t le24(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(le_number(bytes, at, 3));
}
constexpr std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return le_word<std::uint32_t>(bytes, at);
}
constexpr std::uint64_t le64(std::span<const std::uint8_t> bytes, std::size_t at) {
  return le_word<std::uint64_t>(bytes, at);
}
constexpr void put_le16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t v) {
  put_le_word(bytes, at, v);
}
constexpr void put_le32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t v) {
  put_le_word(bytes, at, v);
}
constexpr void put_le64(std::span<std::uint8_t> bytes, std::size_t at, std::uint64_t v) {
  put_le_word(bytes, at, v);
}

// Appends a word to bytes being built, low byte first.
template <std::unsigned_integral Word, typename Bytes>
void push_le_word(Bytes& bytes, Word v) {
  for (std::size_t i = 0; i < sizeof(Word); ++i)
    bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
template <typename Bytes>
void push_le16(Bytes& bytes, std::uint16_t v) {
  push_le_word(bytes, v);
}

static_assert(le16(std::array<std::uint8_t, 2>{0x34, 0x12}, 0) == 0x1234);
static_assert(le24(std::array<std::uint8_t, 4>{0x56, 0x34, 0x12, 0xFF}, 0) == 0x123456);
static_assert(le64(std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 0x80}, 0) ==
              0x8007060504030201);
static_assert(le_number(std::array<std::uint8_t, 3>{0x01, 0x02, 0x03}, 1, 2) == 0x0302);

}  // namespace files
