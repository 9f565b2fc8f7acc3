// The command line's words for what the trace of a machine-code loader
// returns: one row per problem and ending kind, with the fields each names.
#include "cli/mc_loaders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row pairs a hand-built problem with the exact sentence trace_problem_text must return, so a
// change of wording there has to be made here too. The second initialiser, 0x5D32 or 0x6BA1, turns
// up in none of these sentences.
TEST(TraceText, EachProblemIsSaidWithItsFields) {
  using Kind = trdos::Problem::Kind;
  struct Row {
    trdos::Problem problem;
    std::string text;
  };
  // Four fields feed one sentence: count, track and sector come out in decimal, the address in
  // hex, so 0x3C00 reads as #3C00.
  trdos::Problem odd{Kind::OddRead, 0x5D32};
  odd.count = 0;
  odd.track = 3;
  odd.sector = 17;
  odd.address = 0x3C00;
  trdos::Problem entry{Kind::Entry, 0x5D32};
  entry.address = 0x3D2F;
  trdos::Problem streams{Kind::Streams, 0x5D32};
  // The limit is set in bytes but told in KB: 1024 * 1024 comes out as 1024 KB.
  streams.limit = 1024 * 1024;
  // Eight characters of name padded with blanks, then the type letter. The text must drop the
  // padding and show the type apart: "scr" (type C).
  const trdos::FileName scr = {'s', 'c', 'r', ' ', ' ', ' ', ' ', ' ', 'C'};
  trdos::Problem not_found{Kind::NotFound, 0x5D32};
  not_found.file = scr;
  trdos::Problem no_entry{Kind::NoEntry, 0x5D32};
  no_entry.entry = 200;
  trdos::Problem mode{Kind::LoadMode, 0x5D32};
  mode.file = scr;
  mode.mode = 7;
  // Only the function number differs between these rows: 1 and 6 must bring their names in
  // brackets, while 9 must do without.
  const auto function = [](unsigned c) {
    trdos::Problem p{Kind::Function, 0x6BA1};
    p.function = c;
    return p;
  };
  // The rows hold copies of the problems above, so a field set after this point would not reach
  // them.
  const std::vector<Row> rows = {
      {function(1), "TR-DOS function 1 (select drive) is not served"},
      {function(6), "TR-DOS function 6 (write sectors) is not served"},
      {function(9), "TR-DOS function 9 is not served"},  // no name known
      {entry, "TR-DOS entry #3D2F is not served"},
      {streams,
       "the loader has read more than 1024 KB: it streams from the disk, which a tape cannot "
       "follow"},
      {odd, "a read of 0 sectors from track 3, sector 17 to #3C00 is not one TR-DOS makes"},
      {{Kind::NotCallOrJump, 0x5D32},
       "TR-DOS is reached by an instruction other than CALL or JP #3D13, which cannot be patched"},
      {{Kind::MadeAtRunTime, 0x5D32},
       "the call is code made at run time, which the tape cannot carry patched"},
      {not_found, "TR-DOS finds no file \"scr\" (type C) on the disk"},
      {no_entry, "catalogue entry 200 is asked for, past the catalogue's last"},
      {mode, "a load of file \"scr\" (type C) with A = 7 is not one the trace knows"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(cli::trace_problem_text(row.problem), row.text);
  }
}

// Addresses in machine code are expected in hex (#6BA1), those of a USR in decimal (USR 25000), as
// BASIC writes them. RanOn stands twice because its words also depend on whether the trace read
// anything.
TEST(TraceText, EachEndingIsSaidWithItsAddress) {
  using Kind = trdos::Ending::Kind;
  struct Row {
    trdos::Ending ending;
    bool read;  // the trace made a read
    std::string text;
  };
  const std::vector<Row> rows = {
      {{Kind::ProgramEnds}, false, "the program ends"},
      {{Kind::Unserved, 0x6BA1},
       false,
       "the code calls TR-DOS at #6BA1 for what the trace cannot serve"},
      {{Kind::EntersRom, 0x0E44},
       true,
       "the code enters the ROM at #0E44, which the trace has not"},
      {{Kind::RunsUnloaded, 0x7FF6}, true, "the code runs at #7FF6, where nothing was loaded"},
      {{Kind::ReadsKeyboard, 0x6877}, true, "the code reads the keyboard at #6877"},
      {{Kind::RanOn}, false, "the code ran on without calling TR-DOS"},
      {{Kind::RanOn}, true, "the code ran on without reading more"},
      {{Kind::UsrUnknown},
       false,
       "the address of a USR is an expression the trace cannot work out"},
      {{Kind::UsrAfterBasicCall, 25000},
       false,
       "USR 25000 runs what a BASIC call of TR-DOS before it may have loaded"},
      {{Kind::UsrRom, 3503}, false, "USR 3503 calls the ROM"},
      {{Kind::UsrUnloaded, 40000}, false, "USR 40000 runs code that nothing has loaded"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // A fresh trace for each row, so that a read added for one cannot change the words of the
    // next.
    trdos::Trace t;
    t.ended = row.ending;
    // One default read is enough: what counts for RanOn is that there is one, not what it holds.
    if (row.read) t.reads.emplace_back();
    EXPECT_EQ(cli::trace_ending_text(t), row.text);
  }
}

}  // namespace
