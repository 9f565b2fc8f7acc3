// What add --json says of a run: each FILE's outcome as the run met it.
#pragma once

#include <string>
#include <vector>

#include "files/result.h"
#include "tape/formats.h"
#include "tape/session.h"

namespace cli {

struct AddReport {
  struct File {
    enum class Outcome {
      Added,       // appended; on the tape only if the run was kept
      Refused,     // not appended (why, message), and the run went on
      Unreadable,  // it could not be read (message), and the run went on
    };
    Outcome outcome = Outcome::Added;
    std::string path;
    tape::TAPEHEADER record{};  // Added: the entry's head as written
    tape::Appended::Why why{};  // Refused
    std::string message;        // Refused, Unreadable: the line said on standard error
  };
  std::vector<File> files;  // in the order the run came to them (its tape order)
  // True once the run is on disk; otherwise nothing of it stays.
  bool kept = false;
  // --tape-loaders: what was rewritten and the order chosen, a line end
  // behind each line (PlanWords::out).
  std::string plan;
};

}  // namespace cli
