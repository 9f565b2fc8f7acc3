// The journal's bytes on disk, and the SHA-256 it knows a tape by.
#include "files/journal.h"

#include <gtest/gtest.h>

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

TEST(Journal, GoldenBytes) {
  files::Journal record;
  record.start = 0x0102030405;
  for (std::size_t i = 0; i < record.before.size(); ++i)
    record.before[i] = static_cast<std::uint8_t>(0xA0 + i);
  record.lead_size = 3;
  record.lead[0] = 0x11, record.lead[1] = 0x00, record.lead[2] = 0x00;
  const auto bytes = files::encode_journal(record);

  std::vector<std::uint8_t> expected = {
      'z',  'x',  'r',  'e',  'e',  'l', '-', 'j',  // 0: signature
      2,                                            // 8: the layout's version
      0,                                            // 9: open, not committed
      3,                                            // 10: three bytes of the lead count
      0,    0,    0,    0,    0,                    // 11: zeros
      0x05, 0x04, 0x03, 0x02, 0x01, 0,   0,   0,    // 16: start, little-endian
  };
  for (std::size_t i = 0; i < 32; ++i)  // 24: the hash of the bytes before start
    expected.push_back(static_cast<std::uint8_t>(0xA0 + i));
  expected.insert(expected.end(), {0x11, 0x00, 0x00});  // 56: the lead, then zeros to 88
  expected.resize(88, 0);
  // 88: the first 8 bytes of the SHA-256 of bytes 0..87 (with byte 9 as 0).
  const files::Sha256 check = files::sha256(std::span<const std::uint8_t>(expected));
  expected.insert(expected.end(), check.begin(), check.begin() + 8);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);

  // The commit mark is byte 9 alone: the check stays as it was.
  record.committed = true;
  const auto committed = files::encode_journal(record);
  expected[9] = 1;
  EXPECT_EQ(std::vector<std::uint8_t>(committed.begin(), committed.end()), expected);
}

}  // namespace
