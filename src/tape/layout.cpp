/*
 * Frames tape entries as SPC, TAP or TZX bytes and walks such bytes back into blocks. For writing,
 * a Layout picked by the file name's ending turns a TAPEHEADER and its payload into a header block
 * and a data block. For reading, TapeWalker draws bytes through one fixed window and gives a block
 * per step: fill brings bytes in, consume moves past them, so pointers into the window hold only
 * until a later fill. Once stop records a problem, further steps return false.
 */
#include "tape/layout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "files/file.h"
#include "tape/tzx_blocks.h"

namespace tape {

namespace {

constexpr std::array<std::uint8_t, 10> kTzxSignature = {'Z', 'X', 'T',  'a', 'p',
                                                        'e', '!', 0x1A, 1,   20};
// The part of the signature every TZX file shares: the text, 0x1A and the
// major version. The minor version only says which block kinds may occur.
constexpr std::size_t kTzxFixed = 9;
// Before every block's length word: a standard speed data block's ID and
// the pause after it.
constexpr std::array<std::uint8_t, 3> kTzxLead = {kTzxStandardId, kTzxStandardPause & 0xFF,
                                                  kTzxStandardPause >> 8};
static_assert(kTzxLead.size() == 1 + kTzxStandardLengthAt);

// Needs all 10 signature bytes present but compares only the first 9, so another minor version
// passes while a file cut off inside the signature does not.
bool opens_with_signature(const Layout& layout, std::span<const std::uint8_t> start) {
  const std::size_t fixed = std::min(layout.signature.size(), kTzxFixed);
  return start.size() >= layout.signature.size() &&
         std::equal(layout.signature.begin(), layout.signature.begin() + static_cast<long>(fixed),
                    start.begin());
}

}  // namespace

// SPC's length word counts the payload alone, so a header block says 17. In TAP and TZX the 2 adds
// the flag and the checksum byte, giving 19.
const Layout kSpcLayout{"SPC", {}, {}, 0, false};
const Layout kTapLayout{"TAP", {}, {}, 2, true};
const Layout kTzxLayout{"TZX", kTzxSignature, kTzxLead, 2, true, true};

const Layout& layout_for(std::string_view TAPEFILENAME) {
  if (files::ends_with_any_case(TAPEFILENAME, ".tap")) return kTapLayout;
  if (files::ends_with_any_case(TAPEFILENAME, ".tzx")) return kTzxLayout;
  return kSpcLayout;
}

bool has_tape_name(std::string_view path) {
  return files::ends_with_any_case(path, ".tap") || files::ends_with_any_case(path, ".tzx") ||
         files::ends_with_any_case(path, ".spc");
}

std::size_t Layout::encode_block_head(std::uint8_t flag, std::size_t payload_size,
                                      std::span<std::uint8_t> out) const {
  std::size_t at = 0;
  for (const std::uint8_t b : block_lead) out[at++] = b;
  const std::size_t length = payload_size + length_extra;
  put_le16(out, at, static_cast<std::uint16_t>(length & 0xFFFF));
  at += 2;
  out[at++] = flag;
  return at;
}

// Writes all that stands before the payload and returns its size: 3 + 17 + 1 + 3 = 24 bytes for
// SPC and TAP. TZX puts a 3-byte lead before both blocks, making 30, or 40 with the signature of a
// first entry.
std::size_t Layout::encode_head(const TAPEHEADER& record, bool first,
                                std::span<std::uint8_t> out) const {
  const auto bytes = to_bytes(record);
  std::size_t at = 0;
  if (first) {
    for (const std::uint8_t b : signature) out[at++] = b;
  }
  const std::uint8_t header_flag = record.M1[2];
  at += encode_block_head(header_flag, kTapeChecked, out.subspan(at));
  std::copy_n(bytes.begin() + kTapeCheckedFirst, kTapeChecked, out.begin() + static_cast<long>(at));
  at += kTapeChecked;
  out[at++] = block_checksum(header_flag, record.CB);
  at += encode_block_head(record.M2, record.FL.get(), out.subspan(at));
  return at;
}

// Replaces whatever `out` held. The data block's length word comes from record.FL, not
// payload.size(), so the two must agree or a reader looks for the next block in the wrong place.
void Layout::encode_entry(const TAPEHEADER& record, std::span<const std::uint8_t> payload,
                          bool first, std::vector<std::uint8_t>& out) const {
  const std::size_t head = head_size(first);
  out.resize(head + payload.size() + 1);
  encode_head(record, first, std::span<std::uint8_t>(out.data(), head));
  std::copy(payload.begin(), payload.end(), out.begin() + static_cast<long>(head));
  out.back() = block_checksum(record.M2, xor_checksum(payload));
}

bool Layout::takes(std::span<const std::uint8_t> start, std::uint64_t file_size) const {
  return file_size == 0 || signature.empty() || opens_with_signature(*this, start);
}

// Gives fewer bytes than asked only when the span runs out, which is what TapeWalker::fill takes
// as the end of input.
files::Result<std::size_t> SpanBytes::read(std::span<std::uint8_t> buf) {
  const std::size_t n = std::min(buf.size(), bytes_.size() - at_);
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, buf.begin());
  at_ += n;
  return n;
}

files::Result<std::uint64_t> SpanBytes::skip(std::uint64_t count) {
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size() - at_));
  at_ += n;
  return std::uint64_t{n};
}

// A nonzero base means the walk begins behind the signature, so none is looked for; at_ starts
// there to keep block offsets file-relative.
TapeWalker::TapeWalker(const Layout& layout, TapeBytes& bytes, std::uint64_t base)
    : layout_(&layout),
      bytes_(&bytes),
      window_(std::make_unique_for_overwrite<std::uint8_t[]>(kWindow)),
      at_(base),
      started_(base != 0) {}

// Makes `want` bytes (at most kWindow) stand at here() and returns how many do, often more. Fewer
// means the input has ended, which callers must check.
files::Result<std::size_t> TapeWalker::fill(std::size_t want) {
  want = std::min(want, kWindow);
  if (end_ - begin_ >= want || eof_) return end_ - begin_;
  // Unread bytes move to the front only when `want` would not fit behind begin_. begin_ cannot be
  // 0 here, so the overlapping forward copy is well defined.
  if (begin_ + want > kWindow) {
    std::copy(window_.get() + begin_, window_.get() + end_, window_.get());
    end_ -= begin_;
    begin_ = 0;
  }
  // Fill the window as far as it goes, so that small blocks cost no call each.
  auto got = bytes_->read(std::span<std::uint8_t>(window_.get() + end_, kWindow - end_));
  if (!got) return got.error();
  if (*got < kWindow - end_) eof_ = true;
  end_ += *got;
  return end_ - begin_;
}

// Returns false so that a caller can end its step with it: a malformed tape ends the walk with
// problem_ set, while an error result means a failed read.
bool TapeWalker::stop(ReadProblem::Kind kind, std::uint64_t offset, std::uint8_t id) {
  problem_ = ReadProblem{kind, offset, id};
  stopped_ = true;
  return false;
}

files::Result<bool> TapeWalker::step(TapeBlock& block) {
  if (stopped_) return false;
  if (!started_) {
    started_ = true;
    const std::size_t sig = layout_->signature.size();
    if (sig > 0) {
      auto have = fill(sig);
      if (!have) return have.error();
      if (*have == 0) return false;  // an empty file: an empty tape
      if (!opens_with_signature(*layout_, std::span<const std::uint8_t>(here(), *have))) {
        return stop(ReadProblem::Kind::BadSignature, 0);
      }
      consume(sig);
    }
  }
  std::size_t standing = end_ - begin_;
  if (standing < kAhead && !eof_) {
    auto have = fill(kAhead);
    if (!have) return have.error();
    standing = *have;
  }
  if (standing == 0) return false;
  block = TapeBlock{};
  block.offset = at_;

  block.id = layout_->block_ids ? here()[0] : kTzxStandardId;
  if (layout_->standard_at(here())) {
    const std::size_t head = layout_->standard_head();
    auto have = fill(head);
    if (!have) return have.error();
    // Too few for a length word: stray bytes, or in TZX a block cut short
    // behind its ID.
    if (*have < head) {
      return stop(layout_->block_ids ? ReadProblem::Kind::CutShort : ReadProblem::Kind::StrayBytes,
                  at_);
    }
    return data_block(block, head, layout_->standard_body(here()));
  }

  const TzxKind* kind = tzx_kind(block.id);
  if (kind == nullptr) return stop(ReadProblem::Kind::UnknownBlock, at_, block.id);
  const std::size_t head = 1 + std::size_t{kind->head};
  auto fixed = fill(head);
  if (!fixed) return fixed.error();
  if (*fixed < head) return stop(ReadProblem::Kind::CutShort, at_);
  // body_size is given the fixed part without the ID, and its result includes that part, so
  // kind->head is taken off below.
  const std::uint64_t body = kind->body_size(std::span<const std::uint8_t>(here() + 1, kind->head));
  if (kind->data) {
    return data_block(block, head, body - kind->head);
  }
  block.data = false;
  // A block of another kind parts a header from what follows, so the next data block must not be
  // paired with it.
  pairing_.after_header = false;
  return other_block(block, head, body - kind->head);
}

files::Result<bool> TapeWalker::data_block(TapeBlock& block, std::size_t head, std::uint64_t body) {
  block.size = head + body;
  if (body < 2) {
    // No room for a flag and a checksum.
    auto have = fill(static_cast<std::size_t>(block.size));
    if (!have) return have.error();
    if (*have < block.size) return stop(ReadProblem::Kind::CutShort, block.offset);
    // With a body of 1 the only byte is the flag; with 0, here()[head] would lie outside the
    // block. The walk goes on, since the block's end is still known.
    block.flag = body > 0 ? here()[head] : 0;
    block.length_ok = false;
    block.checksum_ok = false;
    pairing_.after_header = false;
    consume(static_cast<std::size_t>(block.size));
    return true;
  }
  auto standing = block.size <= kWindow ? fill(static_cast<std::size_t>(block.size))
                                        : files::Result<std::size_t>(end_ - begin_);
  if (!standing) return standing.error();
  // A block that would fit the window but is cut off by the end of input fails this test too; the
  // streaming code below then runs dry and reports CutShort.
  if (block.size <= *standing) {
    standing_block(block, head, static_cast<std::size_t>(body));
    return true;
  }
  // Larger than the window: the head and the flag stand in it together; the
  // payload streams through it, its first bytes kept.
  auto have = fill(head + 1);
  if (!have) return have.error();
  if (*have < head + 1) return stop(ReadProblem::Kind::CutShort, block.offset);
  block.flag = here()[head];
  consume(head + 1);
  block.payload_size = body - 2;
  std::uint8_t x = 0;
  std::size_t kept = 0;
  for (std::uint64_t left = block.payload_size; left > 0;) {
    auto got = fill(static_cast<std::size_t>(std::min<std::uint64_t>(left, kWindow)));
    if (!got) return got.error();
    if (*got == 0) return stop(ReadProblem::Kind::CutShort, block.offset);
    // fill may return bytes beyond the payload; without this limit the checksum byte and the next
    // block would be summed too.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, *got));
    const std::span<const std::uint8_t> piece(here(), n);
    if (kept < block.head.size()) {
      const std::size_t k = std::min(n, block.head.size() - kept);
      std::copy_n(piece.begin(), k, block.head.begin() + static_cast<std::ptrdiff_t>(kept));
      kept += k;
    }
    x = xor_checksum(piece, x);
    consume(n);
    left -= n;
  }
  auto last = fill(1);
  if (!last) return last.error();
  if (*last == 0) return stop(ReadProblem::Kind::CutShort, block.offset);
  block.checksum_ok = layout_->block_checksum(block.flag, x) == here()[0];
  consume(1);
  pairing_.pair(block);
  return true;
}

files::Result<bool> TapeWalker::other_block(TapeBlock& block, std::size_t head,
                                            std::uint64_t rest) {
  block.size = head + rest;
  if (block.size <= kWindow) {
    const auto size = static_cast<std::size_t>(block.size);
    auto have = fill(size);
    if (!have) return have.error();
    if (*have < size) return stop(ReadProblem::Kind::CutShort, block.offset);
    block.body = std::span<const std::uint8_t>(here() + 1, size - 1);
    check_contents(block);
    consume(size);
    return true;
  }
  // Too large to hold: its first bytes are kept (in a window that the skip
  // leaves alone), its fixed part and the counts behind it, and the rest
  // passed over.
  auto first = fill(std::max(head, kKeptHead));
  if (!first) return first.error();
  const std::size_t kept = std::max(head, std::min(*first, kKeptHead));
  block.body = std::span<const std::uint8_t>(here() + 1, kept - 1);
  check_contents(block);
  consume(kept);
  rest -= kept - head;
  // The source already stands behind everything in the window, so this block's bytes there are
  // used up before skipping. With 5000 bytes to go and 3000 standing, only 2000 are skipped.
  const std::size_t standing = std::min<std::uint64_t>(rest, end_ - begin_);
  consume(standing);
  rest -= standing;
  if (rest > 0) {
    auto skipped = bytes_->skip(rest);
    if (!skipped) return skipped.error();
    at_ += *skipped;
    if (*skipped < rest) {
      eof_ = true;
      return stop(ReadProblem::Kind::CutShort, block.offset);
    }
  }
  return true;
}

void TapeWalker::check_contents(TapeBlock& block) {
  // The full body length is passed separately because body holds only the first bytes of a block
  // larger than the window.
  const TzxFault own = tzx_block_fault(block.id, block.body, block.size - 1);
  // Called even when the block has a fault of its own, so that nesting_ misses no block passed
  // here; the block's own fault takes precedence.
  const TzxFault nested = nesting_.pass(block.id);
  block.fault = own != TzxFault::None ? own : nested;
}

}  // namespace tape
