// zxreel with arguments: a command-line tool that needs no terminal.
//
//   zxreel add [-t TAPE] [--no-autostart] FILE...
//   zxreel list [TAPE]
//   zxreel info FILE...
//   zxreel --help | --version
//
// Exit status: 0 when all went well; 1 when add refused a file (or found the
// tape in use), list found a damaged block or info found a file add would
// refuse; 2 for a command line that cannot be run, or (list) a file that is
// not a tape image; the run-time error code after a failed file operation.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "files/file.h"

namespace cli {

inline constexpr int kExitUsage = 2;

// Runs the command given by `args` (the words after the program's name),
// writing results to `out` and complaints, each prefixed "zxreel: ", to `err`.
// Returns the exit status.
int run(const std::vector<std::string>& args, files::Sys& sys, std::ostream& out,
        std::ostream& err);

// The program's entry when it has arguments: run() on the real file services
// and the standard streams.
int main(int argc, char** argv);

}  // namespace cli
