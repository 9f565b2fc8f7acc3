// The journal's bytes on disk, and the SHA-256 it knows a session's bytes by.
#include "files/journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "files/sha256.h"

namespace {

std::string hex(const files::Sha256& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

files::Sha256 sha_of(std::string_view text) {
  return files::sha256(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// FIPS 180-4's examples, and a million 'a's fed in uneven pieces.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(hex(sha_of("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha_of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(sha_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  files::Sha256Hasher hasher;
  const std::vector<std::uint8_t> a(1000, 'a');
  std::size_t fed = 0;
  for (std::size_t piece = 1; fed < 1000000; piece = piece % 997 + 7) {
    const std::size_t n = std::min({piece, a.size(), 1000000 - fed});
    hasher.update(std::span<const std::uint8_t>(a.data(), n));
    fed += n;
  }
  EXPECT_EQ(hex(hasher.finish()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// The first 8 bytes of the SHA-256 of `bytes`.
std::vector<std::uint8_t> hash8(const std::vector<std::uint8_t>& bytes) {
  const files::Sha256 digest = files::sha256(bytes);
  return {digest.begin(), digest.begin() + 8};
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
