// Disk images whose boot program loads through machine code that calls
// TR-DOS, made for the tests: the code by pasmo from tests/trdos/fixtures,
// the BASIC by zmakebas, the disk by trd_image. The boot's data: the program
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

struct McFixture {
  const char* name;
  const char* assembly;  // a file in tests/trdos/fixtures
  // The BASIC, as zmakebas reads it; "@" stands for the code in a REM.
  const char* basic;
  CodeIn code_in;
  std::uint16_t autostart;
  ScreenIn screen_in = ScreenIn::Boot;
};

// The TRD image of a fixture; nullopt (with `why`) when pasmo or zmakebas
// failed.
std::optional<Bytes> mc_fixture_image(const McFixture& fixture, const std::string& dir,
                                      std::string& why);

// The screen the fixtures' code reads.
Bytes fixture_screen();

}  // namespace tape_test
