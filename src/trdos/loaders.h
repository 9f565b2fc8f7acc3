// BASIC loaders that call TR-DOS, and their rewriting for tape.
//
// A program on a TR-DOS disk loads its parts through the disk system: a
// statement that calls TR-DOS's BASIC entry and hands it one command in the
// REM that follows,
//   RANDOMIZE USR 15619: REM : LOAD "fire" CODE 24832
// (also USR VAL "15619", PRINT USR, LET x = USR, any spacing; the command may
// be typed as keyword tokens or letter by letter). On a Spectrum without the
// disk system the call jumps into the ROM and the program stops. The tape
// equivalent is the command itself,
//   LOAD "fire" CODE 24832
// with the name as the tape knows it: no drive prefix ("a:"), no trailing
// blanks. RUN "name" becomes LOAD "name": a program loaded from tape runs
// from its autostart line.
//
// Commands with a tape equivalent: LOAD "n" (a program), LOAD "n" CODE
// [addr[,len]], LOAD "n" SCREEN$, LOAD "n" DATA ..., MERGE "n", RUN "n".
// Everything else is a refusal with a reason: USR 15616 (the TR-DOS command
// line), USR 15635 and 15663 (TR-DOS's entries for machine code), a command
// that writes or erases, any other command, more than one command, a name
// not written out in quotes, and machine code in the program that calls
// TR-DOS (a machine-code loader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "trdos/source.h"
#include "trdos/tape_header.h"

namespace trdos {

// A file a TR-DOS command asks for.
struct Wanted {
  std::string name;        // as the tape knows it: at most 8 characters, no trailing blanks
  char type = kBasicType;  // the TR-DOS type letter (trdos/tape_header.h)
  bool operator==(const Wanted&) const = default;
};

// Why a call of TR-DOS stays as it is; the front ends word it.
struct CallRefusal {
  enum class Kind {
    CommandLine,       // USR 15616: the TR-DOS command line, which a tape has not
    CodeEntry,         // USR `address`: a TR-DOS entry for machine code
    NoRem,             // no REM with a TR-DOS command follows the call
    NoCommand,         // the REM holds no TR-DOS command
    MoreThanOne,       // the REM holds more than one TR-DOS command
    WritesDisk,        // `verb` writes to the disk (SAVE, FORMAT, MOVE, NEW, COPY)
    ErasesFiles,       // `verb` (ERASE) erases files on the disk
    NoTapeEquivalent,  // `verb` has no tape equivalent
    NamesNoFile,       // `verb` names no file (RUN would run "boot")
    NameNotQuoted,     // the file name is not written out in quotes
    NameEmpty,         // the file name is empty
    NameTooLong,       // `name` is longer than a TR-DOS name (8 characters)
    MoreAfterName,     // `verb` "`name`" followed by more: not a form known here
    UnknownForm,       // `verb` "`name`" with what follows it: not a form known here
    MachineCode,       // machine code in the line calls TR-DOS
  };
  Kind kind = Kind::NoCommand;
  std::uint8_t verb = 0;      // the command's keyword token, where the kind names it
  std::string name{};         // the file name as written, where the kind names it
  std::uint16_t address = 0;  // CodeEntry: the address USR calls
  bool operator==(const CallRefusal&) const = default;
};

// One call of TR-DOS from a program.
struct TrdosCall {
  std::uint16_t line = 0;
  // nullopt when the call can be rewritten; otherwise why not.
  std::optional<CallRefusal> refusal;
  // The program bytes [from, to) of the call: from the statement that calls
  // TR-DOS to the end of its REM, or of the calling statement where no REM
  // follows (to is then a colon or the line's 0x0D). A rewritable call's
  // tape statement replaces them. For machine code that calls TR-DOS, empty.
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t line_start = 0;  // the program bytes [line_start, line_end) of its line,
  std::size_t line_end = 0;    // from the line number on
  // Rewritable calls only:
  std::string after;                    // the tape statement, listed
  std::vector<std::uint8_t> statement;  // the tape statement, tokenised
  Wanted loads;                         // the file it loads
  bool runs = false;                    // RUN: the program must start by itself

  bool rewritable() const { return !refusal; }
};

// The TR-DOS calls of one program, in line order.
struct Loader {
  std::vector<TrdosCall> calls;

  // A program that calls TR-DOS at all.
  bool calls_trdos() const { return !calls.empty(); }
  // One whose every call can be rewritten (and that has one).
  bool rewritable() const;
  // The first call that cannot be rewritten; nullptr for none.
  const TrdosCall* first_refusal() const;
};

// The calls in `program`, the lines of a BASIC program without its
// variables (basic::read_lines decides where the lines end).
Loader find_trdos_calls(std::span<const std::uint8_t> program);

// The program bytes of a source that is a BASIC program add would take (a
// right header checksum, type 'B', long enough for its header): the first
// min(FLENGTH, STADR) bytes of its data. Empty for any other source.
std::span<const std::uint8_t> basic_program(const Source& source);

// find_trdos_calls over basic_program(source).
Loader read_loader(const Source& source);

// A call as the Spectrum lists it, from `program` (the one it was found in):
// "RANDOMIZE USR 15619: REM :LOAD "fire" CODE 24832"; empty for machine code.
std::string listed_call(std::span<const std::uint8_t> program, const TrdosCall& call);

// The autostart line a BASIC source carries behind its program and
// variables (nullopt for none, as the add reads it), and the number of its
// first line (nullopt for a program without lines).
std::optional<std::uint16_t> autostart_of(const Source& source);
std::optional<std::uint16_t> first_line_of(const Source& source);

// The source as a new Hobeta file: each rewritable call of `loader` (from
// read_loader of this source) replaced by its tape statement, line lengths,
// the program length (FLENGTH) and the program-and-variables length (STADR)
// set to match, the variables kept; with `autostart`, that autostart line
// behind the program, else the one it carried. The data is padded to whole
// sectors (NSECT) and the header checksum set. With nothing to rewrite and
// no autostart line to give, or for a program that would grow past 65535
// bytes, the source comes back unchanged. FILENAME and the origin stay.
Source rewrite_source(const Source& source, const Loader& loader,
                      std::optional<std::uint16_t> autostart = std::nullopt);

}  // namespace trdos
