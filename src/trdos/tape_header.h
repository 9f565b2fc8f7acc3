// Building the record that opens a tape entry from a TR-DOS header.
#pragma once

#include "tape/formats.h"
#include "trdos/beta.h"

namespace trdos {

// Fills TAPEHEADER from the source header:
//   BASIC (type letter exactly 'B'): FTYPE 0, FLENGTH = FL = source STADR
//     (program + variables), STADR 0xFFFF (no autostart), PLENGTH = source FLENGTH;
//   anything else: FTYPE 3, FLENGTH = FL = PLENGTH = source FLENGTH,
//     STADR = source STADR (start address).
// FNAME is the 8 source name bytes and two blanks, M1 = 0x11 0x00 0x00,
// M2 = 0xFF, and CB the XOR of bytes 3..19.
tape::TAPEHEADER MAKETAPEHEADER(const BETAHEADER& BETAHEADER);

// The TR-DOS type letters zxreel tells apart: the one that means a BASIC
// program, and those a program loads code and arrays by. Every other letter
// is code to the tape.
inline constexpr char kBasicType = 'B';
inline constexpr char kCodeType = 'C';
inline constexpr char kArrayType = 'D';

// True for the one type letter that means a BASIC program.
inline bool is_basic_type(std::uint8_t type) {
  return type == kBasicType;
}
inline bool is_basic(const BETAHEADER& h) {
  return is_basic_type(h.FTYPE);
}

}  // namespace trdos
