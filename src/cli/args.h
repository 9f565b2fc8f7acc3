// The command line: what the user asked for, read by the usual getopt rules.
//
// Options may stand anywhere among the operands, until "--", after which
// every word is an operand. A long option may be shortened to any prefix that
// names only one option, and takes its argument as "--tape=X" or "--tape X";
// a short option takes it as "-tX" or "-t X". --wait (-w) may go without
// its number of seconds; the word after it is its number when it is one
// ("--wait 5", "-w 5"), and never a name. Short options without arguments
// may be grouped ("-hV"). A lone "-" is an operand.
#pragma once

#include <string>
#include <vector>

#include "tape/layout.h"

namespace cli {

struct Command {
  enum class Kind {
    Help,     // --help: the usage on standard output, exit 0
    Version,  // --version
    Add,      // add: each FILE onto the tape
    List,     // list: each TAPE
    Info,     // info: each FILE
    Clear,    // clear: the TAPE
    Convert,  // convert: one tape per IMAGE
    Wrong,    // a command line that cannot be run: `error`, then the usage on stderr
  };
  Kind kind = Kind::Wrong;
  std::string tape{tape::kDefaultTapeName};  // add and clear
  bool autostart = true;                     // add: false after --no-autostart
  // add and clear: how long to wait for another program's lock, in seconds;
  // 0 not at all (no --wait), negative without a limit (--wait alone).
  double wait_seconds = 0;
  bool tape_loaders = false;  // add: true after --tape-loaders
  // add, list, info and convert: one JSON document on standard output
  // (convert's is its report of the images).
  bool json = false;
  std::vector<std::string> files;  // add, info and convert: the FILEs; list: the TAPEs
  // convert: where the tapes go, their format, how many images at once (0:
  // one per core), and whether a tape may replace a file of its name.
  std::string dir = ".";
  std::string format = "tzx";
  unsigned jobs = 0;
  bool force = false;
  std::string error;  // Wrong: what is wrong, without "zxreel: "
};

// Reads the arguments that follow the program's name. The first of --help,
// --version or a fault met from left to right decides; otherwise the first
// operand names the command.
Command parse(const std::vector<std::string>& args);

}  // namespace cli
