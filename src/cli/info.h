// zxreel info FILE...: what a TR-DOS file's header says, and whether the add
// command would take the file.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "files/file.h"

namespace cli {

// For each file, in order, a block of lines on `out`: the file's name, the
// header fields (name, type, start or program-plus-variables length, length,
// sectors), the checksum, the file's size against what the header needs, the
// autostart line of a BASIC program, and the add command's verdict; a blank
// line between blocks. A TR-DOS disk image (TRD, SCL) gets a block of its own
// (its kind and size; for TRD the label and free sectors, for SCL whether its
// trailing sum is right) and then one block per file, named
// "<image>/<name>.<type>"; such a path names one file. An image is read once.
// What an image promises and does not hold (files whose headers or sectors
// lie outside it, a wrong sum) is also said on `err` (cli/image_report.h).
// An entry whose header says what the Spectrum cannot do as it stands
// (tape::odd_header) gets a warning line in its block; a file of an image
// is weighed by its own sectors, not by the Hobeta file made from it.
// A folder, a FIFO or a device gets one line saying it is not a file info
// can read. A file that cannot be opened or read gets one line on `err`
// (cli/messages.h) and no block, and the next file is shown. Returns true
// when every file was read, add would take every one and every image holds
// what it promises.
bool info(files::Sys& sys, const std::vector<std::string>& paths, std::ostream& out,
          std::ostream& err);

}  // namespace cli
