// add --tape-loaders and convert: what the command line says of a run's
// plan (trdos/tape_run.h): of each machine-code loader traced
// (cli/mc_loaders.h), then of the BASIC loaders rewritten and the order.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "trdos/source.h"
#include "trdos/tape_run.h"

namespace cli {

struct PlanWords {
  // For standard output, a line end behind each line: each rewritten call
  // ("<file>: line 20: LOAD "fire" CODE 24832"), each autostart line given,
  // and the order of the tape ("tape order: <file>, ...").
  std::string out;
  // Lines for standard error, without "zxreel: " and line ends: a loader
  // left as it is (the file, the line, why), a file asked for that the run
  // does not add, one loaded twice, an array that goes on as bytes.
  std::vector<std::string> err;
};

// `gathered` are the sources as plan_tape_run left them.
PlanWords run_words(const trdos::TapeRun& run, std::span<const trdos::Source> gathered);

}  // namespace cli
