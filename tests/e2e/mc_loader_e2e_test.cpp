// Machine-code loaders in a real Spectrum: Fuse, 48K (or 128K), the OpenSE
// BASIC ROM and no disk interface. The tape add --tape-loaders writes from a
// disk whose boot reads the screen through TR-DOS (at the fixed address the
// disk machine gives it) shows that screen, and so does the tape of such a
// boot kept as a Hobeta file alone; the TZX convert makes of one that
// reads it into 128K memory shows it on a 128K machine; so do the code in a
// boot's variables and a BASIC loader that calls TR-DOS through a variable
// and has no autostart line; the tape of the corpus Pac-Man shows its maze.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_zxreel.h"
#include "e2e/emulator_session.h"
#include "support/disk_images.h"
#include "support/mc_fixtures.h"
#include "support/sample_corpus.h"
#include "support/tape_test_support.h"

namespace {

const std::vector<std::string> kLoadTape = {"Return", "l",      "o",      "a",
                                            "d",      "ctrl+p", "ctrl+p", "Return"};

// The mean brightness of a band of rows (shares of the height) in the
// middle third of the columns.
double band(const e2e::Picture& p, double from, double to) {
  double sum = 0;
  int n = 0;
  for (int y = static_cast<int>(p.height * from); y < static_cast<int>(p.height * to); ++y) {
    for (int x = p.width / 3; x < p.width * 2 / 3; ++x) {
      sum += p.light[static_cast<std::size_t>(y * p.width + x)];
      ++n;
    }
  }
  return n ? sum / n : 0;
}

// Upper half black, lower half white: the fixtures' screen.
bool fixture_screen(const e2e::Picture& p) {
  return band(p, 0.2, 0.45) < 40 && band(p, 0.6, 0.8) > 150;
}

// The share of lit pixels in the middle of the picture.
double lit_middle(const e2e::Picture& p) {
  return 1.0 - p.dark_middle();
}

class McLoaderEmulator : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"fuse-sdl", "xdotool", "xwd", "zmakebas", "pasmo"}) {
      ASSERT_EQ(std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()), 0)
          << tool << " is needed (scripts/install-deps.sh installs it)";
    }
    ASSERT_TRUE(tape_test::exists(e2e::kOpenSeRom))
        << e2e::kOpenSeRom << " is needed (the opense-basic package)";
  }

  // The tape from `image` (by add --tape-loaders, or convert when `machine`
  // is 128), loaded; the first picture that `shows`.
  std::optional<e2e::Picture> run(const std::string& image,
                                  const std::function<bool(const e2e::Picture&)>& shows,
                                  const std::string& machine = "48") {
    e2e::XServer x(dir.path());
    if (!x.started()) {
      skipped = x.why();
      return std::nullopt;
    }
    std::string tape = dir.file("t.tap");
    cli_test::Ran r;
    if (machine == "128") {
      r = cli_test::run_zxreel({"convert", image}, dir.path());
      tape = dir.file(image.substr(0, image.size() - 4) + ".tzx");
    } else {
      r = cli_test::run_zxreel({"add", "--tape-loaders", "-t", "t.tap", image}, dir.path());
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    e2e::Emulator fuse(x, dir.path(), tape, machine);
    if (!fuse.wait_for_start()) {
      ADD_FAILURE() << "no opening screen\n" << fuse.log();
      return std::nullopt;
    }
    fuse.type(kLoadTape);
    auto shown = fuse.wait_for(shows);
    if (!shown) ADD_FAILURE() << "the picture never came\n" << r.out << r.err << fuse.log();
    return shown;
  }

  // The fixture's image in the folder, as NAME.trd; its name.
  std::string image_of(const tape_test::McFixture& fixture) {
    std::string why;
    const auto image = tape_test::mc_fixture_image(fixture, dir.path(), why);
    EXPECT_TRUE(image) << why;
    const std::string name = std::string(fixture.name) + ".trd";
    tape_test::write_all(dir.file(name), image.value_or(tape_test::Bytes{}));
    return name;
  }

  tape_test::TempDir dir;
  std::string skipped;
};

TEST_F(McLoaderEmulator, TheScreenTheBootReadsThroughTrdosLoadsFromTheTape) {
  const tape_test::McFixture fixed{"fixed", "reads_screen.asm",
                                   "1 REM @\n2 RANDOMIZE USR VAL \"23872\"\n3 PAUSE 0\n",
                                   tape_test::CodeIn::Rem, 1};
  const std::string image = image_of(fixed);
  // The screen's upper half black, its lower half white; the border is the
  // editor's.
  const auto shown = run(image, fixture_screen);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  EXPECT_TRUE(shown);
}

TEST_F(McLoaderEmulator, TheCodeInTheVariablesLoadsTheScreenToo) {
  const tape_test::McFixture in_variables{"invars", "reads_screen.asm",
                                          "10 RANDOMIZE USR (PEEK 23627+256*PEEK 23628): PAUSE 0\n",
                                          tape_test::CodeIn::Variables, 10};
  const std::string image = image_of(in_variables);
  const auto shown = run(image, fixture_screen);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  EXPECT_TRUE(shown);
}

// A one-file loader kept as a Hobeta file alone: its code reads the screen
// from the sectors behind its program, from where TR-DOS left off.
TEST_F(McLoaderEmulator, AHobetaBootAloneLoadsTheScreenBehindItsProgram) {
  const tape_test::McFixture own{"own", "reads_screen.asm", tape_test::kCodeInRem,
                                 tape_test::CodeIn::Rem, 10};
  std::string why;
  const auto boot = tape_test::mc_fixture_boot(own, dir.path(), why);
  ASSERT_TRUE(boot) << why;
  tape_test::write_all(dir.file("boot.$B"), *boot);
  const auto shown = run("boot.$B", fixture_screen);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  EXPECT_TRUE(shown);
}

// A BASIC loader without an autostart line that calls TR-DOS through a
// variable: rewritten, and started from its first line.
TEST_F(McLoaderEmulator, ALoaderThroughAVariableWithoutAutostartRuns) {
  const std::string text =
      "10 LET d=VAL \"15619\": RANDOMIZE USR d: REM : LOAD \"scr\" CODE 16384\n20 PAUSE 0\n";
  tape_test::write_all(dir.file("l.bas"), tape_test::Bytes(text.begin(), text.end()));
  ASSERT_EQ(std::system(("cd '" + dir.path() + "' && zmakebas -r -o l.raw l.bas").c_str()), 0);
  const tape_test::Bytes program = tape_test::read_all(dir.file("l.raw"));
  const auto length = static_cast<std::uint16_t>(program.size());
  tape_test::write_all(
      dir.file("v.trd"),
      tape_test::trd_image(
          {tape_test::hobeta("boot", 'B', length, length, program),
           tape_test::hobeta("scr", 'C', 16384, 6912, tape_test::fixture_screen())}));
  const auto shown = run("v.trd", fixture_screen);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  EXPECT_TRUE(shown);
}

// A boot without an autostart line whose code sits in line 0 (a line the
// editor cannot touch): LOAD "" starts it from line 0.
TEST_F(McLoaderEmulator, ABootFromLineZeroWithoutAutostartRuns) {
  const tape_test::McFixture zero{"zero", "reads_screen.asm",
                                  "0 REM @\n1 RANDOMIZE USR VAL \"23872\"\n2 PAUSE 0\n",
                                  tape_test::CodeIn::Rem, 0};
  const std::string image = image_of(zero);
  const auto shown = run(image, fixture_screen);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  EXPECT_TRUE(shown);
}

TEST_F(McLoaderEmulator, A128KLoaderRunsFromTheTzxOnA128KSpectrum) {
  const tape_test::McFixture paged{"paged", "pages_128k.asm", tape_test::kCodeInRem,
                                   tape_test::CodeIn::Rem, 10};
  const std::string image = image_of(paged);
  const auto shown = run(image, fixture_screen, "128");
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  EXPECT_TRUE(shown);
  // The TZX says what it needs: archive information, then the hardware.
  std::vector<int> types;
  ASSERT_TRUE(tape_test::libspectrum_block_types(tape_test::read_all(dir.file("paged.tzx")),
                                                 "paged.tzx", types));
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types[0], 0x32);
  EXPECT_EQ(types[1], 0x33);
}

// Loaders that take their files by name through TR-DOS's file functions
// (find, the catalogue entry, load a file to HL and to its own address, or
// read its sectors): the tape's stand-in answers them, and the screen the two
// files make comes.
TEST_F(McLoaderEmulator, FilesTakenByNameLoadFromTheTape) {
  for (const char* assembly : {"loads_by_name.asm", "reads_by_descriptor.asm"}) {
    SCOPED_TRACE(assembly);
    const tape_test::McFixture by_name{"byname",
                                       assembly,
                                       "1 REM @\n2 RANDOMIZE USR VAL \"23872\"\n3 PAUSE 0\n",
                                       tape_test::CodeIn::Rem,
                                       1,
                                       tape_test::ScreenIn::Files};
    const std::string image = image_of(by_name);
    const auto shown = run(image, fixture_screen);
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    EXPECT_TRUE(shown);
  }
}

// The loader's reading routine runs from a 128K bank it copied it into.
TEST_F(McLoaderEmulator, ARoutineInA128KBankReadsTheScreenFromTheTape) {
  const tape_test::McFixture banked{"banked", "reads_from_a_bank.asm", tape_test::kCodeInRem,
                                    tape_test::CodeIn::Rem, 10};
  const std::string image = image_of(banked);
  const auto shown = run(image, fixture_screen, "128");
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  EXPECT_TRUE(shown);
}

// The same, on the real images of the sample corpus (skipped without it).
class McLoaderEmulatorCorpus : public McLoaderEmulator {};

TEST_F(McLoaderEmulatorCorpus, PacmanRunsFromTheTape) {
  const std::string image = std::string(ZXREEL_CORPUS_DIR) + "/images/mz_pacman.scl";
  ZXREEL_NEED_CORPUS(std::string(ZXREEL_CORPUS_DIR) + "/images");
  tape_test::write_all(dir.file("pacman.scl"), tape_test::read_all(image));
  // The maze: thin lit walls and dots on black, from the top of the screen
  // to the bottom. (The tape without the option fills the lower part with
  // garbage and leaves the upper black.)
  const auto shown = run("pacman.scl", [](const e2e::Picture& p) {
    const double lit = lit_middle(p);
    return lit > 0.1 && lit < 0.5 && band(p, 0.15, 0.4) > 12 && band(p, 0.6, 0.8) > 12;
  });
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  EXPECT_TRUE(shown);
}

}  // namespace
