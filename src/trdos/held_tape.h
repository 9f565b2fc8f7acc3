// The tape held for writing as every front end holds it: tape::open_tape and
// tape::clear_tape, with a TRD or SCL disk image never taken as the tape.
#pragma once

#include <string>

#include "files/file.h"
#include "files/result.h"
#include "tape/session.h"

namespace trdos {

files::Result<tape::Opened> open_tape(files::Sys& sys, const std::string& TAPEFILENAME,
                                      double wait_seconds = 0);
files::Result<tape::Cleared> clear_tape(files::Sys& sys, const std::string& TAPEFILENAME,
                                        double wait_seconds = 0);

}  // namespace trdos
