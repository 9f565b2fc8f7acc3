// What the command line says of a TZX block other than a data block, and of
// a fault inside one (tape/tzx_blocks.h finds them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tape/tzx_blocks.h"

namespace cli {

// The fault in words, to follow "damaged at <offset>: "; empty for None.
std::string_view tzx_fault_text(tape::TzxFault fault);

// What a block other than a data block is, in a few words that are safe to
// print (any text the block carries with every control character and
// non-ASCII byte as "?"): "pause 1000 ms", "text description \"Side A\"",
// "archive info: title \"Game\", year \"1985\"". `body` is the block's body:
// all of it, or for a block too large to hold, its fixed part; `size` is the
// whole body's size.
std::string describe_tzx_block(std::uint8_t id, std::span<const std::uint8_t> body,
                               std::uint64_t size);
// The same text written to `out`, which has room for
// tzx_block_text_bound(body.size()) characters; returns where it ends. (For
// a caller that builds many lines in one buffer.)
char* tzx_block_text_to(char* out, std::uint8_t id, std::span<const std::uint8_t> body,
                        std::uint64_t size);
// The room that text needs for a body of `n` bytes: some 60 characters for
// the kind and its numbers, and each byte of the body at most once as text
// or, in an archive info, as the 2 bytes of a text's ID and length that
// give at most 14 characters of its own (", publisher \"\""); and
// kTzxWordCell to spare, which the writing may use and then write over.
inline constexpr std::size_t kTzxWordCell = 32;
constexpr std::size_t tzx_block_text_bound(std::size_t n) {
  return 64 + 8 * n + kTzxWordCell;
}

}  // namespace cli
