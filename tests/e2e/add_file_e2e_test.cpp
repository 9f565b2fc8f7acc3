// Adds through the real program in a real terminal: a BASIC program with an
// autostart line is chosen in the picker, the user keeps the autostart ("n"),
// and the tape image reads back through libspectrum with that line; and the
// result rows after a refusal long enough to wrap.
#include <gtest/gtest.h>
#include <libspectrum.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/start_screen.h"
#include "e2e/tmux_session.h"
#include "support/tape_test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(AddFileE2E, BasicProgramKeepsItsAutostartLine) {
  e2e::TmuxSession s;
  ASSERT_TRUE(s.wait_for("Enter tape file name")) << s.transcript();
  s.press("Enter");
  ASSERT_TRUE(s.wait_for_row(7, "tape file name is tape_zx.spc")) << s.transcript();

  // A 146-byte BASIC program; behind it, in the rest of its sector, the
  // autostart marker and line 10.
  tape_test::Bytes program = tape_test::pattern(146);
  program.insert(program.end(), {0x80, 0xAA, 10, 0});
  program.resize(256, 0);
  tape_test::write_all((s.dir() / "boot2.$b").string(),
                       tape_test::hobeta("boot2", 'B', 146, 146, program));

  s.type("1");
  ASSERT_TRUE(s.wait_for("boot2.$b")) << s.transcript();
  s.press("Enter");  // the highlight starts on the first file
  ASSERT_TRUE(s.wait_for_row(9, "Disable autostart ? (Y/N)")) << s.transcript();
  s.type("n");
  ASSERT_TRUE(s.wait_for_row(9, "O.K.")) << s.transcript();
  s.type("4");
  EXPECT_EQ(s.wait_for_exit(), 0);

  std::ifstream in(s.dir() / "tape_zx.spc", std::ios::binary);
  const std::vector<libspectrum_byte> image((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
  ASSERT_EQ(image.size(), 25u + 146u);
  ASSERT_EQ(libspectrum_init(), LIBSPECTRUM_ERROR_NONE);
  libspectrum_tape* tape = libspectrum_tape_alloc();
  ASSERT_EQ(
      libspectrum_tape_read(tape, image.data(), image.size(), LIBSPECTRUM_ID_TAPE_SPC, nullptr),
      LIBSPECTRUM_ERROR_NONE);
  libspectrum_tape_iterator it;
  std::vector<std::vector<libspectrum_byte>> blocks;
  for (libspectrum_tape_block* b = libspectrum_tape_iterator_init(&it, tape); b != nullptr;
       b = libspectrum_tape_iterator_next(&it)) {
    const libspectrum_byte* data = libspectrum_tape_block_data(b);
    blocks.emplace_back(data, data + libspectrum_tape_block_data_length(b));
  }
  libspectrum_tape_free(tape);
  ASSERT_EQ(blocks.size(), 2u);
  // Header block: flag, type 0, name, length 146, autostart 10, program 146, checksum.
  const auto& h = blocks[0];
  ASSERT_EQ(h.size(), 19u);
  EXPECT_EQ(h[0], 0x00);
  EXPECT_EQ(h[1], 0x00);
  EXPECT_EQ(std::string(h.begin() + 2, h.begin() + 12), "boot2     ");
  EXPECT_EQ(h[12] | h[13] << 8, 146);
  EXPECT_EQ(h[14] | h[15] << 8, 10);
  for (const auto& b : blocks) {
    libspectrum_byte x = 0;
    for (const auto byte : b) x ^= byte;
    EXPECT_EQ(x, 0) << "block checksum";
  }
  EXPECT_EQ(blocks[1].size(), 146u + 2u);
}

// A refusal that names a long path wraps onto row 10; the autostart question
// and then "O.K." that follow leave nothing of it on either row, and a tape
// image chosen as a file is said to be one.
TEST(AddFileE2E, ResultRowsKeepNothingOfALongerEarlierText) {
  e2e::TmuxSession s;
  ASSERT_TRUE(e2e::start_at_menu(s));
  const std::string name = "a" + std::string(60, 'n') + "beta.txt";
  std::ofstream(s.dir() / name) << "not a TR-DOS file, and long enough for a header";
  tape_test::write_all(
      (s.dir() / "b.$b").string(),
      tape_test::with_autostart(tape_test::hobeta("b", 'B', 20, 20, tape_test::pattern(20)), 10));
  tape_test::write_all((s.dir() / "c.tap").string(), tape_test::pattern(40));
  const std::string dir = fs::canonical(s.dir()).string();

  s.type("1");
  ASSERT_TRUE(s.wait_for("b.$b")) << s.transcript();
  s.press("Enter");  // the long name, the first file
  const std::string refusal = dir + "/" + name + " is not TR-DOS archive file";
  ASSERT_TRUE(s.wait_for_row(9, refusal.substr(0, 80))) << s.transcript();
  EXPECT_EQ(s.row(10), refusal.substr(80));

  s.type("1");
  ASSERT_TRUE(s.wait_for("b.$b")) << s.transcript();
  s.press("Down");
  s.press("Enter");
  ASSERT_TRUE(s.wait_for_row(9, "Disable autostart ? (Y/N)")) << s.transcript();
  EXPECT_EQ(s.row(10), "");
  s.type("y");
  ASSERT_TRUE(s.wait_for_row(9, "O.K.")) << s.transcript();
  EXPECT_EQ(s.row(10), "");

  s.type("1");
  ASSERT_TRUE(s.wait_for("b.$b")) << s.transcript();
  s.press("Down");
  s.press("Down");
  s.press("Enter");
  EXPECT_TRUE(s.wait_for_row(9, dir + "/c.tap is a tape image, not a TR-DOS file"))
      << s.transcript();
  s.type("4");
  EXPECT_EQ(s.wait_for_exit(), 0);
}

// Ctrl-C at the autostart question is Ctrl-Break: "^C" behind the question,
// exit 255, and the entry stays on the tape as written, without its line.
TEST(AddFileE2E, CtrlCAtTheAutostartQuestionEndsWithTheEntryKept) {
  e2e::TmuxSession s;
  ASSERT_TRUE(e2e::start_at_menu(s));
  tape_test::write_all(
      (s.dir() / "b.$b").string(),
      tape_test::with_autostart(tape_test::hobeta("b", 'B', 20, 20, tape_test::pattern(20)), 10));
  s.type("1");
  ASSERT_TRUE(s.wait_for("b.$b")) << s.transcript();
  s.press("Enter");
  ASSERT_TRUE(s.wait_for_row(9, "Disable autostart ? (Y/N)")) << s.transcript();
  s.press("C-c");
  EXPECT_EQ(s.wait_for_exit(), 255);
  EXPECT_TRUE(s.wait_for("^C")) << s.transcript();
  const tape_test::Bytes tape = tape_test::read_all((s.dir() / "tape_zx.spc").string());
  ASSERT_EQ(tape.size(), 25u + 20u);
  EXPECT_EQ(tape[16] | tape[17] << 8, 0xFFFF) << "no autostart line";
}

}  // namespace
