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

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tape/loaders.h"
#include "tape/source.h"

namespace cli {

struct LoaderPlan {
  // Every source of the run once, in tape order, by its place in the run.
  std::vector<std::size_t> order;
  // By place in the run: how a source changes on its way to the tape
  // (tape::rewrite_source of it with these), or nullopt where it goes on as
  // it is. A loader whose calls can all be rewritten has them rewritten; a
  // program that a rewritten RUN "name" loads and that carries no autostart
  // line is given its first line as one, and so is the first loader on the
  // tape, which LOAD "" runs. Each is rewritten as it goes on,
  // so that the run holds one rewritten file at a time.
  struct Change {
    tape::Loader loader;  // the calls to rewrite; none for an autostart line alone
    std::optional<std::uint16_t> autostart;
  };
  std::vector<std::optional<Change>> changes;
  // What goes to standard output, a line end behind each line: each
  // rewritten call ("<file>: line 20: LOAD "fire" CODE 24832"), each
  // autostart line given, and the order chosen ("tape order: <file>, ...").
  std::string out;
  // Lines for standard error, without "zxreel: " and line ends: a loader
  // left as it is (the file, the line, why), a file asked for that the run
  // does not add, one loaded twice.
  std::vector<std::string> err;
};

// Takes the run's gathered sources (disk images already expanded, each with
// its path in FILENAME) in the run's order. A source that is no BASIC
// program may be its header alone: nothing else of it is looked at. Never
// fails: a source it cannot read as a program goes on unchanged, in its place.
LoaderPlan plan_tape_loaders(std::span<const tape::Source> sources);

}  // namespace cli
