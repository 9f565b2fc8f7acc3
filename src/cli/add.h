// zxreel add: many files onto one tape in one run, each checked and appended
// as the menu's add-file command does; and zxreel clear.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "files/file.h"

namespace cli {

// Holds the tape for the whole run (one lock, one journal, one commit at the
// end) and appends each file in order. The run is all or nothing: an added
// file gets its line on `out` (its path, its kind, its 10-character tape
// name, its length, and its autostart line or start address) only once the
// whole run is on disk. A refused file (one that cannot be read, not a
// TR-DOS file, shorter than its header says, damaged, the tape itself) gets
// one line on `err` and the run goes on; so does a file added with an odd
// header (tape::odd_header), as a warning. A failed file operation on the
// tape stops the run: its report goes to `err`, the tape is rolled back to
// what it was before the run, and a line says so.
// A tape that cannot be held (in use, a strange journal, a disk image) or
// that is no tape of its layout stops it before anything is written; a tape
// changed by another program during the run rolls it back.
//
// A TRD or SCL disk image among the files stands for all of its files, in
// catalogue order, each named "<image>/<name>.<type>" (trdos/disk_image.h);
// a path of that form names one of them. A run that adds nothing leaves no
// new empty tape behind.
//
// With `tape_loaders`, every file is read before the first is appended, and
// the run's files go on the tape traced, rewritten and ordered as
// plan_tape_run (trdos/tape_run.h) has them; its standard error lines come
// at once, its standard output lines (what was rewritten, the order) with
// the "added" lines, before them, once the run is on disk.
//
// Returns the exit status: 0 when every file was added and is on disk, 1
// when any was refused (or the tape could not be held, or was changed), and
// after a failure of the tape itself tape_failure_status (cli/messages.h).
struct AddReport;

struct AddOptions {
  bool autostart = true;      // false: BASIC programs go without their autostart line
  double wait_seconds = 0;    // for another program's lock: 0 not at all, < 0 without a limit
  bool tape_loaders = false;  // --tape-loaders
  // --json: each file's outcome goes here (cli/add_report.h), and standard
  // output gets no lines; standard error gets its lines as without it.
  AddReport* report = nullptr;
};

int add(files::Sys& sys, const std::string& tape, const std::vector<std::string>& paths,
        const AddOptions& options, std::ostream& out, std::ostream& err);

// zxreel clear [TAPE]: empties the tape under the same lock, journal and
// flush as menu key 2. Returns 0, 1 when the tape cannot be held, or
// tape_failure_status.
int clear(files::Sys& sys, const std::string& tape, double wait_seconds, std::ostream& err);

}  // namespace cli
