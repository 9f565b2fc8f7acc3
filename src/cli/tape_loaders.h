// zxreel add --tape-loaders: the run's sources, rewritten and ordered so that
// the BASIC loaders on them run from the tape (tape/loaders.h).
//
// A tape plays forward only and LOAD "" takes the first program, so the
// rewritten loaders come first, in the run's order, each followed by the files
// it loads in the order it loads them (a program it loads followed in turn by
// what that one loads); then every other source in the run's order. A file is
// found by its TR-DOS name and type letter, first among the files of the same
// disk image as the loader, then among all the run's files.
#pragma once

#include <string>
#include <vector>

#include "tape/source.h"

namespace cli {

struct LoaderPlan {
  // The sources in tape order: every source of the run once, a loader whose
  // calls can all be rewritten as its rewritten Hobeta file, a program that a
  // rewritten RUN "name" loads and that carries no autostart line with its
  // first line as one.
  std::vector<tape::Source> sources;
  // Lines for standard output, without line ends: each rewritten call
  // ("<file>: line 20: LOAD "fire" CODE 24832"), each autostart line given,
  // and the order chosen ("tape order: <file>, <file>, ...").
  std::vector<std::string> out;
  // Lines for standard error, without "zxreel: " and line ends: a loader
  // left as it is (the file, the line, why), a file asked for that the run
  // does not add, one loaded twice.
  std::vector<std::string> err;
};

// Takes the run's gathered sources (disk images already expanded, each with
// its path in FILENAME) in the run's order. Never fails: a source it cannot
// read as a program goes on unchanged, in its place.
LoaderPlan plan_tape_loaders(std::vector<tape::Source> sources);

}  // namespace cli
