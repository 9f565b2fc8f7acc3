// The TR-DOS source header: reading it and testing its checksum.
#pragma once

#include "files/buffered.h"
#include "files/result.h"
#include "tape/formats.h"

namespace tape {

// True when the header's word CW equals the checksum of its bytes 0..14. No
// other field is looked at.
inline bool beta_accepted(const BETAHEADER& header) {
  return beta_checksum(header) == header.CW.get();
}

// Reads exactly 17 bytes from the source (which must be at its start) into
// BETAHEADER and tests the checksum. A source shorter than 17 bytes is
// ReadPastEnd (100); any other read failure carries its mapped code.
files::Result<bool> CHECKBETA(files::Reader& FDISK, BETAHEADER& BETAHEADER);

}  // namespace tape
