// The journal's bytes on disk.
#include "files/journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

// The hash, from libxxhash's header, on its own.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// The journal's hash: the 64-bit XXH3 of `bytes`, little-endian.
std::vector<std::uint8_t> hash8(const std::vector<std::uint8_t>& bytes) {
  const XXH64_hash_t h = XXH3_64bits(bytes.data(), bytes.size());
  std::vector<std::uint8_t> out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(h >> (8 * i)));
  return out;
}

void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

TEST(Journal, GoldenBytes) {
  files::Journal head;
  head.start = 0x0102030405;
  head.tape_name = "t.spc";
  std::vector<std::uint8_t> expected = {
      'z',  'x',  'r',  'e',  'e',  'l', '-', 'j',  // 0: signature
      3,                                            // 8: the layout's version
      0,                                            // 9: open, not committed
      5,                                            // 10: the name's length
      0,    0,    0,    0,    0,                    // 11: zeros
      0x05, 0x04, 0x03, 0x02, 0x01, 0,   0,   0,    // 16: start, little-endian
      't',  '.',  's',  'p',  'c',                  // 24: the tape's name
  };
  append(expected, hash8(expected));  // 29: the check of bytes 0..28 (with byte 9 as 0)
  const auto bytes = files::encode_journal_head(head);
  EXPECT_EQ(bytes, expected);

  // The commit mark is byte 9 alone: the check stays as it was.
  head.committed = true;
  expected[9] = 1;
  EXPECT_EQ(files::encode_journal_head(head), expected);
}

// A piece of 600 bytes at 1000 is three chunks, cut where the tape's
// multiples of 512 fall: 1000..1024, 1024..1536, 1536..1600. A rewrite of
// 8 bytes at 1020 changes the first two.
TEST(Journal, GoldenPieceRecord) {
  std::vector<std::uint8_t> piece(600);
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<std::uint8_t> head(8, 0xEE);
  std::vector<std::uint8_t> record;
  files::encode_piece(1000, piece, files::HeadRewrite{1020, head}, record);

  auto part = [&](std::size_t from, std::size_t to) {
    return std::vector<std::uint8_t>(piece.begin() + static_cast<long>(from),
                                     piece.begin() + static_cast<long>(to));
  };
  std::vector<std::uint8_t> expected = {
      0xE8, 0x03, 0, 0, 0, 0, 0, 0,  // 0: at 1000
      0x58, 0x02, 0, 0,              // 8: 600 bytes
      2,    0,                       // 12: two chunks the rewrite changes
      0,    0,                       // 14: zeros
  };
  append(expected, hash8(part(0, 24)));  // 16: the chunks' hashes
  append(expected, hash8(part(24, 536)));
  append(expected, hash8(part(536, 600)));
  // Each chunk the rewrite changes, as it leaves it and as zeros leave it.
  auto rewritten = [&](std::size_t from, std::size_t to, std::size_t r_from, std::size_t r_to,
                       std::uint8_t with) {
    std::vector<std::uint8_t> chunk = part(from, to);
    std::fill(chunk.begin() + static_cast<long>(r_from), chunk.begin() + static_cast<long>(r_to),
              with);
    return hash8(chunk);
  };
  append(expected, {0, 0, 0, 0});  // 40: chunk 0
  append(expected, rewritten(0, 24, 20, 24, 0xEE));
  append(expected, rewritten(0, 24, 20, 24, 0));
  append(expected, {1, 0, 0, 0});  // 60: chunk 1
  append(expected, rewritten(24, 536, 0, 4, 0xEE));
  append(expected, rewritten(24, 536, 0, 4, 0));
  append(expected, hash8(expected));  // 80: the record's check
  EXPECT_EQ(record, expected);
}

}  // namespace
