/*
 * Decodes a header, then tests its checksum.
 */
#include "tape/beta.h"

namespace tape {

bool CHECKBETA(std::span<const std::uint8_t, sizeof(tape::BETAHEADER)> bytes,
               BETAHEADER& BETAHEADER) {
  // Overwritten even when the test then fails.
  BETAHEADER = from_bytes<tape::BETAHEADER>(bytes);
  return beta_accepted(BETAHEADER);
}

}  // namespace tape
