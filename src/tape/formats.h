// The two records the program reads and writes: the 17-byte TR-DOS file header
// at the start of a source file, and the 24-byte record that opens every entry
// of the tape image.
//
// Byte order: every word on disk is 16-bit little-endian, low byte first,
// whatever the host. The records are copied to and from disk verbatim, so
// their in-memory layout is the disk layout: every member is a byte or an
// array of bytes (alignment 1), words are Word16 (two bytes, read and written
// through get()/set(), never as a native integer), so there is no padding, no
// #pragma pack and no misaligned reference. The static_asserts below pin size
// and offsets. Records go to and from byte arrays with memcpy (to_bytes,
// from_bytes).
//
// The tape image is a plain run of entries, one per added file:
//   0       24   TAPEHEADER: header block (length 17, flag 0x00, 17 bytes, XOR)
//                followed by the data block's length word and flag 0xFF
//   24      n    the data payload (n = FL)
//   24 + n  1    data checksum: XOR of the n payload bytes (flag not included)
// There is no file header, index or trailer; an empty file is an empty tape.
// That is the SPC layout; TAP and TZX frame the same blocks their own way
// from the same record (tape/layout.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace tape {

// The one little-endian word pair: every 16-bit word any reader or writer of
// these formats meets goes through these two. `at` must leave room for two
// bytes.
constexpr std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
constexpr void put_le16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t v) {
  bytes[at] = static_cast<std::uint8_t>(v & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A little-endian 16-bit word stored as two bytes.
struct Word16 {
  std::array<std::uint8_t, 2> b{};

  constexpr std::uint16_t get() const { return le16(b, 0); }
  constexpr void set(std::uint16_t v) { put_le16(b, 0, v); }
};
static_assert(sizeof(Word16) == 2 && alignof(Word16) == 1);

// The TR-DOS file header (Hobeta layout), 17 bytes at the start of the source.
struct BETAHEADER {
  std::array<std::uint8_t, 8> FNAME;  // 0: TR-DOS name, blank-padded
  std::uint8_t FTYPE;                 // 8: type letter; only 'B' is BASIC
  Word16 STADR;                       // 9: BASIC: program + variables length; else start
  Word16 FLENGTH;                     // 11: BASIC: program length alone; else data length
  std::uint8_t NULLB;                 // 13: zero, only checksummed (NULL is taken: a macro)
  std::uint8_t NSECT;                 // 14: sectors behind the header; only checksummed
  Word16 CW;                          // 15: checksum of bytes 0..14 (beta_checksum)
};
static_assert(sizeof(BETAHEADER) == 17 && alignof(BETAHEADER) == 1);
static_assert(std::is_trivially_copyable_v<BETAHEADER> && std::is_standard_layout_v<BETAHEADER>);
static_assert(offsetof(BETAHEADER, FTYPE) == 8 && offsetof(BETAHEADER, STADR) == 9 &&
              offsetof(BETAHEADER, FLENGTH) == 11 && offsetof(BETAHEADER, NULLB) == 13 &&
              offsetof(BETAHEADER, NSECT) == 14 && offsetof(BETAHEADER, CW) == 15);

// The checksummed part of BETAHEADER: bytes 0..14.
constexpr std::size_t kBetaChecked = 15;

// A tape header block's 17 payload bytes, as the Spectrum's ROM writes and
// reads them: the record every reader and writer of header blocks uses by
// name (the block reader, the lister, the autostart rewrite).
struct TapeHeaderBlock {
  std::uint8_t FTYPE;                  // 0: 0 BASIC program, 1 number array, 2 character array,
                                       //    3 bytes (code)
  std::array<std::uint8_t, 10> FNAME;  // 1: the name, blank-padded
  Word16 FLENGTH;                      // 11: the data block's payload length
  Word16 STADR;                        // 13: BASIC: autostart line or 0xFFFF (>= 32768: none);
                                       //     code: start address
  Word16 PLENGTH;                      // 15: BASIC: program length alone; code: data length
};
static_assert(sizeof(TapeHeaderBlock) == 17 && alignof(TapeHeaderBlock) == 1);
static_assert(std::is_trivially_copyable_v<TapeHeaderBlock>);
static_assert(offsetof(TapeHeaderBlock, FNAME) == 1 && offsetof(TapeHeaderBlock, FLENGTH) == 11 &&
              offsetof(TapeHeaderBlock, STADR) == 13 && offsetof(TapeHeaderBlock, PLENGTH) == 15);

// The record that opens a tape entry, 24 bytes.
struct TAPEHEADER {
  std::array<std::uint8_t, 3> M1;  // 0: 0x11 0x00 (header block length 17), 0x00 (its flag)
  TapeHeaderBlock BG;              // 3: the header block's payload
  std::uint8_t CB;                 // 20: XOR of bytes 3..19, the 17 bytes of BG
  Word16 FL;                       // 21: data block payload length (= BG.FLENGTH)
  std::uint8_t M2;                 // 23: data block flag 0xFF
};
static_assert(sizeof(TAPEHEADER) == 24 && alignof(TAPEHEADER) == 1);
static_assert(std::is_trivially_copyable_v<TAPEHEADER> && std::is_standard_layout_v<TAPEHEADER>);
static_assert(offsetof(TAPEHEADER, BG) == 3 && offsetof(TAPEHEADER, CB) == 20 &&
              offsetof(TAPEHEADER, FL) == 21 && offsetof(TAPEHEADER, M2) == 23);

// The header block's checksummed bytes: offsets 3..19 of TAPEHEADER.
constexpr std::size_t kTapeCheckedFirst = 3;
constexpr std::size_t kTapeChecked = 17;

template <class Record>
std::array<std::uint8_t, sizeof(Record)> to_bytes(const Record& r) {
  std::array<std::uint8_t, sizeof(Record)> out;
  std::memcpy(out.data(), &r, sizeof(Record));
  return out;
}

template <class Record>
Record from_bytes(std::span<const std::uint8_t, sizeof(Record)> bytes) {
  Record r;
  std::memcpy(&r, bytes.data(), sizeof(Record));
  return r;
}

// The TR-DOS header checksum of bytes 0..14: the sum over i of 257 * byte[i] + i,
// modulo 65536. All zero gives 105.
constexpr std::uint16_t beta_checksum(std::span<const std::uint8_t, kBetaChecked> bg) {
  // The same sum taken apart: 257 times the bytes' sum, plus 0 + 1 + ... + 14.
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
  return static_cast<std::uint16_t>(257u * bytes + kBetaChecked * (kBetaChecked - 1) / 2);
}

// XOR of all bytes, XORed into `start`; 0 for none. Used for the header block
// (bytes 3..19 of TAPEHEADER) and for the data block.
//
// XOR does not care about grouping, so the bulk is taken as 64-bit words
// (loaded with memcpy: any alignment, any byte order), 32 bytes at a time
// into four words that do not wait for each other, and folded to one byte at
// the end; that keeps a 64 KiB payload at memory speed.
constexpr std::uint8_t xor_checksum(std::span<const std::uint8_t> bytes, std::uint8_t start = 0) {
  std::uint8_t x = start;
  std::size_t i = 0;
  if (!std::is_constant_evaluated()) {
    std::uint64_t a = 0, b = 0, c = 0, d = 0;
    for (; i + 32 <= bytes.size(); i += 32) {
      // Four loads of their own, each straight into its register.
      std::uint64_t w0, w1, w2, w3;
      std::memcpy(&w0, bytes.data() + i, 8);
      std::memcpy(&w1, bytes.data() + i + 8, 8);
      std::memcpy(&w2, bytes.data() + i + 16, 8);
      std::memcpy(&w3, bytes.data() + i + 24, 8);
      a ^= w0;
      b ^= w1;
      c ^= w2;
      d ^= w3;
    }
    std::uint64_t wide = a ^ b ^ c ^ d;
    for (; i + sizeof(wide) <= bytes.size(); i += sizeof(wide)) {
      std::uint64_t w;
      std::memcpy(&w, bytes.data() + i, sizeof(w));
      wide ^= w;
    }
    wide ^= wide >> 32;
    wide ^= wide >> 16;
    wide ^= wide >> 8;
    x ^= static_cast<std::uint8_t>(wide);
  }
  for (; i < bytes.size(); ++i) x ^= bytes[i];
  return x;
}

// beta_checksum over the header's own bytes 0..14.
inline std::uint16_t beta_checksum(const BETAHEADER& h) {
  const auto bytes = to_bytes(h);
  return beta_checksum(std::span<const std::uint8_t, kBetaChecked>(bytes.data(), kBetaChecked));
}

// xor_checksum over the 17 bytes of BG (the record's bytes 3..19).
inline std::uint8_t header_checksum(const TAPEHEADER& h) {
  return xor_checksum(to_bytes(h.BG));
}

}  // namespace tape
