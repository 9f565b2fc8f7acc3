#include "cli/mc_loaders.h"

#include "files/printable.h"

namespace cli {

namespace {

std::string hex(unsigned v) {
  return trdos::hex_address(v);
}

}  // namespace

McWords mc_words(const std::string& name, const trdos::McLoader& loader) {
  McWords w;
  const std::string file = files::printable(name);
  const trdos::Trace& t = loader.trace;
  for (std::size_t k = 0; k < t.reads.size(); ++k) {
    const trdos::Read& r = t.reads[k];
    w.out += file + ": machine code at " + hex(r.site) + " reads " + std::to_string(r.count) +
             " sectors from track " + std::to_string(r.track) + ", sector " +
             std::to_string(r.sector) + " to " + hex(r.address) +
             (r.patch ? "" : " (not patched)") + "\n";
  }
  if (t.fixed_entry && !loader.tape.empty()) {
    w.out += file + ": runs machine code at " + std::to_string(*t.fixed_entry) +
             ", where the disk machine has it: the tape makes the disk system's room first\n";
  }
  if (!loader.tape.empty() && !t.reads.empty()) {
    w.out += file + ": " + std::to_string(loader.patched) + " of " +
             std::to_string(t.reads.size()) +
             " calls of TR-DOS patched to read the tape, through a routine at " +
             hex(loader.resident) + "; the trace ends: " + t.ended + "\n";
  }
  if (loader.autostart_given) {
    w.out += file + ": autostart line " + std::to_string(*loader.autostart_given) +
             " given, so that the starter's LOAD \"\" runs it\n";
  }
  if (t.reads.empty() && t.ran_code && !t.fixed_entry) {
    w.out +=
        file + ": its machine code read nothing through TR-DOS; the trace ends: " + t.ended + "\n";
  }
  for (const trdos::Problem& p : t.problems) {
    w.err.push_back(file + ": machine code at " + hex(p.place) + ": " + p.why);
  }
  if (loader.no_room) {
    w.err.push_back(file +
                    ": left as it is: no place in memory is free for the routine that "
                    "reads the tape");
  }
  if (t.pages_128k) {
    w.err.push_back(file + ": pages 128K memory (at " + hex(*t.pages_128k) +
                    "): it needs a 128K Spectrum");
  }
  if (t.paging_line) {
    w.err.push_back(file + ": line " + std::to_string(*t.paging_line) +
                    " pages 128K memory (OUT to #7FFD): it needs a 128K Spectrum");
  }
  if (loader.left_off_bytes) {
    w.err.push_back(file + ": " + std::to_string(loader.left_off_bytes) +
                    " bytes behind the program and its variables are left off: nothing the "
                    "trace follows reads them");
  }
  return w;
}

std::string mc_info_lines(const trdos::McLoader& loader) {
  const trdos::Trace& t = loader.trace;
  std::string out;
  if (!t.reads.empty()) {
    out += "  traced     " + std::to_string(t.reads.size()) + " reads of sectors through TR-DOS, " +
           std::to_string(loader.patched) + " calls patched by --tape-loaders\n";
  }
  for (const trdos::Problem& p : t.problems) {
    out += "  stays:     machine code at " + hex(p.place) + ": " + p.why + '\n';
  }
  if (t.pages_128k) {
    out +=
        "  128K       needs a 128K Spectrum: its code pages memory at " + hex(*t.pages_128k) + '\n';
  } else if (t.paging_line) {
    out += "  128K       needs a 128K Spectrum: line " + std::to_string(*t.paging_line) +
           " pages memory\n";
  }
  if (loader.left_off_bytes) {
    out += "  left off   " + std::to_string(loader.left_off_bytes) +
           " bytes behind the program and its variables, which nothing reads\n";
  }
  return out;
}

}  // namespace cli
