// One entry of the tape image as bytes: building it for the append, and
// telling a whole entry from a cut or damaged one when an interrupted add is
// undone. Everything this program knows about how an entry is framed on the
// tape (the record, the payload, the trailing data checksum) is here and in
// tape/formats.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tape/formats.h"

namespace tape {

// The largest entry: the record, 65,535 payload bytes and the checksum.
inline constexpr std::size_t kLargestEntry = kEntryOverhead + 65535;

// Replaces `out` with the whole entry: the 24 bytes of `record`, `payload`,
// and the XOR of the payload. record.FL must equal payload.size().
void build_entry(const TAPEHEADER& record, std::span<const std::uint8_t> payload,
                 std::vector<std::uint8_t>& out);

// Looks at the first 24 bytes of what should be an entry. If they can open one
// (header block length 17 and flag 0x00, data flag 0xFF, FL equal to FLENGTH,
// CB right), returns the length of the whole entry (25 + FL); otherwise
// nullopt.
std::optional<std::size_t> entry_length(std::span<const std::uint8_t, sizeof(TAPEHEADER)> record);

// True when `entry` is one whole entry: its record passes entry_length, it is
// exactly that long, and its last byte is the XOR of its payload.
bool whole_entry(std::span<const std::uint8_t> entry);

}  // namespace tape
