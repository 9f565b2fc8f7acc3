/*
 * Overwrites the caller's header before testing it, so a failed checksum still leaves the fields
 * readable there.
 */
#include "trdos/beta.h"

namespace trdos {

bool CHECKBETA(std::span<const std::uint8_t, sizeof(trdos::BETAHEADER)> bytes,
               BETAHEADER& BETAHEADER) {
  BETAHEADER = tape::from_bytes<trdos::BETAHEADER>(bytes);
  return beta_accepted(BETAHEADER);
}

}  // namespace trdos
