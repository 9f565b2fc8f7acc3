// The record that opens every entry of the tape image (24 bytes) and its
// header block's payload.
//
// Byte order: every word on disk is 16-bit little-endian, low byte first,
// whatever the host, read and written through files/le_words.h (le16 and
// put_le16 here are those). The records are copied to and from disk
// verbatim, so their in-memory layout is the disk layout: every member is a
// byte or an array of bytes (alignment 1), words are Word16 (two bytes, read
// and written through get()/set(), never as a native integer), so there is
// no padding, no #pragma pack and no misaligned reference. The static_asserts below pin size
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

#include "files/le_words.h"

namespace tape {

using files::le16;
using files::put_le16;

// A little-endian 16-bit word stored as two bytes.
struct Word16 {
  std::array<std::uint8_t, 2> b{};

  constexpr std::uint16_t get() const { return le16(b, 0); }
  constexpr void set(std::uint16_t v) { put_le16(b, 0, v); }
};
static_assert(sizeof(Word16) == 2 && alignof(Word16) == 1);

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

// FTYPE's values: the kinds of file a tape header announces.
inline constexpr std::uint8_t kProgramType = 0;
inline constexpr std::uint8_t kNumberArrayType = 1;
inline constexpr std::uint8_t kCharacterArrayType = 2;
inline constexpr std::uint8_t kBytesType = 3;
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

// What a tape header says that a Spectrum cannot do as it stands, though its
// blocks may be whole and right: a BASIC program (FTYPE 0) whose program
// length PLENGTH is more than its data FLENGTH, or bytes (FTYPE 3) whose
// start STADR and length FLENGTH run past address 65535. Such files are
// written as they are (stored tapes hold them); the front ends say so.
// (Inline: list asks it of every entry.)
enum class OddHeader { None, ProgramPastData, PastTopOfMemory };
inline OddHeader odd_header(const TapeHeaderBlock& header) {
  if (header.FTYPE == kProgramType && header.PLENGTH.get() > header.FLENGTH.get()) {
    return OddHeader::ProgramPastData;
  }
  if (header.FTYPE == kBytesType &&
      std::uint32_t{header.STADR.get()} + header.FLENGTH.get() > 0x10000) {
    return OddHeader::PastTopOfMemory;
  }
  return OddHeader::None;
}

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

// xor_checksum over the 17 bytes of BG (the record's bytes 3..19).
inline std::uint8_t header_checksum(const TAPEHEADER& h) {
  return xor_checksum(to_bytes(h.BG));
}

}  // namespace tape
