// The command line: what the user asked for, read by the usual getopt rules.
//
// Options may stand anywhere among the operands, until "--", after which
// every word is an operand. A long option may be shortened to any prefix that
// names only one option, and takes its argument as "--tape=X" or "--tape X";
// a short option takes it as "-tX" or "-t X". Short options without
// arguments may be grouped ("-hV"). A lone "-" is an operand.
#pragma once

#include <string>
#include <vector>

namespace cli {

inline constexpr const char* kDefaultTape = "tape_zx.spc";

struct Command {
  enum class Kind {
    Help,     // --help: the usage on standard output, exit 0
    Version,  // --version
    Add,      // add [-t TAPE] [--no-autostart] [--tape-loaders] [--wait[=SECONDS]] FILE...
    List,     // list [TAPE]
    Info,     // info FILE...
    Clear,    // clear [--wait[=SECONDS]] [TAPE]
    Convert,  // convert [-d DIR] [--format tap|tzx|spc] [-j N] [--json] [-f] IMAGE...
    Wrong,    // a command line that cannot be run: `error`, then the usage on stderr
  };
  Kind kind = Kind::Wrong;
  std::string tape = kDefaultTape;  // add, list and clear
  bool autostart = true;            // add: false after --no-autostart
  // add and clear: how long to wait for another program's lock, in seconds;
  // 0 not at all (no --wait), negative without a limit (--wait alone).
  double wait_seconds = 0;
  bool tape_loaders = false;       // add: true after --tape-loaders
  std::vector<std::string> files;  // add, info and convert
  // convert: where the tapes go, their format, how many images at once (0:
  // one per core), the report as JSON, and whether a tape may replace a file
  // of its name.
  std::string dir = ".";
  std::string format = "tzx";
  unsigned jobs = 0;
  bool json = false;
  bool force = false;
  std::string error;  // Wrong: what is wrong, without "zxreel: "
};

// Reads the arguments that follow the program's name. The first of --help,
// --version or a fault met from left to right decides; otherwise the first
// operand names the command.
Command parse(const std::vector<std::string>& args);

}  // namespace cli
