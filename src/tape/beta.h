// The TR-DOS source header: taking it from a source's bytes and testing its
// checksum.
#pragma once

#include <cstdint>
#include <span>

#include "files/result.h"
#include "tape/formats.h"

namespace tape {

// True when the header's word CW equals the checksum of its bytes 0..14. No
// other field is looked at.
inline bool beta_accepted(const BETAHEADER& header) {
  return beta_checksum(header) == header.CW.get();
}

// Takes the 17 bytes at the start of a source into BETAHEADER and tests the
// checksum.
bool CHECKBETA(std::span<const std::uint8_t, sizeof(BETAHEADER)> bytes, BETAHEADER& BETAHEADER);

}  // namespace tape
