/*
 * Words what the trace of a machine-code loader found, once as the messages of a conversion
 * (mc_words) and once as indented lines for info (mc_info_lines). Both read the same McLoader
 * without changing it, and both take the reason for an unpatched call from trace_problem_text, so
 * the two reports agree. How the trace ended is told by mc_words alone. Each part of a report
 * hangs on its own condition, and the order of the tests is the order of the lines.
 */
#include "cli/mc_loaders.h"

#include <algorithm>
#include <cstdio>

#include "files/printable.h"

namespace cli {

namespace {

// An address as the trace's lines give it: "#5D32".
std::string hex(unsigned v) {
  // The mask keeps the number to four hex digits, so "#", the digits and the closing zero take 6
  // of the 8 bytes. A value past 16 bits wraps: 0x10000 comes out as "#0000".
  char s[8];
  std::snprintf(s, sizeof s, "#%04X", v & 0xFFFF);
  return s;
}

// Each name brings its own leading space, so it can follow the number directly. A function without
// a name here gives an empty string, and the message then has the number alone.
const char* function_name(unsigned c) {
  switch (c) {
    case 0:
      return " (restore)";
    case 1:
      return " (select drive)";
    case 6:
      return " (write sectors)";
    case 7:
      return " (catalogue)";
    case 8:
      return " (read a catalogue entry)";
    case 10:
      return " (find a file)";
    case 14:
      return " (load a file)";
    case 18:
      return " (erase a file)";
    default:
      return "";
  }
}

// The read a problem names: "a read of 8 sectors from track 5, sector 0 to
// #4000".
std::string asked_read(const trdos::Problem& p) {
  return "a read of " + std::to_string(p.count) + " sectors from track " + std::to_string(p.track) +
         ", sector " + std::to_string(p.sector) + " to " + hex(p.address);
}

// A file as TR-DOS names it: "scr" (type C).
std::string file_text(const trdos::FileName& f) {
  // The first eight bytes are the name, padded with spaces, and the ninth is the type. For "scr"
  // and five spaces the last non-space is at 2, so the erase starts at 3. A name of spaces only
  // gives npos, which wraps to 0 when 1 is added, and the whole name goes.
  std::string name(f.begin(), f.begin() + 8);
  name.erase(name.find_last_not_of(' ') + 1);
  return "\"" + files::printable(name) + "\" (type " +
         files::printable(std::string(1, static_cast<char>(f[8]))) + ")";
}

// Only 1 takes the singular; 0 reads as "0 calls patched".
std::string plural(std::size_t n, const std::string& one, const std::string& more) {
  return std::to_string(n) + " " + (n == 1 ? one : more);
}

}  // namespace

std::string trace_problem_text(const trdos::Problem& p) {
  using Kind = trdos::Problem::Kind;
  // There is no default, so that the compiler can warn of a kind left out. MadeAtRunTime leaves
  // the switch for the return at the end, which also covers a value outside the enum.
  switch (p.kind) {
    case Kind::Function:
      return "TR-DOS function " + std::to_string(p.function) + function_name(p.function) +
             " is not served";
    case Kind::Entry:
      return "TR-DOS entry " + hex(p.address) + " is not served";
    case Kind::Streams:
      // The limit is in bytes, and the division drops the remainder: 49152 is shown as 48 KB.
      return "the loader has read more than " + std::to_string(p.limit / 1024) +
             " KB: it streams from the disk, which a tape cannot follow";
    case Kind::OddRead:
      return asked_read(p) + " is not one TR-DOS makes";
    case Kind::NotCallOrJump:
      return "TR-DOS is reached by an instruction other than CALL or JP #3D13, which cannot be "
             "patched";
    case Kind::NotFound:
      return "TR-DOS finds no file " + file_text(p.file) + " on the disk";
    case Kind::NoEntry:
      return "catalogue entry " + std::to_string(p.entry) +
             " is asked for, past the catalogue's last";
    case Kind::LoadMode:
      return "a load of file " + file_text(p.file) + " with A = " + std::to_string(p.mode) +
             " is not one the trace knows";
    case Kind::MadeAtRunTime:
      break;
    case Kind::OutsideFile:
      return asked_read(p) +
             " lies outside the file, on a disk a Hobeta file alone does not bring: the boot "
             "goes on the tape as it is";
  }
  return "the call is code made at run time, which the tape cannot carry patched";
}

// Addresses of machine code are given in hex, but those of a USR in decimal, as they stand in a
// BASIC line. ProgramEnds breaks out to the last return.
std::string trace_ending_text(const trdos::Trace& t) {
  using Kind = trdos::Ending::Kind;
  const unsigned at = t.ended.address;
  switch (t.ended.kind) {
    case Kind::ProgramEnds:
      break;
    case Kind::Unserved:
      return "the code calls TR-DOS at " + hex(at) + " for what the trace cannot serve";
    case Kind::EntersRom:
      return "the code enters the ROM at " + hex(at) + ", which the trace has not";
    case Kind::RunsUnloaded:
      return "the code runs at " + hex(at) + ", where nothing was loaded";
    case Kind::ReadsKeyboard:
      return "the code reads the keyboard at " + hex(at);
    case Kind::RanOn:
      // The trace holds reads made before it ran on, so the words depend on whether there were
      // any.
      return t.reads.empty() ? "the code ran on without calling TR-DOS"
                             : "the code ran on without reading more";
    case Kind::UsrUnknown:
      return "the address of a USR is an expression the trace cannot work out";
    case Kind::UsrAfterBasicCall:
      return "USR " + std::to_string(at) +
             " runs what a BASIC call of TR-DOS before it may have loaded";
    case Kind::UsrRom:
      return "USR " + std::to_string(at) + " calls the ROM";
    case Kind::UsrUnloaded:
      return "USR " + std::to_string(at) + " runs code that nothing has loaded";
  }
  return "the program ends";
}

McWords mc_words(const std::string& name, const trdos::McLoader& loader) {
  McWords w;
  const std::string file = files::printable(name);
  const trdos::Trace& t = loader.trace;
  for (std::size_t k = 0; k < t.reads.size(); ++k) {
    const trdos::Read& r = t.reads[k];
    // Function 5 is the read of sectors, described by count, track and sector. Every other read is
    // told as the load of a file, with its name and the size of the data it brought.
    if (r.function != 5) {
      w.out += file + ": machine code at " + hex(r.site) + " loads file " + file_text(r.file) +
               ", " + std::to_string(r.data.size()) + " bytes, to " + hex(r.address) +
               (r.patch ? "" : " (not patched)") + "\n";
      continue;
    }
    w.out += file + ": machine code at " + hex(r.site) + " reads " + std::to_string(r.count) +
             " sectors from track " + std::to_string(r.track) + ", sector " +
             std::to_string(r.sector) + " to " + hex(r.address) +
             (r.patch ? "" : " (not patched)") + "\n";
  }
  // The room for the disk system matters only when a tape was made, so an empty `tape` keeps this
  // line out even if the entry is known.
  if (t.fixed_entry && !loader.tape.empty()) {
    w.out += file + ": runs machine code at " + std::to_string(*t.fixed_entry) +
             ", where the disk machine has it: the tape makes the disk system's room first\n";
  }
  // The total takes in the calls that are not reads: with 3 reads and 1 other call, 3 of them
  // patched, the line says "3 of 4 calls".
  if (!loader.tape.empty() && !t.reads.empty()) {
    w.out += file + ": " + std::to_string(loader.patched) + " of " +
             std::to_string(t.reads.size() + t.calls.size()) +
             " calls of TR-DOS patched to read the tape, through a routine at " +
             hex(loader.resident) + "; the trace ends: " + trace_ending_text(t) + "\n";
  }
  if (loader.autostart_given) {
    w.out += file + ": autostart line " + std::to_string(*loader.autostart_given) +
             " given, so that the starter's LOAD \"\" runs it\n";
  }
  // This needs an empty `reads` and the line on patched calls a non-empty one, so the trace's
  // ending is told at most once. Code that never ran gets no line, nor does a fixed entry.
  if (t.reads.empty() && t.ran_code && !t.fixed_entry) {
    w.out += file + ": its machine code read nothing through TR-DOS; the trace ends: " +
             trace_ending_text(t) + "\n";
  }
  // Problems are reported whether or not a tape was made, since they tell why a boot stays as it
  // is.
  for (const trdos::Problem& p : t.problems) {
    w.err.push_back(file + ": machine code at " + hex(p.place) + ": " + trace_problem_text(p));
  }
  if (loader.no_room) {
    w.err.push_back(file +
                    ": left as it is: no place in memory is free for the routine that "
                    "reads the tape");
  }
  // The two 128K findings are tested apart, so a boot that pages memory both from its code and
  // from a BASIC line gets both messages.
  if (t.pages_128k) {
    w.err.push_back(file + ": pages 128K memory (at " + hex(*t.pages_128k) +
                    "): it needs a 128K Spectrum");
  }
  if (t.paging_line) {
    w.err.push_back(file + ": line " + std::to_string(*t.paging_line) +
                    " pages 128K memory (OUT to #7FFD): it needs a 128K Spectrum");
  }
  // The count alone decides whether there is a message; `left_off_read` only chooses the reason
  // given.
  if (loader.left_off_bytes) {
    w.err.push_back(file + ": " + std::to_string(loader.left_off_bytes) +
                    " bytes behind the program and its variables are left off: " +
                    (loader.left_off_read
                         ? "its code reads them from the disk, and the boot stays as it is"
                         : "nothing the trace follows reads them"));
  }
  return w;
}

std::string mc_info_lines(const trdos::McLoader& loader) {
  const trdos::Trace& t = loader.trace;
  std::string out;
  if (!t.reads.empty()) {
    // Counts the file loads; what remains of `reads` is reads of sectors. With functions 5, 5 and
    // 14 this is 1, and the line begins "2 reads of sectors, 1 load of a file".
    const auto loads = static_cast<std::size_t>(std::count_if(
        t.reads.begin(), t.reads.end(), [](const trdos::Read& r) { return r.function != 5; }));
    std::string what;
    if (loads < t.reads.size())
      what = plural(t.reads.size() - loads, "read of sectors", "reads of sectors");
    if (loads)
      what += (what.empty() ? "" : ", ") + plural(loads, "load of a file", "loads of files");
    // `what` cannot be empty here, because `reads` is not and each read is in one of the two
    // groups, so the comma needs no test. Other calls with no read beside them get no "traced"
    // line.
    if (!t.calls.empty()) what += ", " + plural(t.calls.size(), "other call", "other calls");
    out += "  traced     " + what + " through TR-DOS, " +
           plural(loader.patched, "call patched", "calls patched") + " by --tape-loaders\n";
  }
  for (const trdos::Problem& p : t.problems) {
    out += "  stays:     machine code at " + hex(p.place) + ": " + trace_problem_text(p) + '\n';
  }
  // Unlike mc_words, this gives one 128K line at most: the address in the code comes before the
  // BASIC line.
  if (t.pages_128k) {
    out +=
        "  128K       needs a 128K Spectrum: its code pages memory at " + hex(*t.pages_128k) + '\n';
  } else if (t.paging_line) {
    out += "  128K       needs a 128K Spectrum: line " + std::to_string(*t.paging_line) +
           " pages memory\n";
  }
  if (loader.left_off_bytes) {
    out += "  left off   " + std::to_string(loader.left_off_bytes) +
           " bytes behind the program and its variables, " +
           (loader.left_off_read ? "which its code reads from the disk: the boot stays as it is\n"
                                 : "which nothing reads\n");
  }
  return out;
}

}  // namespace cli
