// Ctrl-Break. On this host it is the terminal's interrupt key (which the
// terminal backend reads as a key) and SIGINT, SIGTERM or SIGHUP: each only
// raises a flag; the console services act on it at the next key read or
// console write. While the file picker's list is on screen a break is ignored,
// and a remembered one is cancelled.
#pragma once

namespace console {

namespace break_flag {
void raise();  // async-signal-safe
bool pending();
void clear();
// Installs the handlers for SIGINT, SIGTERM and SIGHUP (without SA_RESTART, so
// that a blocking wait returns EINTR) and ignores SIGXFSZ, so that a write past
// a file size limit fails like a full disk.
void install_handlers();
}  // namespace break_flag

}  // namespace console
