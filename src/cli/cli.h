// zxreel with arguments: a command-line tool that needs no terminal. Its
// commands and options are as the usage says (what --help prints, in
// cli.cpp: the one synopsis, which a test holds the README and the manual
// page to).
//
// Exit status, the same for every command: 0 when all went well; 1 when a
// file was refused or could not be read (or add found the tape in use), list
// found damage or info a file add would refuse; 2 for a command line that
// cannot be run; after a failure of the tape itself (add, clear, convert) its run-time
// error code, 3 and up (cli/messages.h); 203 when memory ran out.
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
