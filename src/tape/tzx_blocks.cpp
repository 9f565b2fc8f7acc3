/*
 * Keeps one table row per TZX block kind and checks a single block's inner counts against the size
 * of its body. The rows are indexed by ID at compile time, and tzx_block_fault goes through that
 * index to learn how long the fixed head is before it reads a field. Nothing here keeps state
 * between blocks, so group and loop pairing is left to TzxNesting.
 */
#include "tape/tzx_blocks.h"

#include <algorithm>
#include <array>

namespace tape {

namespace {

// Columns follow TzxKind's field order, and a width of 0 makes the block just its head. For 0x13
// with a count of 5 the body is 1 + 2 * 5 = 11 bytes.
constexpr std::array<TzxKind, 29> kKinds = {{
    {kTzxStandardId, "standard speed data", kTzxStandardHead, kTzxStandardLengthAt, 2, 1, true},
    {0x11, "turbo speed data", 18, 15, 3, 1, true},
    {0x12, "pure tone", 4, 0, 0, 0, false},
    {0x13, "pulse sequence", 1, 0, 1, 2, false},
    {0x14, "pure data", 10, 7, 3, 1, true},
    {0x15, "direct recording", 8, 5, 3, 1, false},
    {0x16, "C64 ROM type data (deprecated)", 4, 0, 4, 1, false},
    {0x17, "C64 turbo tape data (deprecated)", 4, 0, 4, 1, false},
    {0x18, "CSW recording", 4, 0, 4, 1, false},
    {0x19, "generalized data", 4, 0, 4, 1, false},
    {0x20, "pause", 2, 0, 0, 0, false},
    {0x21, "group start", 1, 0, 1, 1, false},
    {0x22, "group end", 0, 0, 0, 0, false},
    {0x23, "jump", 2, 0, 0, 0, false},
    {0x24, "loop start", 2, 0, 0, 0, false},
    {0x25, "loop end", 0, 0, 0, 0, false},
    {0x26, "call sequence", 2, 0, 2, 2, false},
    {0x27, "return from sequence", 0, 0, 0, 0, false},
    {0x28, "select block", 2, 0, 2, 1, false},
    {0x2A, "stop the tape if in 48K mode", 4, 0, 4, 1, false},
    {0x2B, "set signal level", 4, 0, 4, 1, false},
    {0x30, "text description", 1, 0, 1, 1, false},
    {0x31, "message", 2, 1, 1, 1, false},
    {0x32, "archive info", 2, 0, 2, 1, false},
    {0x33, "hardware type", 1, 0, 1, 3, false},
    {0x34, "emulation info (deprecated)", 8, 0, 0, 0, false},
    {0x35, "custom info", 20, 16, 4, 1, false},
    {0x40, "snapshot (deprecated)", 4, 1, 3, 1, false},
    {0x5A, "glue", 9, 0, 0, 0, false},
}};

// The bytes a generalized data block's tables and data stream take behind
// its 14 bytes of counts (the part from offset 4 of its body on).
std::uint64_t generalized_needs(std::span<const std::uint8_t> body) {
  // Offsets run from the body's start and reach byte 17, so the caller must hold at least 18
  // bytes.
  const std::uint64_t totp = files::le32(body, 6);
  const unsigned npp = body[10];
  // A zero byte stands for 256 symbols, here and for asd.
  const unsigned asp = body[11] == 0 ? 256 : body[11];
  const std::uint64_t totd = files::le32(body, 12);
  const unsigned npd = body[16];
  const unsigned asd = body[17] == 0 ? 256 : body[17];
  std::uint64_t need = 0;
  if (totp > 0) need += std::uint64_t{asp} * (1 + 2 * npp) + 3 * totp;
  if (totd > 0) {
    // 5 symbols need 3 bits, so 10 of them fill 30 bits, rounded up to 4 bytes; a lone symbol
    // needs 0 bits.
    unsigned bits = 0;  // per symbol: the bits that tell asd symbols apart
    while ((1u << bits) < asd) ++bits;
    need += std::uint64_t{asd} * (1 + 2 * npd) + (bits * totd + 7) / 8;
  }
  return need;
}

}  // namespace

TzxFault tzx_block_fault(std::uint8_t id, std::span<const std::uint8_t> body, std::uint64_t size) {
  const TzxKind* kind = tzx_kind(id);
  // The head check also keeps the subtraction below from wrapping, given that size is never less
  // than body.size().
  if (kind == nullptr || body.size() < kind->head) return TzxFault::None;
  // The length the block gives itself, behind its length field.
  const std::uint64_t length = size - kind->head;
  switch (id) {
    case 0x18:
      return length < 10 ? TzxFault::Cramped : TzxFault::None;
    case 0x19:
      if (length < 14) return TzxFault::Cramped;
      if (body.size() < 18) return TzxFault::None;  // not held: nothing to weigh
      // Cannot wrap: lengths under 14 have already returned.
      return generalized_needs(body) > length - 14 ? TzxFault::GeneralizedTables : TzxFault::None;
    case 0x24:
      return files::le16(body, 0) == 0 ? TzxFault::LoopOfNone : TzxFault::None;
    case 0x28:
      if (length < 1) return TzxFault::Cramped;
      // Choices start at 3, behind the length word and the count byte; the smaller end keeps reads
      // inside the held bytes.
      return tzx_texts_fit(body, 3, std::min<std::uint64_t>(size, body.size()), body[2], 3)
                 ? TzxFault::None
                 : TzxFault::SelectChoices;
    case 0x2B:
      return length < 1 ? TzxFault::Cramped : TzxFault::None;
    case 0x32:
      if (length < 1) return TzxFault::Cramped;
      return tzx_texts_fit(body, 3, std::min<std::uint64_t>(size, body.size()), body[2], 2)
                 ? TzxFault::None
                 : TzxFault::ArchiveTexts;
    default:
      return TzxFault::None;
  }
}

// IDs without a row stay nullptr from the empty initialiser, which tzx_block_fault tests for.
constexpr std::array<const TzxKind*, 256> kTzxKindById = [] {
  std::array<const TzxKind*, 256> by_id{};
  for (const TzxKind& k : kKinds) by_id[k.id] = &k;
  return by_id;
}();

std::uint64_t tzx_number(std::span<const std::uint8_t> body, std::size_t at, std::size_t width) {
  return files::le_number(body, at, width);
}

}  // namespace tape
