/*
 * Turns a fixture description into a bootable TRD image by running pasmo and zmakebas through the
 * shell and joining their output in memory. The assembler has to run first, because its bytes may
 * go into the BASIC text that zmakebas then reads. Intermediate files stay in dir under the
 * fixture's name, so fixtures sharing a name and folder overwrite each other's.
 */
#include "support/mc_fixtures.h"

#include <cstdio>
#include <cstdlib>

#include "support/disk_images.h"

namespace tape_test {

Bytes fixture_screen() {
  Bytes screen(6912, 0xAA);
  // Ink and paper are equal in both halves (0 and 0, 7 and 7), so the 0xAA pixels don't show.
  for (std::size_t i = 6144; i < 6912; ++i) screen[i] = i < 6144 + 384 ? 0x00 : 0x3F;
  return screen;
}

std::optional<Bytes> mc_fixture_boot(const McFixture& f, const std::string& dir, std::string& why) {
  const std::string code_bin = dir + "/" + f.name + ".bin";
  const std::string asm_path = std::string(ZXREEL_MC_FIXTURES) + "/" + f.assembly;
  const std::string pasmo = "pasmo -I '" + std::string(ZXREEL_MC_FIXTURES) + "' --bin '" +
                            asm_path + "' '" + code_bin + "' >/dev/null";
  if (std::system(pasmo.c_str()) != 0) {
    why = "pasmo failed on " + asm_path;
    return std::nullopt;
  }
  const Bytes code = read_all(code_bin);
  std::string basic = f.basic;
  if (const auto at = basic.find('@'); at != std::string::npos) {
    std::string escaped;
    for (const std::uint8_t b : code) {
      char e[12];
      std::snprintf(e, sizeof e, "\\{0x%02X}", b);
      // Each code byte becomes a zmakebas escape, such as \{0x3E}, which puts that raw byte into
      // the REM.
      escaped += e;
    }
    basic.replace(at, 1, escaped);
  }
  const std::string bas = dir + "/" + f.name + ".bas";
  const std::string raw = dir + "/" + f.name + ".raw";
  write_all(bas, Bytes(basic.begin(), basic.end()));
  if (std::system(("zmakebas -r -o '" + raw + "' '" + bas + "'").c_str()) != 0) {
    why = "zmakebas failed on " + bas;
    return std::nullopt;
  }
  const Bytes program = read_all(raw);
  Bytes data = program;
  if (f.code_in == CodeIn::Variables) data.insert(data.end(), code.begin(), code.end());
  // Taken before the autostart bytes and padding are added, so the header's length leaves them
  // out.
  const auto total = static_cast<std::uint16_t>(data.size());
  data.insert(data.end(), {0x80, 0xAA, static_cast<std::uint8_t>(f.autostart),
                           static_cast<std::uint8_t>(f.autostart >> 8)});
  // Rounds up to a whole sector so that the screen starts on one: 300 bytes plus 4 become 512.
  data.resize((data.size() + 255) / 256 * 256, 0);
  const Bytes screen = fixture_screen();
  const Bytes boot_only = data;
  data.insert(data.end(), screen.begin(), screen.end());
  const auto length = static_cast<std::uint16_t>(program.size());
  return hobeta("boot", 'B', total, length, f.screen_in == ScreenIn::Boot ? data : boot_only);
}

std::optional<Bytes> mc_fixture_image(const McFixture& f, const std::string& dir,
                                      std::string& why) {
  const auto boot = mc_fixture_boot(f, dir, why);
  if (!boot) return std::nullopt;
  // The boot comes first in either layout, so its data starts at track 1, sector 0.
  if (f.screen_in == ScreenIn::Boot) return trd_image({*boot}, f.name);
  const Bytes screen = fixture_screen();
  return trd_image(
      {*boot, hobeta("pic", 'C', 16384, 6144, Bytes(screen.begin(), screen.begin() + 6144)),
       hobeta("attr", 'C', 22528, 768, Bytes(screen.begin() + 6144, screen.end()))},
      f.name);
}

}  // namespace tape_test
