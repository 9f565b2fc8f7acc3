#include "tape/beta.h"

namespace tape {

bool CHECKBETA(std::span<const std::uint8_t, sizeof(tape::BETAHEADER)> bytes,
               BETAHEADER& BETAHEADER) {
  BETAHEADER = from_bytes<tape::BETAHEADER>(bytes);
  return beta_accepted(BETAHEADER);
}

files::Result<bool> CHECKBETA(files::Reader& FDISK, BETAHEADER& BETAHEADER) {
  std::array<std::uint8_t, sizeof(tape::BETAHEADER)> bytes{};
  if (auto got = FDISK.read(bytes); !got) return got.error();
  return CHECKBETA(bytes, BETAHEADER);
}

}  // namespace tape
