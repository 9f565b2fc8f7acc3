// The --json form of list, info and add: one JSON document on standard
// output, for scripts and collection tools, with the same facts the lines
// give and the same exit status. Complaints still go to standard error as
// lines. The document is built whole and written at the end, so standard
// output holds either the whole document or nothing (a file that is no tape
// image, a failed read). The schema is the manual's (zxreel(1), JSON OUTPUT).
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
// every damage found. The verdict is list's.
files::Result<ListVerdict> list_json(files::Sys& sys, const std::string& tape, std::ostream& out,
                                     std::ostream& err);

// info --json FILE...: each file's header fields and add's verdict; a disk
// image's own fields and its catalogue, each file as a file. Returns what
// info returns.
files::Result<bool> info_json(files::Sys& sys, const std::vector<std::string>& paths,
                              std::ostream& out, std::ostream& err);

// add --json: the report of a run (cli/add_report.h) on `tape`.
void write_add_json(std::ostream& out, const std::string& tape, const AddReport& report);

}  // namespace cli
