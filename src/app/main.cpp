// zxreel: TR-DOS files onto a tape image.
//
// Without arguments the environment is not read (the locale aside). Exit
// codes: 0 after Exit, the run-time error code after a failed file
// operation, the picker's status after a picker failure, 255 after
// Ctrl-Break, 1 when the terminal cannot be used.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "cli/cli.h"
#include "console/break_flag.h"
#include "console/ncurses_console.h"
#include "files/result.h"
#include "menu/menu.h"

namespace {

// A standard descriptor that came closed is opened on /dev/null, so that no
// file the program opens (a tape) can become descriptor 1 or 2 and take in
// what is meant for the terminal.
void fill_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got >= 0 && got != fd) {
      ::dup2(got, fd);
      ::close(got);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  fill_standard_descriptors();
  // With arguments zxreel is the command-line tool, which needs no terminal.
  if (argc > 1) return cli::main(argc, argv);
  std::setlocale(LC_ALL, "");

  std::string refusal;
  std::unique_ptr<console::NcursesConsole> terminal = console::NcursesConsole::open(refusal);
  if (!terminal) {
    std::fprintf(stderr, "zxreel: %s\n", refusal.c_str());
    return 1;
  }
  console::break_flag::install_handlers();

  menu::Exit exit;
  try {
    exit = menu::run(*terminal, files::posix_sys());
  } catch (const std::bad_alloc&) {
    // Memory ran out: the run-time error the command line gives too. A tape
    // session under way has been rolled back by its destructor.
    terminal->restore();
    std::fputs(files::kOutOfMemoryReport, stdout);
    std::fputs("\n", stdout);
    return static_cast<int>(files::ErrorCode::OutOfMemory);
  } catch (const std::exception& e) {
    // Nothing is meant to get here; if something does, the terminal still
    // comes back before the message.
    terminal->restore();
    std::fprintf(stderr, "zxreel: %s\n", console::printable(e.what()).c_str());
    return 1;
  }

  // What ends the program is printed once the terminal is back to normal, so
  // that it stays readable after the program has gone.
  terminal->restore();
  std::fputs(exit.report.c_str(), stdout);
  std::fflush(stdout);
  if (!exit.reason.empty()) std::fprintf(stderr, "zxreel: %s\n", exit.reason.c_str());
  return exit.code;
}
