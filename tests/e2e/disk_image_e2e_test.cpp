// A TR-DOS disk image in the real program: Enter on it lists its files, "../"
// leads back, a BASIC file chosen there is added with the autostart question,
// and the screen comes back as it was. A file named .trd that is no image is
// chosen as a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/tmux_session.h"
#include "support/disk_images.h"
#include "support/tape_test_support.h"

namespace {

bool shows(const std::vector<std::string>& rows, std::string_view text) {
  for (const auto& row : rows) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(DiskImageE2E, ChooseABasicFileInsideAnImage) {
  e2e::TmuxSession s;
  ASSERT_TRUE(s.wait_for("Enter tape file name")) << s.transcript();
  s.press("Enter");
  ASSERT_TRUE(s.wait_for_row(7, "tape file name is tape_zx.spc")) << s.transcript();

  // A BASIC loader with autostart line 10, and a code file.
  tape_test::Bytes loader = tape_test::pattern(40);
  loader.resize(44);
  loader[40] = 0x80;
  loader[41] = 0xAA;
  loader[42] = 10;
  loader[43] = 0;
  const std::vector<tape_test::Bytes> files = {
      tape_test::hobeta("boot", 'B', 40, 40, loader),
      tape_test::hobeta("game", 'C', 32768, 600, tape_test::pattern(600, 2))};
  tape_test::write_all((s.dir() / "game.trd").string(), tape_test::trd_image(files));
  tape_test::write_all((s.dir() / "fake.trd").string(), tape_test::Bytes(3000, 'x'));
  const std::vector<std::string> menu = s.rows();

  s.type("1");
  ASSERT_TRUE(s.wait_for(" game.trd")) << s.transcript();
  s.press("Down");  // from fake.trd, the first file
  s.press("Enter");
  ASSERT_TRUE(s.wait_until([&] { return shows(s.rows(), " boot.B"); })) << s.transcript();
  const auto listing = s.rows();
  EXPECT_TRUE(shows(listing, (s.dir() / "game.trd/*.*").string().substr(0, 43))) << s.transcript();
  EXPECT_TRUE(shows(listing, " ../")) << s.transcript();
  EXPECT_TRUE(shows(listing, " game.C")) << s.transcript();
  EXPECT_FALSE(shows(listing, "fake.trd")) << s.transcript();

  s.press("Up");
  s.press("Enter");  // "../": back to the folder
  ASSERT_TRUE(s.wait_until([&] { return shows(s.rows(), " fake.trd"); })) << s.transcript();
  s.press("Down");
  s.press("Enter");
  ASSERT_TRUE(s.wait_until([&] { return shows(s.rows(), " boot.B"); })) << s.transcript();
  s.press("Enter");  // the highlight starts on boot.B
  ASSERT_TRUE(s.wait_for_row(9, "Disable autostart ? (Y/N)")) << s.transcript();
  s.type("n");
  ASSERT_TRUE(s.wait_for_row(9, "O.K.")) << s.transcript();
  auto after = s.rows();
  after[8] = menu[8];
  EXPECT_EQ(after, menu) << "the picker left something on the screen:\n" << s.transcript();

  // A file named .trd that is not an image is chosen as a file and refused.
  s.type("1");
  ASSERT_TRUE(s.wait_for(" fake.trd")) << s.transcript();
  s.press("Enter");
  const std::string refused = (s.dir() / "fake.trd").string() + " is not TR-DOS archive file";
  ASSERT_TRUE(s.wait_until([&] { return s.row(9).rfind(refused, 0) == 0; })) << s.transcript();
  s.type("4");
  EXPECT_EQ(s.wait_for_exit(), 0);

  const auto blocks = tape_test::read_tape(tape_test::read_all((s.dir() / "tape_zx.spc").string()));
  ASSERT_EQ(blocks.size(), 2u);
  const auto h = tape_test::header_fields(blocks[0]);
  EXPECT_EQ(h.name, "boot      ");
  EXPECT_EQ(h.param1, 10) << "the autostart line";
  EXPECT_EQ(blocks[1].payload, tape_test::Bytes(loader.begin(), loader.begin() + 40));
}

}  // namespace
