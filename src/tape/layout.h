// The three ways a tape image can lay out its blocks, and the one place that
// knows them. The tape's name chooses: a name ending in ".tap" is TAP, in
// ".tzx" TZX (any case), anything else SPC.
//
// Every tape block is a flag byte, a payload and an XOR checksum; the layouts
// differ only in what surrounds that (all words little-endian):
//
//   SPC  length word (payload only), flag, payload, XOR of the payload
//   TAP  length word (flag + payload + checksum), flag, payload,
//        XOR of the flag and the payload
//   TZX  the file opens with "ZXTape!" 0x1A 1 20; every block is 0x10 (a
//        standard speed data block), the pause after it in milliseconds
//        (1000), then the block exactly as in TAP
//
// An entry is the header block (flag 0x00, the 17 bytes of TAPEHEADER's BG)
// and the data block (flag 0xFF, FL bytes). TAPEHEADER stays the record the
// program builds and keeps; in SPC its 24 bytes are the entry's head as they
// stand, and every layout encodes its own head from it. An entry written to
// an empty file carries the layout's signature in front (so cutting the tape
// back to the entry's start removes the signature too).
//
// Reading goes the other way: read_tape splits a tape image into its blocks
// with their offsets and what is wrong with them, for listing a tape and for
// deciding after a crash how much of an unfinished add is whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tape/formats.h"

namespace tape {

struct Layout {
  std::string_view name;                     // "SPC", "TAP", "TZX"
  std::span<const std::uint8_t> signature;   // at the start of a non-empty file; empty: none
  std::span<const std::uint8_t> block_lead;  // before every block's length word
  std::uint8_t length_extra;                 // the length word is the payload length + this
  bool checksum_covers_flag;                 // the XOR starts from the flag, not from 0

  // Bytes before a block's payload: the lead, the length word and the flag.
  std::size_t block_head_size() const { return block_lead.size() + 3; }
  // Bytes of a whole entry whose data payload is `FL` bytes; `first` when it
  // goes to an empty file (and so opens with the signature).
  std::size_t entry_size(std::size_t FL, bool first) const { return head_size(first) + FL + 1; }
  // Bytes of the entry in front of the data payload.
  std::size_t head_size(bool first) const {
    return (first ? signature.size() : 0) + 2 * block_head_size() + kTapeChecked + 1;
  }

  // Writes the lead, length word and flag of a block of `payload_size` bytes to
  // `out` (block_head_size() bytes); returns the bytes written.
  std::size_t encode_block_head(std::uint8_t flag, std::size_t payload_size,
                                std::span<std::uint8_t> out) const;
  // The checksum byte stored behind a block, from the XOR of its payload alone.
  std::uint8_t block_checksum(std::uint8_t flag, std::uint8_t payload_xor) const {
    return checksum_covers_flag ? static_cast<std::uint8_t>(payload_xor ^ flag) : payload_xor;
  }
  // Writes everything of the entry that goes before the data payload: the
  // signature when `first`, the whole header block from the record's flag, BG
  // and CB, then the data block's head from FL and M2. `out` must hold
  // head_size(first) bytes; returns that count.
  std::size_t encode_head(const TAPEHEADER& record, bool first, std::span<std::uint8_t> out) const;
  // Replaces `out` with the whole entry: encode_head, `payload`, and the data
  // block's checksum. record.FL must equal payload.size().
  void encode_entry(const TAPEHEADER& record, std::span<const std::uint8_t> payload, bool first,
                    std::vector<std::uint8_t>& out) const;
  // True when a file of this layout may be appended to, judged by its first
  // bytes (`start`, the first signature.size() bytes or fewer if the file is
  // shorter). An empty file always may; a layout without a signature takes
  // any file. TZX takes "ZXTape!" 0x1A and major version 1, whatever the
  // minor version.
  bool takes(std::span<const std::uint8_t> start, std::uint64_t file_size) const;
};

extern const Layout kSpcLayout;
extern const Layout kTapLayout;
extern const Layout kTzxLayout;

// The layout a tape image of this name has: ".tap" TAP, ".tzx" TZX (any case),
// otherwise SPC.
const Layout& layout_for(std::string_view TAPEFILENAME);

// One block as found in a tape image.
struct ReadBlock {
  std::uint64_t offset = 0;  // where the block begins (TZX: at its ID byte)
  std::uint64_t size = 0;    // bytes of the block in the file, lead to checksum
  std::uint8_t flag = 0;
  std::span<const std::uint8_t> payload;  // into the bytes given to read_tape
  bool length_ok = true;    // the length agrees with the block's own form and with its header
  bool checksum_ok = true;  // the stored XOR matches
};

// What keeps a tape image from reading cleanly, with the byte offset where it is.
struct ReadProblem {
  enum class Kind {
    BadSignature,  // the file does not open with the layout's signature
    CutShort,      // the last block ends before its length says
    StrayBytes,    // bytes behind the last block too few to hold a block's lead and length
    UnknownBlock,  // a TZX block other than a standard speed data block; reading stops
  };
  Kind kind;
  std::uint64_t offset;
};

struct TapeReading {
  std::vector<ReadBlock> blocks;
  std::vector<ReadProblem> problems;  // at most one: reading stops there
  bool clean() const;                 // no problems, every length and checksum right
};

// Splits `bytes` into blocks. `bytes` are the tape image's contents from byte
// `base` on; offsets are counted in the whole file. At base 0 a layout with a
// signature expects it first (an empty file is a clean, empty tape); a file
// that does not open with it is reported as BadSignature at offset 0 and read
// no further.
// A header block is a block with flag 0x00 and 17 bytes; its length is taken
// as right. The block behind a header, unless it is another header, is its
// data block: its length is right when it is the one the header gives (bytes
// 11 and 12 of the header's payload). In TZX only the ID byte of a block is
// checked; the pause may be any. A block that cannot hold a flag and a
// checksum (TAP length word below 2) has a wrong length and checksum.
TapeReading read_tape(const Layout& layout, std::span<const std::uint8_t> bytes,
                      std::uint64_t base = 0);

// How many of `bytes` (the file's contents from byte `base` on) are whole
// entries, one after another from the first byte: a header block (flag 0x00,
// 17 bytes) and its data block (flag 0xFF, the header's length), both with
// right checksums. At base 0 the signature counts as part of the first entry:
// a signature without a whole entry behind it gives 0.
std::size_t whole_entries(const Layout& layout, std::span<const std::uint8_t> bytes,
                          std::uint64_t base);

}  // namespace tape
