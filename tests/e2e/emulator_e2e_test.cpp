// The rewritten loader in a real Spectrum: Fuse, 48K, the OpenSE BASIC ROM
// and no disk interface. LOAD "" of the tape that add --tape-loaders writes
// from starter_fire.trd shows the fire effect running, the picture a tape
// with the loader written by hand for the same code shows; the tape written
// without the option stops in the editor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_zxreel.h"
#include "e2e/emulator_session.h"
#include "support/sample_corpus.h"
#include "support/tape_test_support.h"

namespace {

// LOAD "" as OpenSE BASIC takes it: the first Return leaves the opening
// screen for the editor, the keyword goes in letters, '"' is Symbol Shift + P.
const std::vector<std::string> kLoadTape = {"Return", "l",      "o",      "a",
                                            "d",      "ctrl+p", "ctrl+p", "Return"};

// The fire effect fills the paper with black and flames; the editor's paper
// is light, and a window all black is no picture at all.
bool running_fire(const e2e::Picture& p) {
  const double dark = p.dark_middle();
  return dark > 0.15 && dark < 0.9;
}

TEST(TapeLoadersEmulatorCorpus, TheRewrittenTapeRunsWhereThePlainOneStops) {
  const std::string image = std::string(ZXREEL_CORPUS_DIR) + "/images/starter_fire.trd";
  ZXREEL_NEED_CORPUS(std::string(ZXREEL_CORPUS_DIR) + "/images");
  for (const char* tool : {"fuse-sdl", "xdotool", "xwd", "zmakebas"}) {
    ASSERT_EQ(std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()), 0)
        << tool << " is needed (scripts/install-deps.sh installs it)";
  }
  ASSERT_TRUE(tape_test::exists(e2e::kOpenSeRom))
      << e2e::kOpenSeRom << " is needed (the opense-basic package)";

  tape_test::TempDir dir;
  e2e::XServer x(dir.path());
  if (!x.started()) GTEST_SKIP() << x.why();

  tape_test::write_all(dir.file("fire.trd"), tape_test::read_all(image));
  auto r = cli_test::run_zxreel({"add", "--tape-loaders", "-t", "rewritten.tap", "fire.trd"},
                                dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  r = cli_test::run_zxreel({"add", "-t", "plain.tap", "fire.trd"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The loader written by hand, tokenised by zmakebas, then the same code.
  const std::string hand = "10 CLEAR 24831\n20 LOAD \"fire\" CODE 24832\n30 RANDOMIZE USR 24832\n";
  tape_test::write_all(dir.file("hand.bas"), tape_test::Bytes(hand.begin(), hand.end()));
  ASSERT_EQ(std::system(
                ("cd '" + dir.path() + "' && zmakebas -a 10 -n fire -o hand.tap hand.bas").c_str()),
            0);
  r = cli_test::run_zxreel({"add", "-t", "hand.tap", "fire.trd/fire.C"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;

  auto load = [&](e2e::Emulator& fuse) {
    if (!fuse.wait_for_start()) return false;
    fuse.type(kLoadTape);
    return true;
  };

  std::optional<e2e::Picture> by_hand;
  {
    e2e::Emulator fuse(x, dir.path(), dir.file("hand.tap"));
    ASSERT_TRUE(load(fuse)) << "hand.tap: no opening screen\n" << fuse.log();
    by_hand = fuse.wait_for(running_fire);
    ASSERT_TRUE(by_hand) << "the loader written by hand never showed the fire\n" << fuse.log();
  }
  {
    e2e::Emulator fuse(x, dir.path(), dir.file("rewritten.tap"));
    ASSERT_TRUE(load(fuse)) << "rewritten.tap: no opening screen\n" << fuse.log();
    const auto shown = fuse.wait_for(
        [&](const e2e::Picture& p) { return running_fire(p) && p.distance(*by_hand) < 0.2; });
    EXPECT_TRUE(shown) << "the rewritten tape never showed the picture of the one by hand\n"
                       << fuse.log();
  }
  {
    e2e::Emulator fuse(x, dir.path(), dir.file("plain.tap"));
    ASSERT_TRUE(load(fuse)) << "plain.tap: no opening screen\n" << fuse.log();
    const auto settled = fuse.wait_until_settled(std::chrono::seconds(3), std::chrono::seconds(40));
    ASSERT_TRUE(settled) << "the plain tape's screen never settled\n" << fuse.log();
    EXPECT_FALSE(running_fire(*settled));
    EXPECT_GT(settled->distance(*by_hand), 0.25);
  }
}

}  // namespace
