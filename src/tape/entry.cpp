/*
 * Frames one entry as 24 record bytes, the payload and a closing XOR byte, and checks that framing
 * again from raw bytes. whole_entry asks entry_length for the size the record claims before it
 * sums the payload, so an entry of the wrong length is turned down without its payload being read.
 */
#include "tape/entry.h"

#include <algorithm>

namespace tape {

void build_entry(const TAPEHEADER& record, std::span<const std::uint8_t> payload,
                 std::vector<std::uint8_t>& out) {
  const auto head = to_bytes(record);
  out.resize(kEntryOverhead + payload.size());
  std::copy(head.begin(), head.end(), out.begin());
  std::copy(payload.begin(), payload.end(), out.begin() + sizeof(TAPEHEADER));
  out.back() = xor_checksum(payload);
}

std::optional<std::size_t> entry_length(std::span<const std::uint8_t, sizeof(TAPEHEADER)> bytes) {
  const auto record = from_bytes<TAPEHEADER>(bytes);
  if (record.M1 != std::array<std::uint8_t, 3>{0x11, 0x00, 0x00} || record.M2 != 0xFF) {
    return std::nullopt;
  }
  if (record.FL.get() != record.FLENGTH.get() || record.CB != header_checksum(record)) {
    return std::nullopt;
  }
  return kEntryOverhead + record.FL.get();
}

bool whole_entry(std::span<const std::uint8_t> entry) {
  if (entry.size() < kEntryOverhead) return false;
  const auto length = entry_length(entry.first<sizeof(TAPEHEADER)>());
  if (!length || *length != entry.size()) return false;
  // A 25-byte entry leaves an empty payload, whose XOR is 0.
  const auto payload = entry.subspan(sizeof(TAPEHEADER), entry.size() - kEntryOverhead);
  return xor_checksum(payload) == entry.back();
}

}  // namespace tape
