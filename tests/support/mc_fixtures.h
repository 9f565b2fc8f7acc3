// Disk images (and Hobeta files) whose boot program loads through machine
// code that calls TR-DOS, made for the tests: the code by pasmo from
// tests/trdos/fixtures, the BASIC by zmakebas, the disk by trd_image. The
// boot's data, all in the sectors its header counts: the program
// (with the code in a REM or as its variables), the 4 autostart bytes, and
// from the next sector on, a screen whose upper half is black and lower half
// white (27 sectors), which the code reads. Or the screen is two code files
// of the disk behind the boot, "pic" (its 6144 bytes of pixels, at 16384)
// and "attr" (its 768 of colours, at 22528), which the code loads by name.
#pragma once

#include <optional>
#include <string>

#include "support/tape_test_support.h"

namespace tape_test {

enum class CodeIn { Rem, Variables };
enum class ScreenIn { Boot, Files };

// The BASIC of a boot whose code lies in the REM of line 10, run by line 20
// wherever BASIC lies (PROG, and 5 bytes in: the line's number, length and
// REM), then PAUSE 0.
inline constexpr const char* kCodeInRem =
    "10 REM @\n20 RANDOMIZE USR (PEEK 23635+256*PEEK 23636+5)\n30 PAUSE 0\n";

struct McFixture {
  const char* name;
  const char* assembly;  // a file in tests/trdos/fixtures
  // The BASIC, as zmakebas reads it; "@" stands for the code in a REM.
  const char* basic;
  CodeIn code_in;
  std::uint16_t autostart;
  ScreenIn screen_in = ScreenIn::Boot;
};

// The boot of a fixture as a Hobeta file "boot", 'B' (the program, the
// autostart bytes, and for ScreenIn::Boot the screen behind them); nullopt
// (with `why`) when pasmo or zmakebas failed.
std::optional<Bytes> mc_fixture_boot(const McFixture& fixture, const std::string& dir,
                                     std::string& why);
// The TRD image of a fixture: its boot, and for ScreenIn::Files the screen
// as the files "pic" and "attr".
std::optional<Bytes> mc_fixture_image(const McFixture& fixture, const std::string& dir,
                                      std::string& why);

// The screen the fixtures' code reads.
Bytes fixture_screen();

}  // namespace tape_test
