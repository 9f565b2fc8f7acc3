// The add-file command (menu key 1) and the clear command (key 2), with the
// row-9 texts they show: pick a TR-DOS file, check its header and append it
// to the tape image as one entry; for a BASIC program, carry its autostart
// line into the entry unless the user declines. The tape work is
// tape::Session's (tape/session.h); this is what the menu makes of it.
//
// The command talks to the screen and the picker only through AddIo, so it
// needs no terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/file.h"
#include "files/result.h"
#include "tape/session.h"

namespace menu {

// The row-9 texts, padding included.
inline constexpr std::string_view kOkLine =
    "O.K.                                                ";  // 52
inline constexpr std::string_view kOkAfterYesLine =
    "O.K.                                      ";  // 42
inline constexpr std::string_view kNotTrDosSuffix =
    " is not TR-DOS archive file                            ";  // 55
inline constexpr std::string_view kShortSourceSuffix =
    " is shorter than its header says                            ";  // 60
inline constexpr std::string_view kBusySuffix =
    " is in use by another program                            ";  // 57
inline constexpr std::string_view kRecoveredSuffix =
    " had an unfinished add: it was undone                            ";  // 65
inline constexpr std::string_view kKeptSuffix =
    " had an unfinished add, but was changed since: nothing was cut                           "
    " ";  // 90
inline constexpr std::string_view kChangedSuffix =
    " was changed by another program                            ";  // 59
inline constexpr std::string_view kTapeItselfSuffix =
    " is the tape itself                            ";  // 47
inline constexpr std::string_view kDiskImageSuffix =
    " is a disk image: zxreel only reads those                            ";  // 69
// A refused header whose file is a kind zxreel knows (trdos/file_kind.h): FILENAME
// and one of these, then kRowPadding blanks. A disk image that reaches the
// picker as a file is one whose name does not say so.
inline constexpr std::string_view kTapeImageFile = " is a tape image, not a TR-DOS file";
inline constexpr std::string_view kTrdImageFile =
    " is a TRD disk image, not a TR-DOS file: named .trd, it opens like a folder";
inline constexpr std::string_view kSclImageFile =
    " is an SCL disk image, not a TR-DOS file: named .scl, it opens like a folder";
// A file of a disk image whose sectors lie outside it: FILENAME, this, then
// kRowPadding blanks.
inline constexpr std::string_view kSectorsOutsideFile = " has sectors outside the image";
// The blanks behind every refusal's text that is not padded to its length.
inline constexpr std::size_t kRowPadding = 28;

inline constexpr std::string_view kDisableAutostartQuestion =
    "Disable autostart ? (Y/N)                  ";  // 43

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

// Asks kDisableAutostartQuestion through AddIo: only a lower-case 'y' drops
// the autostart line.
class AskAutostart final : public tape::AutostartChoice {
 public:
  explicit AskAutostart(AddIo& io) : io_(io) {}
  bool keep(std::uint16_t) override { return io_.ask(kDisableAutostartQuestion) != U'y'; }

 private:
  AddIo& io_;
};

// Menu key 1. In order:
//  - pick a file; a nonzero status ends with PickerFailed, Esc with Menu and
//    nothing touched;
//  - hold the tape image (tape::open_tape: created if it does not exist,
//    never truncated); a tape that cannot be held (in use, a strange
//    journal, a disk image, a name too long for its journal) gives its line
//    and nothing else; an unfinished earlier add that was undone is noted on
//    row 10 (or, where the tape was changed since and nothing was cut,
//    kKeptSuffix) and the add goes on; a
//    .tzx file that is not empty and no TZX tape gives the foreign line, with
//    nothing written and the source not opened;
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

// What the clear command (menu key 2) did.
struct ClearEnd {
  std::string refusal;   // the row-9 line when the tape could not be held; empty: cleared
  std::string recovery;  // the row-10 note when an unfinished add was undone first, or its
                         // journal set aside (kKeptSuffix)
};

// Menu key 2: holds the tape, empties it and flushes it (tape::clear_tape).
files::Result<ClearEnd> CLEARTAPE(files::Sys& sys, const std::string& TAPEFILENAME);

// The row-9 line for a tape that could not be held.
std::string held_not_line(tape::Opened::Kind kind, const std::string& TAPEFILENAME,
                          const std::string& journal, const std::string& why);

}  // namespace menu
