#include "cli/cli.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <new>
#include <string_view>

#include "cli/add.h"
#include "cli/add_report.h"
#include "cli/args.h"
#include "cli/info.h"
#include "cli/json_out.h"
#include "cli/list.h"
#include "cli/messages.h"
#include "files/printable.h"

namespace cli {

namespace {

constexpr std::string_view kUsage =
    "Usage: zxreel                  the interactive program\n"
    "       zxreel add [-t TAPE] [--no-autostart] [--tape-loaders] [-w [SECONDS]]\n"
    "                  [--json] FILE...\n"
    "       zxreel clear [-w [SECONDS]] [TAPE]\n"
    "       zxreel list [--json] [TAPE...]\n"
    "       zxreel info [--json] FILE...\n"
    "       zxreel -h, --help | -V, --version\n"
    "\n"
    "Appends TR-DOS (Hobeta) files to a ZX Spectrum tape image. The tape's name\n"
    "picks its layout: .tap and .tzx (any case) as named, SPC for any other.\n"
    "\n"
    "  add    check each FILE and append it to the tape, in the order given;\n"
    "         a disk image (.trd, .scl) gives all its files\n"
    "         -t, --tape TAPE  the tape image (default tape_zx.spc)\n"
    "         --no-autostart   BASIC programs go without their autostart line\n"
    "         --tape-loaders   BASIC loaders that call TR-DOS are rewritten to load\n"
    "                          from the tape, and go first, each followed by what\n"
    "                          it loads\n"
    "         -w, --wait [SECONDS]\n"
    "                          wait for another program's lock (no limit, or up\n"
    "                          to SECONDS) instead of giving up at once; a number\n"
    "                          after it is always its SECONDS\n"
    "         a run is all or nothing: a file is said to be added only once the\n"
    "         whole run is on disk\n"
    "  clear  empty TAPE (default tape_zx.spc), under the same lock; -w as for add\n"
    "  list   every entry of each TAPE (default tape_zx.spc), its blocks checked,\n"
    "         inside as well as their lengths\n"
    "  info   the TR-DOS header of each FILE, and whether add takes it; a BASIC\n"
    "         program's TR-DOS calls and what --tape-loaders makes of them;\n"
    "         a disk image (.trd, .scl) shows its catalogue\n"
    "  --json for add, list and info: one JSON document on standard output\n"
    "         instead of the lines (the schema is in zxreel(1))\n"
    "\n"
    "Exit status: 0 all well; 1 a file refused or unreadable, or damage found;\n"
    "2 a wrong command line; 3 and up the tape itself failed (3 no such folder,\n"
    "5 access denied, 101 disk full, ...; 203 out of memory). See zxreel(1).\n";

int usage_error(std::ostream& err, const std::string& what) {
  err << "zxreel: " << files::printable(what) << '\n' << kUsage;
  return kExitUsage;
}

// Each tape in turn, under its name when there are several; a tape that
// cannot be read is said and the next one listed. The status is the worst.
// (--json lists one tape: its document.)
int list_all(files::Sys& sys, const std::vector<std::string>& tapes, bool json, std::ostream& out,
             std::ostream& err) {
  int status = 0;
  bool listed = false;  // a listing is out: the next goes after a blank line
  for (const std::string& tape : tapes) {
    const std::string heading =
        tapes.size() < 2 ? "" : (listed ? "\n" : "") + files::printable(tape) + ":\n";
    auto verdict = json ? list_json(sys, tape, out, err) : list(sys, tape, out, err, heading);
    out.flush();
    if (!verdict) {
      err << "zxreel: " << failure_text(verdict.error()) << '\n';
      status = 1;
      continue;
    }
    listed = listed || *verdict != ListVerdict::NotTape;
    if (*verdict != ListVerdict::Clean) status = 1;
  }
  return status;
}

int run_command(const std::vector<std::string>& args, files::Sys& sys, std::ostream& out,
                std::ostream& err) {
  const Command command = parse(args);
  switch (command.kind) {
    case Command::Kind::Help:
      out << kUsage;
      return 0;
    case Command::Kind::Version:
      out << "zxreel " ZXREEL_VERSION "\n";
      return 0;
    case Command::Kind::Wrong:
      return usage_error(err, command.error);
    case Command::Kind::Info: {
      const bool all = command.json ? info_json(sys, command.files, out, err)
                                    : info(sys, command.files, out, err);
      out.flush();
      return all ? 0 : 1;
    }
    case Command::Kind::List:
      return list_all(sys, command.files, command.json, out, err);
    case Command::Kind::Add: {
      AddOptions options;
      options.autostart = command.autostart;
      options.wait_seconds = command.wait_seconds;
      options.tape_loaders = command.tape_loaders;
      AddReport report;
      if (command.json) options.report = &report;
      const int status = add(sys, command.tape, command.files, options, out, err);
      if (command.json) write_add_json(out, command.tape, report);
      out.flush();
      return status;
    }
    case Command::Kind::Clear:
      return clear(sys, command.tape, command.wait_seconds, err);
  }
  return kExitUsage;
}

}  // namespace

// Said without building a string, which could fail again.
constexpr const char* kOutOfMemory = "zxreel: Cannot allocate memory\n";

int run(const std::vector<std::string>& args, files::Sys& sys, std::ostream& out,
        std::ostream& err) {
  try {
    return run_command(args, sys, out, err);
  } catch (const std::bad_alloc&) {
    // Whatever ran out of memory stopped where it stood; a tape it was adding
    // to keeps its journal, and the next add sorts it out.
    out.flush();
    err << kOutOfMemory;
    return static_cast<int>(files::ErrorCode::OutOfMemory);
  }
}

int main(int argc, char** argv) {
  // A write past the file size limit must fail like a full disk, not kill;
  // a reader that goes away (| head) is told of once, after the tape's work.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  int status = 0;
  try {
    // Unsynchronised streams get buffers of their own: an allocation too.
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    status = run(args, files::posix_sys(), std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    // Too little memory even for the arguments.
    std::fputs(kOutOfMemory, stderr);
    return static_cast<int>(files::ErrorCode::OutOfMemory);
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "zxreel: cannot write to standard output\n";
    return status == 0 ? 1 : status;
  }
  return status;
}

}  // namespace cli
