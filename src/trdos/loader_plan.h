// zxreel add --tape-loaders: the run's sources, rewritten and ordered so that
// the BASIC loaders on them run from the tape (trdos/loaders.h). The plan
// says what it found as values; the command line words them
// (cli/tape_loaders.h).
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

#include "trdos/loaders.h"
#include "trdos/source.h"

namespace trdos {

struct LoaderPlan {
  // Every source of the run once, in tape order, by its place in the run.
  std::vector<std::size_t> order;
  // By place in the run: how a source changes on its way to the tape
  // (rewrite_source of it with these), or nullopt where it goes on as
  // it is. A loader whose calls can all be rewritten has them rewritten; a
  // program that a rewritten RUN "name" loads and that carries no autostart
  // line is given its first line as one, and so is the first loader on the
  // tape, which LOAD "" runs. Each is rewritten as it goes on,
  // so that the run holds one rewritten file at a time.
  struct Change {
    Loader loader;  // the calls to rewrite; none for an autostart line alone
    std::optional<std::uint16_t> autostart;
  };
  std::vector<std::optional<Change>> changes;
  // What the plan found, for the front end to say: `said` what it does (each
  // call rewritten, each autostart line given), `warnings` what it cannot,
  // each in the order found.
  struct Note {
    enum class Kind {
      Rewritten,          // the call at `line` of `file` becomes `after`
      AutostartForRun,    // `file` gets its first line `line` as autostart, for RUN in `by`
      AutostartForFirst,  // the first loader, `file`, gets its first line `line`, for LOAD ""
      LeftAsIs,           // `file` stays as it is: the call at `line` cannot be rewritten
      NotInRun,           // the call at `line` of `file` asks for `loads`, which the run lacks
      LoadedTwice,        // ... asks for `loads` again: the tape holds it once
      ArrayAsBytes,       // ... loads `loads` as an array, which goes on the tape as bytes
    };
    Kind kind = Kind::Rewritten;
    std::size_t file = 0;  // by place in the run
    std::uint16_t line = 0;
    std::string after;                     // Rewritten: the tape statement, listed
    std::optional<CallRefusal> refusal{};  // LeftAsIs: why
    Wanted loads{};                        // NotInRun, LoadedTwice, ArrayAsBytes
    std::size_t by = 0;                    // AutostartForRun: the loader, by place
  };
  std::vector<Note> said;
  std::vector<Note> warnings;
};

// Takes the run's gathered sources (disk images already expanded, each with
// its path in FILENAME) in the run's order. A source that is no BASIC
// program may be its header alone: nothing else of it is looked at. Never
// fails: a source it cannot read as a program goes on unchanged, in its place.
LoaderPlan plan_tape_loaders(std::span<const Source> sources);

}  // namespace trdos
