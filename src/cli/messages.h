// What the command line says of a failure and of an odd header, in plain
// words as Linux tools say them. The menu keeps its own run-time reports.
#pragma once

#include <string>

#include "files/result.h"
#include "tape/formats.h"

namespace cli {

// A failed file operation, without "zxreel: " and the line end. An open or a
// read names the file and the reason, as cat and cp do; any other operation
// is named too:
//   nosuch.$c: No such file or directory
//   sub: Is a folder
//   cannot write tape_zx.spc: No space left on device
// The reason is the system's text for the errno (English whatever the
// locale), but a folder is called a folder; a failure without an errno is
// worded from its code ("unexpected end of file" for a read that came back
// short). The path is printable (files/printable.h).
std::string failure_text(const files::RunError& error);

// The exit status after a failure of the tape itself: its run-time error
// code, but 3 (path not found) for 2 (file not found), which is the usage's.
int tape_failure_status(const files::RunError& error);

// What is odd in a header that goes on the tape as it is (tape::odd_header),
// to follow "warning: <name>: " or the like; empty when nothing is:
//   its program length 300 is more than its 250 bytes of data
//   its start 65000 and length 1000 run past 65535
std::string odd_header_text(const tape::TapeHeaderBlock& header);

}  // namespace cli
