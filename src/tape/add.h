// The add-file command: pick a TR-DOS file, check its header and append it to
// the tape image as one entry; for a BASIC program, carry its autostart line
// into the entry unless the user declines.
//
// The command talks to the screen and the picker only through AddIo, so this
// folder needs no terminal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/buffered.h"
#include "files/file.h"
#include "files/result.h"
#include "tape/formats.h"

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
  // Goes to column 1, row 9 and writes `text` (no line end).
  virtual void result_line(std::string_view text) = 0;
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

// The row-9 texts, padding included.
inline constexpr std::string_view kOkLine =
    "O.K.                                                ";  // 52
inline constexpr std::string_view kOkAfterYesLine =
    "O.K.                                      ";  // 42
inline constexpr std::string_view kDisableAutostartQuestion =
    "Disable autostart ? (Y/N)                  ";  // 43
inline constexpr std::string_view kNotTrDosSuffix =
    " is not TR-DOS archive file                            ";  // 55
inline constexpr std::string_view kShortSourceSuffix =
    " is shorter than its header says                            ";  // 60

// Buffer sizes: the source reader holds a whole source (header, the largest
// payload and the 4 autostart bytes), so the length check is one look ahead;
// the tape writer holds a whole entry, so an entry is one write.
inline constexpr std::size_t kSourceBuffer = sizeof(BETAHEADER) + 65535 + 4;
inline constexpr std::size_t kTapeBuffer = kEntryOverhead + 65535;

// The state of one add, under the names the command has always used. The
// command owns one for its run.
struct AddState {
  std::string FILENAME;
  std::optional<files::File> FDISK;  // the source, read-only
  std::optional<files::File> FTAPE;  // the tape image
  std::optional<files::Reader> disk_in;
  std::optional<files::Writer> tape_out;
  tape::BETAHEADER BETAHEADER{};
  tape::TAPEHEADER TAPEHEADER{};
  std::int64_t HEADSM = 0;  // offset of the new entry: the tape's length before the add
  std::array<std::uint8_t, 256> BUF{};
  std::uint8_t CB2 = 0;  // running XOR of the payload
};

// Menu key 1. In order:
//  - pick a file; a nonzero status ends with PickerFailed, Esc with Menu and
//    nothing touched;
//  - open the tape image for writing, creating it only when it does not exist
//    (never truncating it); HEADSM := its length;
//  - open the source read-only and read and check its header: a bad checksum
//    shows FILENAME + kNotTrDosSuffix; a source with fewer than 17 + FL bytes
//    shows FILENAME + kShortSourceSuffix; in both cases the tape is unchanged
//    (a tape that did not exist is left empty);
//  - append TAPEHEADER, the FL payload bytes in 256-byte pieces through BUF,
//    and CB2; for a BASIC source with bytes behind the payload, AUTOSTART;
//  - close the source, flush the tape to disk, close it, show the result line.
// Any failed file operation ends with Failed and the tape cut back to HEADSM,
// so it never keeps part of an entry.
AddEnd ADDTOTAPE(files::Sys& sys, AddIo& io, const std::string& TAPEFILENAME);

// The autostart step for a BASIC entry already appended (and written out) at
// HEADSM; the source is positioned directly behind the payload. Reads 2 bytes
// (ignored) and the autostart line; if both reads are whole and the line is
// not 0, asks kDisableAutostartQuestion: a lower-case 'y' keeps STADR = 0xFFFF
// and gives kOkAfterYesLine; any other key rewrites the 24 bytes at HEADSM
// with STADR = the line and a new CB. Returns the result line to show once
// the tape is safely closed.
files::Result<std::string_view> AUTOSTART(AddState& state, AddIo& io);

}  // namespace tape
