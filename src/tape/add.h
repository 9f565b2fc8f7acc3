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
  // Goes to column 1, row 10 and writes `text` (no line end): what was found
  // on the way, such as an unfinished earlier add that was undone. The menu
  // blanks it with the next result line.
  virtual void note(std::string_view text) = 0;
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
  std::string reason;  // Failed: what became of the tape, and why, for standard error
};

// What the clear command (menu key 2) did.
struct ClearEnd {
  std::string refusal;   // the row-9 line when the tape could not be held; empty: cleared
  std::string recovery;  // the recovery line when an unfinished add was undone first
};

// Menu key 2 (and zxreel clear): holds the tape (open_tape, waiting as
// `options` say), empties it and flushes it.
files::Result<ClearEnd> CLEARTAPE(files::Sys& sys, const std::string& TAPEFILENAME,
                                  const OpenOptions& options = {});

// The line for standard error after a session stopped on `error` and was
// rolled back: that the tape is as it was, and, where the journal could not
// be written beside the tape, that zxreel needs to write there.
std::string rolled_back_reason(const std::string& TAPEFILENAME, const files::RunError& error,
                               std::string_view what);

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
//  - hold the tape image (open_tape: created if it does not exist, never
//    truncated); a tape that cannot be held (in use, a strange journal, a
//    disk image) gives its line and nothing else; an unfinished earlier add
//    that was undone is noted on row 10 and the add goes on; a .tzx file that
//    is not empty and no TZX tape gives the foreign line, with nothing
//    written and the source not opened;
//  - read the source (read_source) and append it (Session::append, asking
//    about the autostart line); refusals show their line with the tape
//    unchanged (a tape that did not exist is left empty); of all the lines
//    only the refusal of a bad header (FILENAME + kNotTrDosSuffix) ends its
//    line;
//  - commit the session (the entry on disk, the journal gone, the lock
//    released) and only then show the result line.
// Any failed file operation ends with Failed, the tape rolled back to what it
// held before the add. A Ctrl-Break at the autostart question (an exception
// from AddIo::ask) commits the entry as it stands, without its line, and
// passes on.
AddEnd ADDTOTAPE(files::Sys& sys, AddIo& io, const std::string& TAPEFILENAME);

}  // namespace tape
