// The file picker in a real terminal: key 1 opens it on the working folder,
// the user walks into a subfolder and chooses a file, and the program adds
// that file to the tape image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/tmux_session.h"
#include "support/tape_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string title_of(const std::string& dir) {
  return std::string(1, ' ').append(dir).append("/*.* ");
}

TEST(PickerE2E, ChoosesAFileInASubfolderAndLeavesTheScreenAsItWas) {
  e2e::TmuxSession s;
  ASSERT_TRUE(s.wait_for("Enter tape file name")) << s.transcript();
  s.press("Enter");
  ASSERT_TRUE(s.wait_for_row(7, "tape file name is tape_zx.spc")) << s.transcript();

  // 9,216 data bytes in 36 full sectors: the tape entry is 25 + 9,216 bytes long.
  fs::create_directory(s.dir() / "Games");
  tape_test::write_all((s.dir() / "Games" / "m11.$C").string(),
                       tape_test::hobeta("m11", 'C', 46080, 9216, tape_test::pattern(9216)));
  for (const char* name : {"a.txt", "b.txt"}) {
    std::ofstream(s.dir() / name) << "not a TR-DOS file";
  }
  const std::string dir = fs::canonical(s.dir()).string();
  const std::string menu_row3 = s.row(3);
  auto shows = [&](int row, const std::string& text) {
    return s.wait_until([&] { return s.row(row).find(text) != std::string::npos; });
  };

  s.type("1");
  ASSERT_TRUE(s.wait_for(title_of(dir))) << s.transcript();
  // "../" and "Games/" in the first column, the files in the second.
  EXPECT_TRUE(shows(4, "│ ../            a.txt")) << s.transcript();
  EXPECT_TRUE(shows(5, "│ Games/         b.txt")) << s.transcript();
  EXPECT_TRUE(shows(6, "╘═ a.txt ═══")) << s.transcript();

  s.press("Up");
  s.press("Enter");
  ASSERT_TRUE(s.wait_for(title_of(dir + "/Games"))) << s.transcript();
  EXPECT_TRUE(shows(4, "│ ../            m11.$C")) << s.transcript();
  s.press("Enter");

  ASSERT_TRUE(s.wait_for_row(9, "O.K.")) << s.transcript();
  EXPECT_EQ(s.row(3), menu_row3) << "the picker's window is gone";
  EXPECT_EQ(fs::file_size(s.dir() / "tape_zx.spc"), 25u + 9216u);

  s.type("4");
  EXPECT_EQ(s.wait_for_exit(), 0);
}

}  // namespace
