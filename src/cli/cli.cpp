#include "cli/cli.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <new>
#include <string_view>

#include "cli/add.h"
#include "cli/args.h"
#include "cli/convert.h"
#include "cli/info.h"
#include "cli/list.h"
#include "files/printable.h"

namespace cli {

namespace {

constexpr std::string_view kUsage =
    "Usage: zxreel                  the interactive program\n"
    "       zxreel add [-t TAPE] [--no-autostart] [--tape-loaders] [--wait[=SECONDS]]\n"
    "                  FILE...\n"
    "       zxreel clear [--wait[=SECONDS]] [TAPE]\n"
    "       zxreel list [TAPE]\n"
    "       zxreel info FILE...\n"
    "       zxreel convert [-d DIR] [--format tap|tzx|spc] [-j N] [--json] [-f]\n"
    "                  IMAGE...\n"
    "       zxreel --help | --version\n"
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
    "                          it loads; machine-code loaders of disk images are\n"
    "                          traced and patched to read the tape\n"
    "         --wait[=SECONDS] wait for another program's lock (no limit, or up\n"
    "                          to SECONDS) instead of giving up at once\n"
    "         a run is all or nothing: a file is said to be added only once the\n"
    "         whole run is on disk\n"
    "  clear  empty TAPE (default tape_zx.spc), under the same lock\n"
    "  list   every entry of TAPE (default tape_zx.spc), its blocks checked\n"
    "  info   the TR-DOS header of each FILE, and whether add takes it; a BASIC\n"
    "         program's TR-DOS calls and what --tape-loaders makes of them;\n"
    "         a disk image (.trd, .scl) shows its catalogue\n"
    "  convert one tape per IMAGE, named after it, its loaders converted as\n"
    "         --tape-loaders does; each tape written whole or not at all\n"
    "         -d, --dir DIR    where the tapes go (default .)\n"
    "         --format F       tap, tzx (the default) or spc\n"
    "         -j, --jobs N     images at once (default: one per core)\n"
    "         --json           the report as JSON, not as a table\n"
    "         -f, --force      a tape may replace a file of its name\n"
    "\n"
    "Exit status: 0 all well; 1 a file refused or a block damaged; 2 a wrong\n"
    "command line or not a tape image; otherwise the run-time error code of a\n"
    "failed file operation. See zxreel(1).\n";

int usage_error(std::ostream& err, const std::string& what) {
  err << "zxreel: " << files::printable(what) << '\n' << kUsage;
  return kExitUsage;
}

int failed(std::ostream& err, const files::RunError& error) {
  files::RunError shown = error;
  shown.place = files::printable(error.place);
  err << "zxreel: " << files::format_report(shown) << '\n';
  return static_cast<int>(error.code);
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
      auto all = info(sys, command.files, out, err);
      out.flush();
      if (!all) return failed(err, all.error());
      return *all ? 0 : 1;
    }
    case Command::Kind::List: {
      auto verdict = list(sys, command.tape, out, err);
      out.flush();
      if (!verdict) return failed(err, verdict.error());
      switch (*verdict) {
        case ListVerdict::Clean:
          return 0;
        case ListVerdict::Damaged:
          return 1;
        case ListVerdict::NotTape:
          return kExitUsage;
      }
      return kExitUsage;
    }
    case Command::Kind::Add: {
      AddOptions options;
      options.autostart = command.autostart;
      options.wait_seconds = command.wait_seconds;
      options.tape_loaders = command.tape_loaders;
      const int status = add(sys, command.tape, command.files, options, out, err);
      out.flush();
      return status;
    }
    case Command::Kind::Clear:
      return clear(sys, command.tape, command.wait_seconds, err);
    case Command::Kind::Convert: {
      ConvertOptions options;
      options.dir = command.dir;
      options.format = command.format;
      options.jobs = command.jobs;
      options.json = command.json;
      options.force = command.force;
      options.version = ZXREEL_VERSION;
      const int status = convert(sys, command.files, options, out, err);
      out.flush();
      return status;
    }
  }
  return kExitUsage;
}

}  // namespace

// Said without building a string, which could fail again.
constexpr const char* kOutOfMemory = "zxreel: Runtime error 203 at allocate memory.\n";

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
