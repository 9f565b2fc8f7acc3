#include "trdos/tape_header.h"

#include <algorithm>
#include <cstring>

namespace trdos {

tape::TAPEHEADER MAKETAPEHEADER(const BETAHEADER& BETAHEADER) {
  tape::TAPEHEADER t{};
  // Filled in the record's documented order: M1, FTYPE, FNAME, the lengths,
  // STADR, CB, M2.
  t.M1 = {0x11, 0x00, 0x00};
  const bool basic = is_basic(BETAHEADER);
  t.BG.FTYPE = basic ? tape::kProgramType : tape::kBytesType;
  // At its known size: the length of a copy between iterators is left to
  // the run time.
  std::memcpy(t.BG.FNAME.data(), BETAHEADER.FNAME.data(), BETAHEADER.FNAME.size());
  t.BG.FNAME[8] = ' ';
  t.BG.FNAME[9] = ' ';
  const std::uint16_t payload = basic ? BETAHEADER.STADR.get() : BETAHEADER.FLENGTH.get();
  t.BG.FLENGTH.set(payload);
  t.BG.PLENGTH.set(BETAHEADER.FLENGTH.get());
  t.FL.set(payload);
  t.BG.STADR.set(basic ? std::uint16_t{0xFFFF} : BETAHEADER.STADR.get());
  t.CB = tape::header_checksum(t);
  t.M2 = 0xFF;
  return t;
}

}  // namespace trdos
