#include "tape/beta.h"

namespace tape {

files::Result<bool> CHECKBETA(files::Reader& FDISK, BETAHEADER& BETAHEADER) {
  std::array<std::uint8_t, sizeof(tape::BETAHEADER)> bytes{};
  if (auto got = FDISK.read(bytes); !got) return got.error();
  BETAHEADER = from_bytes<tape::BETAHEADER>(bytes);
  return beta_accepted(BETAHEADER);
}

}  // namespace tape
