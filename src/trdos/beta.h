// The TR-DOS file header at the start of a Hobeta file (17 bytes, its words
// little-endian through tape::Word16), its checksum, and taking it from a
// source's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "files/result.h"
#include "tape/formats.h"

namespace trdos {

// The TR-DOS file header (Hobeta layout), 17 bytes at the start of the source.
struct BETAHEADER {
  std::array<std::uint8_t, 8> FNAME;  // 0: TR-DOS name, blank-padded
  std::uint8_t FTYPE;                 // 8: type letter; only 'B' is BASIC
  tape::Word16 STADR;                 // 9: BASIC: program + variables length; else start
  tape::Word16 FLENGTH;               // 11: BASIC: program length alone; else data length
  std::uint8_t NULLB;                 // 13: zero, only checksummed (NULL is taken: a macro)
  std::uint8_t NSECT;                 // 14: sectors behind the header; only checksummed
  tape::Word16 CW;                    // 15: checksum of bytes 0..14 (beta_checksum)
};
static_assert(sizeof(BETAHEADER) == 17 && alignof(BETAHEADER) == 1);
static_assert(std::is_trivially_copyable_v<BETAHEADER> && std::is_standard_layout_v<BETAHEADER>);
static_assert(offsetof(BETAHEADER, FTYPE) == 8 && offsetof(BETAHEADER, STADR) == 9 &&
              offsetof(BETAHEADER, FLENGTH) == 11 && offsetof(BETAHEADER, NULLB) == 13 &&
              offsetof(BETAHEADER, NSECT) == 14 && offsetof(BETAHEADER, CW) == 15);

// The checksummed part of BETAHEADER: bytes 0..14.
constexpr std::size_t kBetaChecked = 15;

// The TR-DOS header checksum of bytes 0..14: the sum over i of 257 * byte[i] + i,
// modulo 65536. All zero gives 105. Taken apart: 257 times the bytes' sum,
// plus 0 + 1 + ... + 14; this is that, from the bytes' sum.
constexpr std::uint16_t beta_checksum_of_sum(unsigned bytes) {
  return static_cast<std::uint16_t>(257u * bytes + kBetaChecked * (kBetaChecked - 1) / 2);
}

constexpr std::uint16_t beta_checksum(std::span<const std::uint8_t, kBetaChecked> bg) {
  unsigned bytes = 0;
  if (std::is_constant_evaluated()) {
    for (const std::uint8_t b : bg) bytes += b;
  } else {
    // Two 8-byte words, bytes 0..7 and 7..14 (byte 7 in both, taken off
    // once), summed in 16-bit lanes and the lanes folded by a multiply. The
    // order of the bytes in a word does not matter to a sum.
    std::uint64_t a, b;
    std::memcpy(&a, bg.data(), 8);
    std::memcpy(&b, bg.data() + 7, 8);
    constexpr std::uint64_t kLanes = 0x00FF00FF00FF00FFu;
    const std::uint64_t lanes = (a & kLanes) + (a >> 8 & kLanes) + (b & kLanes) + (b >> 8 & kLanes);
    bytes = static_cast<unsigned>((lanes * 0x0001000100010001u) >> 48) - bg[7];
  }
  return beta_checksum_of_sum(bytes);
}

// beta_checksum over the header's own bytes 0..14.
inline std::uint16_t beta_checksum(const BETAHEADER& h) {
  const auto bytes = tape::to_bytes(h);
  return beta_checksum(std::span<const std::uint8_t, kBetaChecked>(bytes.data(), kBetaChecked));
}

// True when the header's word CW equals the checksum of its bytes 0..14. No
// other field is looked at.
inline bool beta_accepted(const BETAHEADER& header) {
  return beta_checksum(header) == header.CW.get();
}

// Takes the 17 bytes at the start of a source into BETAHEADER and tests the
// checksum.
bool CHECKBETA(std::span<const std::uint8_t, sizeof(BETAHEADER)> bytes, BETAHEADER& BETAHEADER);

}  // namespace trdos
