// The add-file command: pick a TR-DOS file, check its header and append it to
// the tape image as one entry; for a BASIC program, carry its autostart line
// into the entry unless the user declines. It is a one-source use of
// tape::Session (tape/session.h).
//
// The command talks to the screen and the picker only through AddIo, so this
// folder needs no terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/file.h"
#include "files/result.h"
#include "tape/session.h"

namespace tape {

struct Picked {
  std::uint16_t status = 0;  // 0: worked; anything else: the picker failed
  std::string FILENAME;      // absolute path of the chosen file; empty after Esc
};

// What the add-file command needs from the screen and the picker.
class AddIo {
 public:
  virtual ~AddIo() = default;
  // The file picker: mask "*.*", attributes 0xFF, column 25, rows 3 to 20,
  // 3 columns, the picker colours.
  virtual Picked pick() = 0;
  // Goes to column 1, row 9 and writes `text`, then a line end if `end_line`.
  virtual void result_line(std::string_view text, bool end_line) = 0;
  // Goes to column 1, row 9, writes `question` (no line end) and reads one key
  // without echo. It may throw console::Interrupted; the command lets it pass.
  virtual char32_t ask(std::string_view question) = 0;
};

// What the menu does once the command is over.
struct AddEnd {
  enum class Kind {
    Menu,          // back to the menu loop (a result line may have been shown)
    PickerFailed,  // write "*** ERROR ***" and a line end, exit with picker_status
    Failed,        // a file operation failed: write the report of `error`, exit with its code
  };
  Kind kind = Kind::Menu;
  std::uint16_t picker_status = 0;
  files::RunError error{files::ErrorCode::GeneralFailure, {}};
};

// A reader of a whole source needs no more than this (see tape/source.h).
inline constexpr std::size_t kSourceBuffer = kSourceMax;

inline constexpr std::string_view kDisableAutostartQuestion =
    "Disable autostart ? (Y/N)                  ";  // 43

// Asks kDisableAutostartQuestion through AddIo: only a lower-case 'y' drops
// the autostart line.
class AskAutostart final : public AutostartChoice {
 public:
  explicit AskAutostart(AddIo& io) : io_(io) {}
  bool keep(std::uint16_t) override { return io_.ask(kDisableAutostartQuestion) != U'y'; }

 private:
  AddIo& io_;
};

// Menu key 1. In order:
//  - pick a file; a nonzero status ends with PickerFailed, Esc with Menu and
//    nothing touched;
//  - open and lock the tape image (Session::open: created if it does not
//    exist, never truncated); another program holding it gives the busy line
//    and nothing else; an unfinished earlier add that had to be cut gives the
//    recovery line and the command ends there, so that the user sees it; a
//    .tzx file that is not empty and no TZX tape gives the foreign line, with
//    nothing written and the source not opened;
//  - read the source (read_source) and append it (Session::append, asking
//    about the autostart line); refusals show their line with the tape
//    unchanged (a tape that did not exist is left empty); of all the lines
//    only the refusal of a bad header (FILENAME + kNotTrDosSuffix) ends its
//    line;
//  - finish the session (the entry on disk, the journal gone, the lock
//    released) and only then show the result line.
// Any failed file operation ends with Failed, the tape holding what it held
// before the add.
AddEnd ADDTOTAPE(files::Sys& sys, AddIo& io, const std::string& TAPEFILENAME);

}  // namespace tape
