// The program's entry, its start screen and its one loop.
#pragma once

#include <string>

#include "console/console.h"
#include "console/picker.h"
#include "files/file.h"

namespace menu {

// How the program ends: the exit code, and the text (with its line end) that
// must be printed to standard output once the terminal has been restored, so
// that it stays readable: "^C", "*** ERROR ***" or the run-time error report.
// After "*** ERROR ***", `reason` says what the picker could not do, as one
// line for standard error (no program name in front, no line end). Both are
// safe for the terminal: control characters in names show as "?".
struct Exit {
  int code = 0;
  std::string report;
  std::string reason;
};

// Paints the start screen, asks for the tape image's name and runs the menu
// until the program ends. A Ctrl-Break is caught here and becomes exit 255.
Exit run(console::Console& console, files::Sys& sys);

}  // namespace menu
