// Building the record that opens a tape entry from a TR-DOS header.
#pragma once

#include "tape/formats.h"

namespace tape {

// Fills TAPEHEADER from the source header:
//   BASIC (type letter exactly 'B'): FTYPE 0, FLENGTH = FL = source STADR
//     (program + variables), STADR 0xFFFF (no autostart), PLENGTH = source FLENGTH;
//   anything else: FTYPE 3, FLENGTH = FL = PLENGTH = source FLENGTH,
//     STADR = source STADR (start address).
// FNAME is the 8 source name bytes and two blanks, M1 = 0x11 0x00 0x00,
// M2 = 0xFF, and CB the XOR of bytes 3..19.
TAPEHEADER MAKETAPEHEADER(const BETAHEADER& BETAHEADER);

// True for the one type letter that means a BASIC program.
inline bool is_basic_type(std::uint8_t type) {
  return type == 'B';
}
inline bool is_basic(const BETAHEADER& h) {
  return is_basic_type(h.FTYPE);
}

// What a tape header says that a Spectrum cannot do as it stands, though its
// blocks may be whole and right: a BASIC program (FTYPE 0) whose program
// length PLENGTH is more than its data FLENGTH, or bytes (FTYPE 3) whose
// start STADR and length FLENGTH run past address 65535. Such files are
// written as they are (stored tapes hold them); the front ends say so.
// (Inline: list asks it of every entry.)
enum class OddHeader { None, ProgramPastData, PastTopOfMemory };
inline OddHeader odd_header(const TapeHeaderBlock& header) {
  if (header.FTYPE == 0 && header.PLENGTH.get() > header.FLENGTH.get()) {
    return OddHeader::ProgramPastData;
  }
  if (header.FTYPE == 3 && std::uint32_t{header.STADR.get()} + header.FLENGTH.get() > 0x10000) {
    return OddHeader::PastTopOfMemory;
  }
  return OddHeader::None;
}

}  // namespace tape
