// The --json form of list, info and add: one JSON document on standard
// output, for scripts and collection tools, with the same facts the lines
// give and the same exit status. Complaints still go to standard error as
// lines. The schema is the manual's (zxreel(1), JSON OUTPUT).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/add_report.h"
#include "cli/list.h"
#include "files/file.h"
#include "files/result.h"

namespace cli {

// list --json TAPE: the tape's blocks and entries, each with its offset, and
// every damage found. The verdict is list's. A file that is no tape image
// gets no document; otherwise it is written as the tape is read, in three
// walks (blocks, entries, damage), so memory does not grow with the tape, and
// a failed read leaves it cut short.
files::Result<ListVerdict> list_json(files::Sys& sys, const std::string& tape, std::ostream& out,
                                     std::ostream& err);

// info --json FILE...: each file's header fields and add's verdict; a disk
// image's own fields and its catalogue, each file as a file. A file that
// cannot be read gets its line on `err` (cli/messages.h) and no entry.
// Returns what info returns. Written whole at the end.
bool info_json(files::Sys& sys, const std::vector<std::string>& paths, std::ostream& out,
               std::ostream& err);

// add --json: the report of a run (cli/add_report.h) on `tape`.
void write_add_json(std::ostream& out, const std::string& tape, const AddReport& report);

}  // namespace cli
