// zxreel add [-t TAPE] [--no-autostart] [--tape-loaders] FILE...: many files onto one tape in
// one run, each checked and appended as the menu's add-file command does.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "files/file.h"

namespace cli {

// Holds the tape for the whole run (one lock, one journal, one flush at the
// end) and appends each file in order. An added file gets one line on `out`:
// its path, its kind, its 10-character tape name, its length, and its
// autostart line or start address. A refused file (not a TR-DOS file, or
// shorter than its header says) gets one line on `err` and the run goes on.
// A failed file operation stops the run at once: its report goes to `err`,
// the entries before it stay (whole and on disk) and nothing of the failed
// one does. A tape in use by another program, or changed by one during the
// run, stops it too, with a line on `err`.
//
// A TRD or SCL disk image among the files stands for all of its files, in
// catalogue order, each named "<image>/<name>.<type>" (files/disk_image.h);
// a path of that form names one of them.
//
// With `tape_loaders`, every file is read before the first is appended, and
// the run's files go on the tape rewritten and ordered as plan_tape_loaders
// (cli/tape_loaders.h) has them, its lines printed before the "added" lines.
//
// Returns the exit status: 0 when every file was added and is on disk, 1
// when any was refused (or the tape was in use or changed), the run-time
// error code after a failed file operation.
int add(files::Sys& sys, const std::string& tape, const std::vector<std::string>& paths,
        bool autostart, std::ostream& out, std::ostream& err, bool tape_loaders = false);

}  // namespace cli
