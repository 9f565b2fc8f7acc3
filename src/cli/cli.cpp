#include "cli/cli.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>
#include <ostream>
#include <streambuf>
#include <string_view>
#include <vector>

#include "cli/add.h"
#include "cli/add_report.h"
#include "cli/args.h"
#include "cli/convert.h"
#include "cli/info.h"
#include "cli/json_out.h"
#include "cli/list.h"
#include "cli/messages.h"
#include "files/printable.h"

namespace cli {

namespace {

// What --help says, and a wrong command line after its complaint.
const std::string& usage() {
  static const std::string text =
      "Usage: zxreel                  the interactive program\n"
      "       zxreel add [-t TAPE] [--no-autostart] [--tape-loaders] [-w [SECONDS]]\n"
      "                  [--json] FILE...\n"
      "       zxreel clear [-w [SECONDS]] [TAPE]\n"
      "       zxreel list [--json] [TAPE...]\n"
      "       zxreel info [--json] FILE...\n"
      "       zxreel convert [-d DIR] [--format tap|tzx|spc] [-j N] [--json] [-f]\n"
      "                  IMAGE...\n"
      "       zxreel -h, --help | -V, --version\n"
      "\n"
      "Appends TR-DOS (Hobeta) files to a ZX Spectrum tape image. The tape's name\n"
      "picks its layout: .tap and .tzx (any case) as named, SPC for any other.\n"
      "\n"
      "  add    check each FILE and append it to the tape, in the order given;\n"
      "         a disk image (.trd, .scl) gives all its files\n"
      "         -t, --tape TAPE  the tape image (default " +
      std::string(tape::kDefaultTapeName) +
      ")\n"
      "         --no-autostart   BASIC programs go without their autostart line\n"
      "         --tape-loaders   BASIC loaders that call TR-DOS are rewritten to load\n"
      "                          from the tape, and go first, each followed by what\n"
      "                          it loads; machine-code loaders (of disk images,\n"
      "                          and Hobeta boots each on a disk of its own) are\n"
      "                          traced and patched to read the tape\n"
      "         -w, --wait [SECONDS]\n"
      "                          wait for another program's lock (no limit, or up\n"
      "                          to SECONDS) instead of giving up at once; a number\n"
      "                          after it is always its SECONDS\n"
      "         a run is all or nothing: a file is said to be added only once the\n"
      "         whole run is on disk\n"
      "  clear  empty TAPE (default " +
      std::string(tape::kDefaultTapeName) +
      "), under the same lock; -w as for add\n"
      "  list   every entry of each TAPE (default " +
      std::string(tape::kDefaultTapeName) +
      "), its blocks checked,\n"
      "         inside as well as their lengths\n"
      "  info   the TR-DOS header of each FILE, and whether add takes it; a BASIC\n"
      "         program's TR-DOS calls and what --tape-loaders makes of them;\n"
      "         a disk image (.trd, .scl) shows its catalogue\n"
      "  convert one tape per IMAGE, named after it, its loaders converted as\n"
      "         --tape-loaders does; each tape written whole or not at all\n"
      "         -d, --dir DIR    where the tapes go (default .)\n"
      "         --format F       tap, tzx (the default) or spc\n"
      "         -j, --jobs N     images at once (default: one per core)\n"
      "         -f, --force      a tape may replace a file of its name\n"
      "  --json for add, list, info and convert: one JSON document on standard\n"
      "         output instead of the lines or convert's table (the schema is in\n"
      "         zxreel(1))\n"
      "\n"
      "Exit status: 0 all well; 1 a file refused or unreadable, or damage found;\n"
      "2 a wrong command line; 3 and up the tape itself failed (3 no such folder,\n"
      "5 access denied, 101 disk full, ...; 203 out of memory). See zxreel(1).\n";
  return text;
}

int usage_error(std::ostream& err, const std::string& what) {
  err << "zxreel: " << files::printable(what) << '\n' << usage();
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
      out << usage();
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

// Standard output or error as a stream, for what std::cout and std::cerr
// would do here. <iostream> would set up all eight standard streams, wide
// ones included, before main on every run; these are two, made when needed.
// Once a write fails (a reader that went away), the stream fails and
// writes nothing more.
class FdBuf final : public std::streambuf {
 public:
  FdBuf(int fd, std::size_t size) : fd_(fd), buf_(size) {
    setp(buf_.data(), buf_.data() + buf_.size());
  }
  FdBuf(const FdBuf&) = delete;
  FdBuf& operator=(const FdBuf&) = delete;
  ~FdBuf() override { sync(); }

 protected:
  int overflow(int c) override {
    if (sync() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    if (buf_.empty()) return put(&ch, 1) ? c : traits_type::eof();
    *pptr() = ch;
    pbump(1);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const auto room = epptr() - pptr();
    if (n <= room) {
      traits_type::copy(pptr(), s, static_cast<std::size_t>(n));
      pbump(static_cast<int>(n));
      return n;
    }
    // Too much for what is left: what is held goes first, then this as it is.
    if (sync() != 0) return 0;
    return put(s, static_cast<std::size_t>(n)) ? n : 0;
  }
  int sync() override {
    const auto held = static_cast<std::size_t>(pptr() - pbase());
    setp(buf_.data(), buf_.data() + buf_.size());
    return held == 0 || put(buf_.data(), held) ? 0 : -1;
  }

 private:
  bool put(const char* s, std::size_t n) {
    while (n > 0 && !failed_) {
      const ssize_t wrote = files::retry_on_eintr([&] { return ::write(fd_, s, n); });
      if (wrote <= 0) {
        failed_ = true;
        break;
      }
      s += wrote;
      n -= static_cast<std::size_t>(wrote);
    }
    return !failed_;
  }

  int fd_;
  std::vector<char> buf_;
  bool failed_ = false;
};

}  // namespace

// Said without building a string, which could fail again.
constexpr const char* kOutOfMemory = "zxreel: Cannot allocate memory\n";

// Only exhausted memory is caught here; another exception passes on to the caller.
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
    // Output is gathered, as a pipe or a file takes it best; complaints go
    // out at once, each as it is written.
    FdBuf out_buf(STDOUT_FILENO, 8192);
    FdBuf err_buf(STDERR_FILENO, 0);
    std::ostream out(&out_buf);
    std::ostream err(&err_buf);
    // As std::cerr is tied to std::cout: what is said on standard error
    // comes after the output before it, in a terminal or a file that takes
    // both.
    err.tie(&out);
    const std::vector<std::string> args(argv + 1, argv + argc);
    status = run(args, files::posix_sys(), out, err);
    out.flush();
    if (!out) {
      err << "zxreel: cannot write to standard output\n";
      return status == 0 ? 1 : status;
    }
  } catch (const std::bad_alloc&) {
    // Too little memory even for the arguments.
    std::fputs(kOutOfMemory, stderr);
    return static_cast<int>(files::ErrorCode::OutOfMemory);
  }
  return status;
}

}  // namespace cli
