#include "console/break_flag.h"

#include <csignal>
#include <initializer_list>

namespace console::break_flag {

namespace {

volatile std::sig_atomic_t g_pending = 0;

extern "C" void on_break_signal(int) {
  g_pending = 1;
}

}  // namespace

void raise() {
  g_pending = 1;
}

bool pending() {
  return g_pending != 0;
}

void clear() {
  g_pending = 0;
}

void install_handlers() {
  struct sigaction action {};
  action.sa_handler = on_break_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking wait must return EINTR and look at the flag
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace console::break_flag
