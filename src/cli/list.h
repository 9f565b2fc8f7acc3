// zxreel list [TAPE...]: every entry of a tape image, each block checked.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "files/file.h"
#include "files/result.h"

namespace cli {

// What list found, for its exit status.
enum class ListVerdict {
  Clean,    // every block whole, every data block's length and checksum right
  Damaged,  // a wrong length or checksum, a cut-short last block, stray bytes, a TZX ID of no kind
  NotTape,  // not a tape image: not a regular file, or no TZX signature where one is due
};

// Reads the tape image `tape` (its layout chosen by its name, as for add) and
// writes to `out` one line per entry: its number, its kind (Program, Number
// array, Character array, Bytes, or headerless data), the 10-character name,
// the length, the autostart line or start address, and "ok" or what is wrong
// with its blocks, each at its byte offset; a header block with no data block
// behind it is an entry of its own. In TZX the turbo speed and pure data
// blocks are data blocks as the standard speed ones are, and every other
// block gets a line of its own: its ID and what it is (tape/tzx_blocks.h).
// An entry whose header says what the Spectrum cannot do as it stands
// (tape::odd_header) gets a line below it saying so. Then a summary line:
// the layout, counts, and any cut-short block, stray bytes or block of
// unknown kind with its offset. `heading`, when not empty, goes before the
// first line (list of several tapes puts each under its name).
//
// The tape is walked a window at a time (tape::TapeWalker) and the lines go
// out as it goes, in pieces: nothing is kept per block, so the memory used
// does not grow with the tape. A file that is not a regular file (a folder, a
// FIFO, a device) is not opened, and one that does not open with its
// layout's signature is judged by those first bytes: both get no lines, the
// complaint goes to `err`. A failed open or read comes back as its RunError
// (the lines before it are already out).
files::Result<ListVerdict> list(files::Sys& sys, const std::string& tape, std::ostream& out,
                                std::ostream& err, std::string_view heading = {});

}  // namespace cli
