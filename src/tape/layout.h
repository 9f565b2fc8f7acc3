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
// Reading goes the other way: TapeWalker splits a tape image into its blocks
// with their offsets and what is wrong with them, for listing a tape and for
// telling what a file chosen as a source is. It reads every block kind of
// TZX 1.20, not only the ones zxreel writes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "files/result.h"
#include "tape/formats.h"
#include "tape/tzx_blocks.h"

namespace tape {

struct Layout {
  std::string_view name;                     // "SPC", "TAP", "TZX"
  std::span<const std::uint8_t> signature;   // at the start of a non-empty file; empty: none
  std::span<const std::uint8_t> block_lead;  // before every block's length word
  std::uint8_t length_extra;                 // the length word is the payload length + this
  bool checksum_covers_flag;                 // the XOR starts from the flag, not from 0
  bool block_ids = false;                    // every block opens with an ID byte of its kind (TZX)

  // Bytes before a block's payload: the lead, the length word and the flag.
  std::size_t block_head_size() const { return block_lead.size() + 3; }
  // The bytes of a block from its flag to its checksum, by its length word
  // (a TAP word below 2, too short for both, counts as it stands).
  std::size_t block_body(std::size_t length) const {
    return length >= length_extra ? length - length_extra + 2 : length;
  }

  // The one rule for a standard block, the kind zxreel writes, whichever
  // way a walk reads it: the layout's lead (TZX: the ID 0x10 and the pause),
  // the length word, then block_body(length) bytes from the flag to the
  // checksum. Every block of SPC and TAP is one; in TZX, a block with that ID.
  bool standard_at(const std::uint8_t* block) const {
    return !block_ids || block[0] == kTzxStandardId;
  }
  // Bytes before a standard block's flag.
  std::size_t standard_head() const { return block_lead.size() + 2; }
  // Of the standard block at `block` (standard_head() bytes of it at
  // least): its bytes from the flag to the checksum.
  std::size_t standard_body(const std::uint8_t* block) const {
    const std::size_t lead = block_lead.size();
    return block_body(le16(std::span<const std::uint8_t>(block, lead + 2), lead));
  }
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

// The tape image zxreel writes when none is named (an SPC by its name), in
// the current folder.
inline constexpr std::string_view kDefaultTapeName = "tape_zx.spc";

// True for a name that says it is a tape image: .tap, .tzx or .spc, in any
// case.
bool has_tape_name(std::string_view path);

// Where a walk over a tape image takes its bytes from: the file, or bytes
// already in memory. Both calls go forward only.
class TapeBytes {
 public:
  virtual ~TapeBytes() = default;
  // Fills `buf` from the current position on; fewer bytes only at the end.
  virtual files::Result<std::size_t> read(std::span<std::uint8_t> buf) = 0;
  // Passes over up to `count` bytes without reading them; returns how many
  // there were (fewer only at the end).
  virtual files::Result<std::uint64_t> skip(std::uint64_t count) = 0;
};

// Bytes in memory.
class SpanBytes final : public TapeBytes {
 public:
  explicit SpanBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  files::Result<std::size_t> read(std::span<std::uint8_t> buf) override;
  files::Result<std::uint64_t> skip(std::uint64_t count) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// One block as found in a tape image.
//
// A data block carries Spectrum data, a flag byte, a payload and an XOR
// checksum: every block of SPC and TAP, and in TZX the standard speed (0x10),
// turbo speed (0x11) and pure data (0x14) blocks. Every other TZX block
// (tones, pulses, pauses, groups, loops, texts, ...) is walked over by the
// length rule of its kind (tape/tzx_blocks.h) and its bytes are given as they
// are, for saying what it is.
struct TapeBlock {
  std::uint64_t offset = 0;          // where the block begins (TZX: at its ID byte)
  std::uint64_t size = 0;            // bytes of the block in the file, lead to checksum
  std::uint8_t id = kTzxStandardId;  // TZX: the ID byte; SPC and TAP: 0x10, standard blocks
  bool data = true;                  // a data block, with the fields below
  std::uint8_t flag = 0;
  std::uint64_t payload_size = 0;
  // A header block's 17 payload bytes (is_header()); of no meaning for any
  // other block.
  std::array<std::uint8_t, kTapeChecked> head{};
  bool length_ok = true;    // the length agrees with the block's own form and with its header
  bool checksum_ok = true;  // the stored XOR matches
  // Other blocks: what their contents show to be wrong (tape/tzx_blocks.h).
  TzxFault fault = TzxFault::None;
  // Other blocks: the bytes behind the ID, the whole block when it is no
  // larger than the walker's window (every kind that holds text is), else
  // only its first bytes (its fixed part and any counts behind it). Valid
  // until the next step.
  std::span<const std::uint8_t> body;

  // A header block: flag 0x00 and 17 payload bytes.
  bool is_header() const { return data && flag == 0x00 && payload_size == kTapeChecked; }
  // A header block's payload as its record.
  TapeHeaderBlock header() const { return from_bytes<TapeHeaderBlock>(head); }
  bool damaged() const { return !length_ok || !checksum_ok || fault != TzxFault::None; }
};

// What keeps a tape image from reading cleanly, with the byte offset where it is.
struct ReadProblem {
  enum class Kind {
    BadSignature,  // the file does not open with the layout's signature
    CutShort,      // the last block ends before its length says
    StrayBytes,    // bytes behind the last block too few to hold a block's length (SPC, TAP)
    UnknownBlock,  // a TZX block ID that no TZX version defines; reading stops
  };
  Kind kind;
  std::uint64_t offset;
  std::uint8_t id = 0;  // UnknownBlock: the ID byte
};

// What a header block promises the block behind it, through a walk.
struct Pairing {
  bool after_header = false;
  std::uint16_t data_length = 0;  // what the last header promised

  // Checks a data block's length against the header before it.
  void pair(TapeBlock& block) {
    if (block.is_header()) {
      after_header = true;
      data_length = block.header().FLENGTH.get();
    } else {
      if (after_header) block.length_ok = block.payload_size == data_length;
      after_header = false;
    }
  }
};

// The flag, payload and checksum of a data block of `body` bytes that stands
// whole at `b`, into `block` (its flag, payload_size, head and checksum_ok).
inline void read_standing(const Layout& layout, const std::uint8_t* b, std::size_t body,
                          TapeBlock& block) {
  block.flag = b[0];
  block.payload_size = body - 2;
  const std::span<const std::uint8_t> payload(b + 1, body - 2);
  if (payload.size() == block.head.size()) {
    std::memcpy(block.head.data(), payload.data(), block.head.size());
  }
  block.checksum_ok = layout.block_checksum(block.flag, xor_checksum(payload)) == b[body - 1];
}

// Walks the blocks of a tape image one at a time, holding no more of it than
// one window of kWindow bytes (a block larger than that streams through), so
// a tape of any size is read in fixed memory. Offsets are counted in the
// whole file: `base` is the offset of the first byte `bytes` gives. At base 0
// a layout with a signature expects it first and is judged by those bytes
// alone (an empty file is a clean, empty tape); a file that does not open
// with it is BadSignature at offset 0 and read no further.
//
// A header block's length is taken as right. The block behind a header,
// unless it is another header, is its data block: its length is right when
// it is the one the header gives (bytes 11 and 12 of the header's payload).
// In TZX an other block in between ends that pairing; such a block's
// contents are checked against its counts, and groups and loops against
// each other (TapeBlock::fault). The pause of a TZX
// data block may be any. A block that cannot hold a flag and a checksum
// (TAP length word below 2) has a wrong length and checksum.
class TapeWalker {
 public:
  static constexpr std::size_t kWindow = std::size_t{1} << 20;
  // Most blocks are small: with this much standing, a whole block is read
  // where it stands, without a call to fill for each of its parts.
  static constexpr std::size_t kAhead = 4096;

  TapeWalker(const Layout& layout, TapeBytes& bytes, std::uint64_t base = 0);
  TapeWalker(const TapeWalker&) = delete;
  TapeWalker& operator=(const TapeWalker&) = delete;

  // The next block into `block`: true when there was one, false at the end
  // of the tape or where a problem stops the walk (then problem() says it).
  files::Result<bool> next(TapeBlock& block) {
    bool taken = false;
    standing_blocks([&]() -> TapeBlock& { return block; },
                    [&](const TapeBlock&) {
                      taken = true;
                      return false;  // one block only
                    });
    return taken ? true : step(block);
  }
  // next() in its common case, block after block in one loop: while kAhead
  // bytes stand in the window and the next block stands whole in it (every
  // small block: every block of SPC and TAP, and in TZX a data block with
  // room for its flag and checksum or any other block of a known kind), it is
  // read where it stands into `slot()` and handed to `take`, until `take`
  // returns false. Where the next block is not that case, nothing of it is
  // taken: next() reads it.
  template <class Slot, class Take>
  void standing_blocks(Slot&& slot, Take&& take) {
    if (!started_ || stopped_) return;
    // The walk's state in locals for the length of the loop, out of memory.
    const Layout layout = *layout_;
    const std::uint8_t* const window = window_.get();
    const std::size_t end = end_;
    std::size_t begin = begin_;
    std::uint64_t at = at_;
    Pairing pairing = pairing_;
    TzxNesting nesting = nesting_;
    bool more = true;
    while (more && end - begin >= kAhead) {
      const std::uint8_t* const h = window + begin;
      std::size_t head = 0, size = 0;  // of the block: before its flag (or body), and whole
      bool data = true;
      if (layout.standard_at(h)) {
        head = layout.standard_head();
        const std::size_t body = layout.standard_body(h);
        if (body < 2 || head + body > end - begin) break;
        size = head + body;
      } else {
        // TZX: the kind says how long the block is (a fixed part of at most
        // 21 bytes, within kAhead).
        const TzxKind* kind = tzx_kind(h[0]);
        if (kind == nullptr) break;
        head = 1 + std::size_t{kind->head};
        const std::uint64_t whole = 1 + kind->body_size({h + 1, kind->head});
        if (whole > end - begin || (kind->data && whole < head + 2)) break;
        size = static_cast<std::size_t>(whole);
        data = kind->data;
      }
      TapeBlock& block = slot();
      // Every field is set here or by read_standing.
      block.offset = at;
      block.size = size;
      block.id = layout.block_ids ? h[0] : kTzxStandardId;
      block.data = data;
      block.length_ok = true;
      block.fault = TzxFault::None;
      if (data) {
        block.body = {};
        read_standing(layout, h + head, size - head, block);
        pairing.pair(block);
      } else {
        block.flag = 0;
        block.payload_size = 0;
        block.checksum_ok = true;
        block.body = {h + 1, size - 1};
        if (block.id == 0x32) {
          // The common kind with a count inside, checked in line.
          block.fault = tzx_archive_fault(block.body);
        } else if (tzx_may_fault(block.id)) {
          const TzxFault own = tzx_block_fault(block.id, block.body, block.size - 1);
          const TzxFault nested = nesting.pass(block.id);
          block.fault = own != TzxFault::None ? own : nested;
        }
        pairing.after_header = false;
      }
      begin += size;
      at += size;
      more = take(static_cast<const TapeBlock&>(block));
    }
    begin_ = begin;
    at_ = at;
    pairing_ = pairing;
    nesting_ = nesting;
  }
  const std::optional<ReadProblem>& problem() const { return problem_; }
  // The offset of the first byte not yet walked over.
  std::uint64_t offset() const { return at_; }

 private:
  // Makes at least `want` bytes (at most kWindow) stand in the window from
  // the current position, as far as the tape has them; returns how many stand.
  files::Result<std::size_t> fill(std::size_t want);
  void consume(std::size_t count) {
    begin_ += count;
    at_ += count;
  }
  const std::uint8_t* here() const { return window_.get() + begin_; }
  files::Result<bool> data_block(TapeBlock& block, std::size_t head, std::uint64_t body);
  // A data block of `body` bytes behind its `head` that stands whole in the
  // window (block.size set).
  void standing_block(TapeBlock& block, std::size_t head, std::size_t body) {
    read_standing(*layout_, here() + head, body, block);
    consume(head + body);
    pairing_.pair(block);
  }
  // next() past its common case.
  files::Result<bool> step(TapeBlock& block);
  files::Result<bool> other_block(TapeBlock& block, std::size_t head, std::uint64_t rest);
  // The bytes kept of an other block too large for the window: its ID and
  // enough for the counts of any kind (tape/tzx_blocks.h).
  static constexpr std::size_t kKeptHead = 19;
  // Sets block.fault from its body and the groups and loops before it.
  void check_contents(TapeBlock& block);
  bool stop(ReadProblem::Kind kind, std::uint64_t offset, std::uint8_t id = 0);

  const Layout* layout_;
  TapeBytes* bytes_;
  std::unique_ptr<std::uint8_t[]> window_;  // kWindow bytes, only those in use ever read
  std::size_t begin_ = 0, end_ = 0;         // the bytes standing in the window
  bool eof_ = false;                        // `bytes` has given its last
  std::uint64_t at_;                        // the file offset of window_[begin_]
  bool started_ = false;
  bool stopped_ = false;
  std::optional<ReadProblem> problem_;
  Pairing pairing_;
  TzxNesting nesting_;
};

}  // namespace tape
