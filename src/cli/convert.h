// zxreel convert: one tape per disk image, with its loaders made to run
// from the tape (cli/tape_run.h), images worked on in parallel.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "files/file.h"

namespace cli {

struct ConvertOptions {
  std::string dir = ".";       // where the tapes go
  std::string format = "tzx";  // tap, tzx or spc
  unsigned jobs = 0;           // images at once; 0: one per core
  bool json = false;           // the report as JSON
  bool force = false;          // a tape may replace a file of its name
  std::string version;         // zxreel's, for the TZX comment
};

// Exit status (cli/cli.h): 0 every image made into a tape; 1 an image that
// could not be read or converted, or whose tape's name is taken; when writing
// a tape failed, its status as cli/messages.h gives it, 3 and up (the other
// images still go). A failure is said on `err`, after the report.
int convert(files::Sys& sys, const std::vector<std::string>& images, const ConvertOptions& options,
            std::ostream& out, std::ostream& err);

}  // namespace cli
