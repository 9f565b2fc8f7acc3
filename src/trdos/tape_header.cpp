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
  static_assert(sizeof BETAHEADER.FNAME == 8);
  t.BG.FNAME[8] = ' ';
  t.BG.FNAME[9] = ' ';
  const std::uint16_t payload = basic ? BETAHEADER.STADR.get() : BETAHEADER.FLENGTH.get();
  t.BG.FLENGTH.set(payload);
  t.BG.PLENGTH.set(BETAHEADER.FLENGTH.get());
  t.FL.set(payload);
  t.BG.STADR.set(basic ? std::uint16_t{0xFFFF} : BETAHEADER.STADR.get());
  // CB is the XOR of the 17 bytes of BG (tape::header_checksum), taken from
  // the values just written rather than read back from them: a read of
  // bytes stored one by one a moment before waits for them to land. The two
  // blanks cancel out.
  const auto lo_hi = [](std::uint16_t w) { return static_cast<std::uint8_t>(w ^ w >> 8); };
  std::uint64_t name;
  std::memcpy(&name, BETAHEADER.FNAME.data(), sizeof name);
  name ^= name >> 32;
  name ^= name >> 16;
  name ^= name >> 8;
  t.CB = static_cast<std::uint8_t>(t.BG.FTYPE ^ static_cast<std::uint8_t>(name) ^ lo_hi(payload) ^
                                   lo_hi(BETAHEADER.FLENGTH.get()) ^
                                   lo_hi(basic ? std::uint16_t{0xFFFF} : BETAHEADER.STADR.get()));
  t.M2 = 0xFF;
  return t;
}

}  // namespace trdos
