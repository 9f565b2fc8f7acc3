// add --tape-loaders: what the command line says of the loader plan
// (trdos/loader_plan.h).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "trdos/loader_plan.h"
#include "trdos/source.h"

namespace cli {

struct PlanWords {
  // For standard output, a line end behind each line: each rewritten call
  // ("<file>: line 20: LOAD "fire" CODE 24832"), each autostart line given,
  // and the order chosen ("tape order: <file>, ...").
  std::string out;
  // Lines for standard error, without "zxreel: " and line ends: a loader
  // left as it is (the file, the line, why), a file asked for that the run
  // does not add, one loaded twice, an array that goes on as bytes.
  std::vector<std::string> err;
};

// `sources` are the ones the plan was made of, by the same places.
PlanWords plan_words(const trdos::LoaderPlan& plan, std::span<const trdos::Source> sources);

}  // namespace cli
