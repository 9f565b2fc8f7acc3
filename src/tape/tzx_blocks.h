// The block kinds of TZX 1.20, and the deprecated ones a reader must still
// walk over (0x16, 0x17, 0x34, 0x40): how long each is and what may be
// wrong inside it (the command line says what each holds: cli/tzx_words.h).
//
// Every block is its ID byte and then a body. The body opens with a part of
// fixed size (`head` bytes); for most kinds a count in that part (`width`
// bytes, little-endian, at `length_at`) says how many `unit`-byte items
// follow it. So the body is head + unit * count bytes:
//
//   ID    kind                      head  count at, width  unit
//   0x10  standard speed data          4         2, 2         1   data
//   0x11  turbo speed data            18        15, 3         1   data
//   0x12  pure tone                    4         -            -
//   0x13  pulse sequence               1         0, 1         2
//   0x14  pure data                   10         7, 3         1   data
//   0x15  direct recording             8         5, 3         1
//   0x16  C64 ROM type data            4         0, 4         1   (deprecated)
//   0x17  C64 turbo tape data          4         0, 4         1   (deprecated)
//   0x18  CSW recording                4         0, 4         1
//   0x19  generalized data             4         0, 4         1
//   0x20  pause or stop the tape       2         -
//   0x21  group start                  1         0, 1         1
//   0x22  group end                    0         -
//   0x23  jump to block                2         -
//   0x24  loop start                   2         -
//   0x25  loop end                     0         -
//   0x26  call sequence                2         0, 2         2
//   0x27  return from sequence         0         -
//   0x28  select block                 2         0, 2         1
//   0x2A  stop the tape if in 48K      4         0, 4         1
//   0x2B  set signal level             4         0, 4         1
//   0x30  text description             1         0, 1         1
//   0x31  message                      2         1, 1         1
//   0x32  archive info                 2         0, 2         1
//   0x33  hardware type                1         0, 1         3
//   0x34  emulation info               8         -                (deprecated)
//   0x35  custom info                 20        16, 4         1
//   0x40  snapshot                     4         1, 3         1   (deprecated)
//   0x5A  glue ("XTape!" 0x1A and a version)  9  -
//
// In a data block the counted bytes are the flag, the payload and the XOR
// checksum, exactly as in TAP.
//
// Some kinds count things inside a body whose length they give on their own:
// the archive info's texts (0x32), the select block's choices (0x28), the
// generalized data's symbol tables and data stream (0x19), the CSW
// recording's fields (0x18), the signal level's byte (0x2B). Such a body can
// be whole by its length and still promise more than it holds: that is a
// fault of the block (TzxFault), as are groups and loops that do not pair.
// For the kinds whose count is their length (0x13, 0x21, 0x26, 0x30, 0x31,
// 0x33, 0x35) a count too large is a block cut short at the file's end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "files/le_words.h"

namespace tape {

// The standard speed data block (0x10), the one kind zxreel writes: its ID,
// then a body of the pause after the block (a word, in milliseconds), the
// block's length word, and the block exactly as in TAP (flag, payload, XOR).
inline constexpr std::uint8_t kTzxStandardId = 0x10;
inline constexpr std::uint8_t kTzxStandardLengthAt = 2;  // in the body
inline constexpr std::uint8_t kTzxStandardHead = 4;      // the body before the flag
static_assert(kTzxStandardHead == kTzxStandardLengthAt + 2);
// The pause zxreel writes behind each of its blocks.
inline constexpr std::uint16_t kTzxStandardPause = 1000;

struct TzxKind {
  std::uint8_t id;
  std::string_view name;
  std::uint8_t head;       // bytes of the fixed part behind the ID
  std::uint8_t length_at;  // where in it the count is
  std::uint8_t width;      // bytes of the count; 0: the block is `head` bytes
  std::uint8_t unit;       // bytes per counted item
  bool data;               // carries Spectrum data: flag, payload, checksum

  // The body's bytes, from the fixed part (`head` bytes of it). (Asked of
  // every block a walk reads: in line.)
  std::uint64_t body_size(std::span<const std::uint8_t> fixed) const {
    std::uint64_t count = 0;
    // By the width, without a loop: the kinds come mixed, and a loop of one
    // to four rounds is a branch guessed wrong as often as not.
    switch (width) {
      case 4:
        count = files::le32(fixed, length_at);
        break;
      case 3:
        count = files::le24(fixed, length_at);
        break;
      case 2:
        count = files::le16(fixed, length_at);
        break;
      case 1:
        count = fixed[length_at];
        break;
      default:
        break;
    }
    return head + std::uint64_t{unit} * count;
  }
};

// What is wrong inside a block that is whole by its kind's length rule.
enum class TzxFault : std::uint8_t {
  None,
  Cramped,            // its length leaves no room for the fields it must hold
  ArchiveTexts,       // 0x32: its count promises more texts than it holds
  SelectChoices,      // 0x28: its count promises more choices than it holds
  GeneralizedTables,  // 0x19: its symbol tables or data run past the block
  GroupInGroup,       // 0x21 while a group is open
  GroupEndAlone,      // 0x22 with no group open
  LoopOfNone,         // 0x24 of 0 repetitions
  LoopInLoop,         // 0x24 while a loop is open
  LoopEndAlone,       // 0x25 with no loop open
};

// The faults of one block that its own bytes show. `body` is the block's body
// (all of it, or for a block too large to hold at least its first 18 bytes,
// as far as the block has them); `size` is the whole body's size.
TzxFault tzx_block_fault(std::uint8_t id, std::span<const std::uint8_t> body, std::uint64_t size);

// Whether a block of this ID can have a fault at all (tzx_block_fault or
// TzxNesting::pass): the kinds with counts inside, and group and loop
// marks. The walk asks this first, so that the other kinds cost nothing.
inline bool tzx_may_fault(std::uint8_t id) {
  switch (id) {
    case 0x18:
    case 0x19:
    case 0x21:
    case 0x22:
    case 0x24:
    case 0x25:
    case 0x28:
    case 0x2B:
    case 0x32:
      return true;
    default:
      return false;
  }
}

// Whether `count` items, each a `head`-byte part whose last byte is the
// length of a text behind it, fit between `at` and `end` of `body`. (Asked
// of every archive info a walk reads: in line.)
inline bool tzx_texts_fit(std::span<const std::uint8_t> body, std::uint64_t at, std::uint64_t end,
                          unsigned count, std::size_t head) {
  for (; count > 0; --count) {
    if (at + head > end) return false;
    at += head + body[static_cast<std::size_t>(at + head - 1)];
  }
  return at <= end;
}

// tzx_block_fault of an archive info (0x32) that stands whole: `body` is
// all of its body.
inline TzxFault tzx_archive_fault(std::span<const std::uint8_t> body) {
  if (body.size() < 3) return TzxFault::Cramped;
  return tzx_texts_fit(body, 3, body.size(), body[2], 2) ? TzxFault::None : TzxFault::ArchiveTexts;
}

// Groups and loops through a walk: a group inside a group, a loop inside a
// loop and an end with nothing open are faults of the block that shows them.
struct TzxNesting {
  bool in_group = false;
  bool in_loop = false;
  // Passes one block other than a data block; returns its fault, if any.
  // (In line: a walk passes every block that may have a fault.)
  TzxFault pass(std::uint8_t id) {
    switch (id) {
      case 0x21:
        return open(in_group, TzxFault::GroupInGroup);
      case 0x22:
        return close(in_group, TzxFault::GroupEndAlone);
      case 0x24:
        return open(in_loop, TzxFault::LoopInLoop);
      case 0x25:
        return close(in_loop, TzxFault::LoopEndAlone);
      default:
        return TzxFault::None;
    }
  }

 private:
  static TzxFault open(bool& flag, TzxFault already) {
    const bool was = flag;
    flag = true;
    return was ? already : TzxFault::None;
  }
  static TzxFault close(bool& flag, TzxFault alone) {
    const bool was = flag;
    flag = false;
    return was ? TzxFault::None : alone;
  }
};

// The kind of each block ID, nullptr for an ID that no TZX version defines.
extern const std::array<const TzxKind*, 256> kTzxKindById;

// The kind of a block ID, or nullptr for an ID that no TZX version defines.
// (Asked of every block a walk reads: a table by ID, in line.)
inline const TzxKind* tzx_kind(std::uint8_t id) {
  return kTzxKindById[id];
}

// The little-endian number of `width` (1 to 4) bytes at `at` of a block's
// body, as its fields are stored.
std::uint64_t tzx_number(std::span<const std::uint8_t> body, std::size_t at, std::size_t width);

}  // namespace tape
