// What the command line says of a machine-code loader made to run from the
// tape (trdos/convert.h).
#pragma once

#include <string>
#include <vector>

#include "trdos/convert.h"

namespace cli {

struct McWords {
  std::string out;               // lines, each with its line end
  std::vector<std::string> err;  // lines without "zxreel: " and line end
};

// Why a call of TR-DOS stays as it is: "TR-DOS function 6 (write sectors)
// is not served".
std::string trace_problem_text(const trdos::Problem& p);
// How the trace ended: "the code reads the keyboard at #6877".
std::string trace_ending_text(const trdos::Trace& t);

// `name` is the boot's path as the run names it.
McWords mc_words(const std::string& name, const trdos::McLoader& loader);

// What info says of the same: the trace's reads, what stays and why, 128K,
// the bytes left off, as lines of info; empty for a boot whose trace found
// none of them.
std::string mc_info_lines(const trdos::McLoader& loader);

}  // namespace cli
