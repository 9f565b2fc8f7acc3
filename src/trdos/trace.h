// The trace of a machine-code loader: the boot program of a TR-DOS disk run
// in a Z80 with the memory a 48K disk machine has once the boot is loaded,
// and its calls of TR-DOS served from the disk image.
//
// The machine: the BASIC program and its variables at 23867 (TR-DOS keeps its
// 112 bytes of system variables in front of it), the system variables a
// loader reads set as the disk system leaves them (23796/23797, the sector
// and track behind what was last read: behind the boot's own sectors; 23814,
// the characters find compares: 9; the rest of TR-DOS's zero), RAMTOP
// at 65367, interrupts in mode 1. Once the code pages 128K memory (OUT to
// #7FFD), it has the 128K machine's eight banks, the one paged in at
// #C000 (banks 5 and 2 copied from #4000 and #8000 when paged in there, and
// back when paged out). The ROM is not there: only a few of its
// routines are modelled (those that return at once, and #1FC6, by which
// code finds where it runs); code that enters any other part of it ends the
// trace there.
//
// The boot's BASIC is followed from its autostart line (its first line
// without one) through the statements that matter to a loader: RANDOMIZE USR,
// PRINT USR and LET x = USR run machine code at the address the expression
// gives (numbers, VAL "…", PEEK, + - * /, brackets, variables of the program
// and simple LET assignments); CLEAR, POKE and GO TO are followed; a BASIC
// call of TR-DOS (USR 15619 and its REM) and other statements are passed
// over. Machine code runs until it returns to BASIC, reads the keyboard,
// enters a part of the ROM not modelled or memory that nothing has loaded,
// or has read nothing for 4 seconds of Spectrum time (400 seconds in all at
// most). Time a loader only waits passes at once, as it does not change
// what the code does next: a HALT waits for the next interrupt, and a delay
// loop (DJNZ back over nothing but NOPs, PUSHes and POPs that write only
// below the stack pointer, no interrupt in between) runs its rounds up to
// the next interrupt in one go, B, R and the time as the rounds would
// leave them.
//
// Served: #3D13 with
//   C = 5, read sectors: B sectors from track D, sector E to HL; afterwards
//     A = 0, HL past the data, DE and 23796/23797 the track and sector
//     behind them, as TR-DOS leaves them; BC, IX, IY kept;
//   C = #13 and #14: the 16 bytes from HL to the descriptor at 23773, and
//     back;
//   C = #0A, find a file: the name and type in 23773..23781, their first
//     (23814) characters (9, as TR-DOS sets it, when the trace starts; a
//     count outside 1 to 9 is taken as 9), against the catalogue's entries
//     in order, deleted ones (first byte 1) passed over, up to the first
//     free one (first byte 0); C the entry's number, #FF for none (a
//     Problem, but the call is served: the loader goes on as it would);
//   C = #08: catalogue entry A into 23773..23788;
//   C = #0E, load a file: the file of the descriptor at 23773, A = 0 to the
//     address and of the length the descriptor gives, A = #FF to HL (that
//     length), A = 3 to HL, DE bytes; exactly that many bytes, from the
//     descriptor's track (byte 15) and sector (byte 14); 23796/23797 left
//     behind its sectors. A verify (23801 not 0) changes no memory and reads
//     nothing for the tape. Another A, or a BASIC file (which TR-DOS loads
//     as a program), is a Problem that ends the trace;
//   C = 0 (restore), 1 (select drive A) and #18 (read the disk's system
//     sector): they set the drive up and change nothing a loader reads.
// The programmer's manual and the ROM's descriptions are silent or differ
// on what else these calls leave in the registers: the trace (and the tape's
// stand-in) keeps every register and the flags but C for #0A, so that a
// loader goes on the same from both (on the tape, the ROM's loader changes
// AF' in a load). Any other function, another TR-DOS entry, or a read past
// the end of a disk made of one Hobeta file, is a Problem and ends the
// trace; so is a #08 past the catalogue's last entry.
//
// The trace says what it found as values (Problem, Ending); the front ends
// word them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "trdos/disk_image.h"

namespace trdos {

// A disk as TR-DOS sees it: 256-byte sectors, 16 to a track, track 0 the
// catalogue. An SCL image is laid out as TR-DOS would write it to an empty
// disk: its files one after another from track 1.
struct Disk {
  // Sector n at n * 256; what lies past the end reads as 0. A TRD's are the
  // image's own bytes (the image outlives the Disk); an SCL's are `made`.
  std::span<const std::uint8_t> bytes;
  std::vector<std::uint8_t> made;
  std::vector<std::uint32_t> first_sector;  // by place in image.files
  // A disk made of one Hobeta file alone: past `bytes` lie the other files
  // of the disk it came from, which are not here. A read there is a Problem
  // (OutsideFile), not zeros.
  bool lone_file = false;

  Disk() = default;
  Disk(Disk&&) = default;  // `made` keeps its buffer, so `bytes` stays right
  Disk(const Disk&) = delete;
  Disk& operator=(const Disk&) = delete;
};
Disk disk_of(const trdos::DiskImage& image);

inline constexpr std::uint16_t kDiskProg = 23867;  // where BASIC starts on the disk machine
inline constexpr std::uint16_t kTapeProg = 23755;  // and without the disk system

// Where a byte in memory came from.
struct Origin {
  static constexpr int kNone = -3;     // there at the start (the ROM, zeros)
  static constexpr int kMade = -2;     // written by the code, from no byte it read
  static constexpr int kProgram = -1;  // the boot's program and variables
  int block = kNone;                   // kProgram, or the read (index into Trace::reads)
  std::uint32_t offset = 0;            // into the program, or into the read's data
};

// A catalogue entry's name and type letter (its first 9 bytes).
using FileName = std::array<std::uint8_t, 9>;

// A read of sectors (C = 5), or the load of a file (C = #0E).
struct Read {
  std::uint16_t site = 0;  // the instruction that reached #3D13 (a CALL or JP)
  std::uint16_t address = 0;
  std::uint8_t track = 0;
  std::uint8_t sector = 0;
  std::uint8_t count = 0;  // sectors
  // count * 256 bytes for a read of sectors, the file's length for a load:
  // what the call put in memory, as the disk has it.
  std::vector<std::uint8_t> data;
  unsigned function = 5;  // C
  FileName file{};        // a load's file
  // Where the two bytes of the call's address came from; nullopt where they
  // are not two bytes of one block in a row (code made at run time).
  std::optional<Origin> patch;
};

// Any other call of TR-DOS the trace served (a verify among them): what the
// tape must answer in its place.
struct Call {
  std::uint16_t site = 0;
  unsigned function = 0;        // C
  std::optional<Origin> patch;  // as Read::patch
};

// A catalogue entry the trace found (#0A) or read (#08).
struct CatalogueEntry {
  std::uint8_t number = 0;
  std::array<std::uint8_t, 16> bytes{};
  bool operator==(const CatalogueEntry&) const = default;
};

// A call of TR-DOS the trace cannot serve or the tape cannot carry patched.
struct Problem {
  enum class Kind {
    Function,       // a function other than read sectors (`function`, C)
    Entry,          // an entry of TR-DOS other than #3D13 (`address`)
    Streams,        // more than `limit` bytes read in all: the loader streams
    OddRead,        // a read TR-DOS does not make: `count`, `track`, `sector`, `address`
    NotCallOrJump,  // #3D13 reached by an instruction other than CALL or JP
    MadeAtRunTime,  // the call's address bytes are not two bytes of one block
    OutsideFile,    // a read past a lone file's disk (Disk::lone_file): `count`, `track`,
                    // `sector`, `address`
    NotFound,       // find (#0A) found no file `file` (served: C = #FF)
    NoEntry,        // a catalogue entry `entry` past the last one (#08)
    LoadMode,       // a load (#0E) of `file` with A = `mode`, which the trace does not know
  };
  Kind kind = Kind::Function;
  std::uint16_t place = 0;  // the instruction that reached TR-DOS
  unsigned function = 0;
  std::uint16_t address = 0;
  std::uint8_t track = 0;
  std::uint8_t sector = 0;
  std::uint8_t count = 0;
  std::size_t limit = 0;
  FileName file{};
  unsigned entry = 0;
  unsigned mode = 0;
};

// How the trace ended. `address`: where the code was (EntersRom,
// RunsUnloaded, ReadsKeyboard), or the USR's address (UsrAfterBasicCall,
// UsrRom, UsrUnloaded).
struct Ending {
  enum class Kind {
    ProgramEnds,        // BASIC ran out of lines, or stopped
    Unserved,           // a call the trace cannot serve (the problem says which), at `address`
    EntersRom,          // a part of the ROM that is not modelled
    RunsUnloaded,       // memory nothing has put anything in
    ReadsKeyboard,      // an IN from the keyboard's ports
    RanOn,              // 4 seconds without a read (or the 400 in all)
    UsrUnknown,         // a USR address the trace cannot work out
    UsrAfterBasicCall,  // a USR behind a BASIC call of TR-DOS, which may run what it loaded
    UsrRom,             // a USR into the ROM
    UsrUnloaded,        // a USR, before any code ran, outside the program
  };
  Kind kind = Kind::ProgramEnds;
  std::uint16_t address = 0;
};

struct Trace {
  std::vector<Read> reads;  // in the order the loader makes them
  std::vector<Call> calls;  // the other calls served, in order
  // The entries found or read, by number, each once.
  std::vector<CatalogueEntry> entries;
  std::vector<Problem> problems;
  // Where the code paged 128K memory (OUT to #7FFD); nullopt for never.
  std::optional<std::uint16_t> pages_128k;
  // The BASIC line whose OUT pages it (OUT 32765, …); nullopt for none.
  std::optional<std::uint16_t> paging_line;
  bool ran_code = false;  // machine code of the boot's own program or variables ran
  // The first USR into the program at an address written out (no PEEK of
  // PROG): the loader relies on the disk machine's layout.
  std::optional<std::uint16_t> fixed_entry;
  Ending ended;
  // Bytes that must not be touched until the last call served is done:
  // every byte written (the reads' data and the stack included) up to its
  // end. Empty when no code ran: then nothing is.
  std::vector<bool> busy;
  bool is_busy(std::size_t address) const { return address < busy.size() && busy[address]; }
};

// The 64 KB a trace runs in, for the traces of a run one after another.
// Each trace starts from the same memory (the ROM as modelled, the screen
// clear, the rest zero); between traces only the bytes the last one changed
// are put back, and most boots run no code and change a few hundred.
class TraceMemory {
 public:
  TraceMemory();
  // The memory as a trace starts with it.
  std::array<std::uint8_t, 65536>& fresh();
  // Bytes from `at` on, `length` of them, are no longer as they started.
  void changed(std::uint16_t at, std::size_t length = 1) {
    lo_ = std::min<std::uint32_t>(lo_, at);
    hi_ = std::max<std::uint32_t>(
        hi_, static_cast<std::uint32_t>(std::min<std::size_t>(0x10000, std::size_t{at} + length)));
  }

 private:
  std::array<std::uint8_t, 65536> bytes_;
  std::uint32_t lo_ = 0x10000;  // what changed: [lo_, hi_)
  std::uint32_t hi_ = 0;
};

// `program` is the boot's program and variables (the first `vars_length`
// bytes of its data); `boot_sector` where it lies on the disk, `autostart`
// its line. The trace runs in `memory`, or in memory of its own.
Trace trace_loader(const Disk& disk, std::span<const std::uint8_t> program,
                   std::size_t program_length, std::uint32_t boot_sector,
                   std::optional<std::uint16_t> autostart, TraceMemory& memory);
Trace trace_loader(const Disk& disk, std::span<const std::uint8_t> program,
                   std::size_t program_length, std::uint32_t boot_sector,
                   std::optional<std::uint16_t> autostart);

}  // namespace trdos
