// The two records: the TR-DOS header checksum and the tape header mapping,
// against hand-written bytes.
#include "tape/formats.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "support/tape_test_support.h"
#include "trdos/beta.h"
#include "trdos/tape_header.h"

namespace {

using tape::TAPEHEADER;
using tape_test::Bytes;
using trdos::BETAHEADER;

BETAHEADER beta_of(const Bytes& b) {
  return tape::from_bytes<BETAHEADER>(std::span<const std::uint8_t, 17>(b.data(), 17));
}

TEST(BetaChecksum, AllZeroHeaderSumsTo105) {
  std::array<std::uint8_t, 15> zero{};
  EXPECT_EQ(trdos::beta_checksum(zero), 105);
  Bytes h(17, 0);
  h[15] = 105;
  EXPECT_TRUE(trdos::beta_accepted(beta_of(h)));
}

TEST(BetaChecksum, TermsWrapOnlyInTheRunningSum) {
  // Fifteen 0xFF bytes: 15 * 257 * 255 + 105 = 983,130 = 0x000F005A -> 0x005A.
  std::array<std::uint8_t, 15> ff;
  ff.fill(0xFF);
  EXPECT_EQ(trdos::beta_checksum(ff), 0x005A);
  // One byte 0x80 at offset 14 counts 257 * 0x80 = 0x8080, plus the 105 of the offsets.
  std::array<std::uint8_t, 15> one{};
  one[14] = 0x80;
  EXPECT_EQ(trdos::beta_checksum(one), 0x8080 + 105);
}

TEST(BetaChecksum, AnyChangedByteRejects) {
  const Bytes good = tape_test::beta_header("hello", 'C', 24832, 24, 1);
  ASSERT_TRUE(trdos::beta_accepted(beta_of(good)));
  for (std::size_t i = 0; i < 17; ++i) {
    for (const int flip : {0x01, 0x80, 0xFF}) {
      Bytes bad = good;
      bad[i] = static_cast<std::uint8_t>(bad[i] ^ flip);
      EXPECT_FALSE(trdos::beta_accepted(beta_of(bad))) << "byte " << i << " ^ " << flip;
    }
  }
}

TEST(BetaChecksum, AcceptsAnyContentWithAMatchingWord) {
  // Garbage in every field, nonzero NULL, a sector count that fits nothing.
  Bytes h = tape_test::pattern(17, 9);
  std::array<std::uint8_t, 15> bg;
  std::copy(h.begin(), h.begin() + 15, bg.begin());
  const std::uint16_t sum = trdos::beta_checksum(bg);
  h[15] = static_cast<std::uint8_t>(sum & 0xFF);
  h[16] = static_cast<std::uint8_t>(sum >> 8);
  EXPECT_TRUE(trdos::beta_accepted(beta_of(h)));
}

// One row per mapping case: the source header and the 24 bytes expected.
struct MappingRow {
  const char* name;
  Bytes source;    // 17 bytes
  Bytes expected;  // 24 bytes
};

TEST(MakeTapeHeader, GoldenRecords) {
  // clang-format off
  const MappingRow rows[] = {
      {"code, 3 bytes at 512",
       tape_test::beta_header("GAME", 'C', 512, 3, 1),
       {0x11, 0x00, 0x00,                                            // header block: length 17, flag 0
        0x03,                                                        // bytes
        'G', 'A', 'M', 'E', ' ', ' ', ' ', ' ', ' ', ' ',            // name, 8 + 2 blanks
        0x03, 0x00,                                                  // FLENGTH 3
        0x00, 0x02,                                                  // STADR 512
        0x03, 0x00,                                                  // PLENGTH 3
        0x03 ^ 'G' ^ 'A' ^ 'M' ^ 'E' ^ 0x03 ^ 0x02 ^ 0x03,           // CB (the blanks cancel in pairs: 6)
        0x03, 0x00,                                                  // FL 3
        0xFF}},                                                      // data block flag
      {"BASIC, program+vars 300, program 250",
       tape_test::beta_header("loader", 'B', 300, 250, 2),
       {0x11, 0x00, 0x00,
        0x00,                                                        // program
        'l', 'o', 'a', 'd', 'e', 'r', ' ', ' ', ' ', ' ',
        0x2C, 0x01,                                                  // FLENGTH 300
        0xFF, 0xFF,                                                  // no autostart
        0xFA, 0x00,                                                  // PLENGTH 250
        0x00 ^ 'l' ^ 'o' ^ 'a' ^ 'd' ^ 'e' ^ 'r' ^ 0x2C ^ 0x01 ^ 0xFA,  // CB (0xFF ^ 0xFF = 0)
        0x2C, 0x01,                                                  // FL 300
        0xFF}},
      {"lower-case b is code",
       tape_test::beta_header("x", 'b', 300, 250, 2),
       {0x11, 0x00, 0x00,
        0x03,
        'x', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
        0xFA, 0x00,                                                  // FLENGTH 250 (the data length)
        0x2C, 0x01,                                                  // STADR 300 (start address)
        0xFA, 0x00,
        0x03 ^ 'x' ^ ' ' ^ 0xFA ^ 0x2C ^ 0x01 ^ 0xFA,                // 9 blanks: one left over
        0xFA, 0x00,
        0xFF}},
      {"empty code file",
       tape_test::beta_header("empty", 'C', 0x8000, 0, 0),
       {0x11, 0x00, 0x00,
        0x03,
        'e', 'm', 'p', 't', 'y', ' ', ' ', ' ', ' ', ' ',
        0x00, 0x00,
        0x00, 0x80,
        0x00, 0x00,
        0x03 ^ 'e' ^ 'm' ^ 'p' ^ 't' ^ 'y' ^ ' ' ^ 0x80,             // 5 blanks: one left over
        0x00, 0x00,
        0xFF}},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TAPEHEADER t = trdos::MAKETAPEHEADER(beta_of(row.source));
    const auto bytes = tape::to_bytes(t);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), row.expected);
  }
}

TEST(Word16, LowByteFirst) {
  tape::Word16 w;
  w.set(0x1234);
  EXPECT_EQ(w.b[0], 0x34);
  EXPECT_EQ(w.b[1], 0x12);
  EXPECT_EQ(w.get(), 0x1234);
}

}  // namespace

namespace {

TEST(XorChecksum, EveryLengthAndAlignmentAgreesWithOneByteAtATime) {
  // The checksum takes eight bytes at a time; lengths around the word size
  // and starts off the word boundary must give the plain XOR.
  const auto data = tape_test::pattern(200, 11);
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t length = 0; length <= 70; ++length) {
      std::uint8_t plain = 0x5A;
      for (std::size_t i = 0; i < length; ++i) plain ^= data[offset + i];
      EXPECT_EQ(
          tape::xor_checksum(std::span<const std::uint8_t>(data.data() + offset, length), 0x5A),
          plain)
          << "offset " << offset << ", length " << length;
    }
  }
  static_assert(tape::xor_checksum(std::array<std::uint8_t, 3>{1, 2, 4}) == 7);
}

}  // namespace
