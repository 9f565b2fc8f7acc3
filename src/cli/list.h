// zxreel list [TAPE]: every entry of a tape image, each block checked.
#pragma once

#include <ostream>
#include <string>

#include "files/file.h"
#include "files/result.h"

namespace cli {

// What list found, for its exit status.
enum class ListVerdict {
  Clean,    // every block whole, its length and checksum right
  Damaged,  // a block with a wrong length or checksum, a cut-short last block, stray bytes
  NotTape,  // not a tape image of its layout (a missing TZX signature, a TZX block not read)
};

// Reads the tape image `tape` (its layout chosen by its name, as for add) and
// writes to `out` one line per entry: its number, its kind (Program, Number
// array, Character array, Bytes, or headerless data), the 10-character name,
// the length, the autostart line or start address, and "ok" or what is wrong
// with its blocks, each at its byte offset; a header block with no data block
// behind it is an entry of its own. Then a summary line: the layout, counts,
// and any cut-short block, stray bytes or unread block with its offset. A
// file that does not open with its layout's signature gets no lines: the
// complaint goes to `err`. A failed open or read comes back as its RunError.
files::Result<ListVerdict> list(files::Sys& sys, const std::string& tape, std::ostream& out,
                                std::ostream& err);

}  // namespace cli
