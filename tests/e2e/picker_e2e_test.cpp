// The file picker in a real terminal: key 1 opens it on the working folder,
// the user walks into a subfolder and chooses a file, and the program adds
// that file to the tape image.
#include <gtest/gtest.h>
#include <wchar.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/start_screen.h"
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

// Ctrl-C is Ctrl-Break, which the picker ignores while its list is on screen:
// the list stays, and the file chosen after it is added.
TEST(PickerE2E, CtrlCIsIgnoredWhileTheListIsOnScreen) {
  e2e::TmuxSession s;
  ASSERT_TRUE(e2e::start_at_menu(s));
  tape_test::write_all((s.dir() / "a.$C").string(),
                       tape_test::hobeta("a", 'C', 32768, 100, tape_test::pattern(100)));
  s.type("1");
  ASSERT_TRUE(s.wait_for(title_of(fs::canonical(s.dir()).string()))) << s.transcript();
  s.press("C-c");
  s.press("Enter");
  ASSERT_TRUE(s.wait_for_row(9, "O.K.")) << s.transcript();
  EXPECT_EQ(s.transcript().find("^C"), std::string::npos) << s.transcript();
  EXPECT_EQ(fs::file_size(s.dir() / "tape_zx.spc"), 25u + 100u);
  s.type("4");
  EXPECT_EQ(s.wait_for_exit(), 0);
}

// The column (from 1) at which a terminal shows the byte `at` of a row read
// back from it, counting each character before it as wide as it is shown; 0
// when there is no such byte.
int column_at(const std::string& row, std::size_t at) {
  if (at >= row.size()) return 0;
  std::mbstate_t state{};
  int col = 1;
  for (std::size_t i = 0; i < at;) {
    wchar_t wc = 0;
    const std::size_t len = std::mbrtowc(&wc, row.data() + i, at - i, &state);
    if (len == 0 || len > at - i) return -1;
    col += std::max(::wcwidth(wc), 0);
    i += len;
  }
  return col;
}

// Names a terminal shows two columns wide, and one with a right-to-left
// override in it, which would show the rest of its line backwards: the frame
// stays where it belongs, the override is "?" in the list, on the bottom line
// and in the result line on row 9, and nothing of it reaches the terminal.
TEST(PickerE2E, WideAndFormatCharactersInNamesKeepTheWindowInShape) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  e2e::TmuxSession s;
  ASSERT_TRUE(s.wait_for("Enter tape file name")) << s.transcript();
  s.press("Enter");
  ASSERT_TRUE(s.wait_for_row(7, "tape file name is tape_zx.spc")) << s.transcript();

  const std::string zhong = "\u4E2D";  // two columns wide
  std::string long_wide;
  for (int i = 0; i < 10; ++i) long_wide += zhong;
  const std::string override_name = "cod\u202Eexe.$c";
  for (const std::string& name : {override_name, zhong + ".$c", long_wide + ".$c"}) {
    std::ofstream(s.dir() / name) << "not a TR-DOS file";
  }
  const std::string dir = fs::canonical(s.dir()).string();

  s.type("1");
  ASSERT_TRUE(s.wait_for(title_of(dir).substr(0, 45))) << s.transcript();
  // "../" and "cod?exe.$c" in the first column, the wide names in the second.
  ASSERT_TRUE(s.wait_until([&] { return s.row(5).find("cod?exe.$c") != std::string::npos; }))
      << s.transcript();
  for (int row = 3; row <= 6; ++row) {
    SCOPED_TRACE(s.row(row));
    const char* left = row == 3 ? "╒" : row == 6 ? "╘" : "│";
    const char* right = row == 3 ? "╕" : row == 6 ? "╛" : "│";
    EXPECT_EQ(column_at(s.row(row), s.row(row).find(left)), 25);
    EXPECT_EQ(column_at(s.row(row), s.row(row).rfind(right)), 71);
  }
  EXPECT_NE(s.row(6).find("╘═ cod?exe.$c ═"), std::string::npos) << s.row(6);
  // The wide name is drawn as itself, over two columns a character.
  EXPECT_NE(s.row(4).find(" " + zhong + ".$c"), std::string::npos) << s.row(4);
  s.press("Enter");

  ASSERT_TRUE(s.wait_for("cod?exe.$c is not TR-DOS archive file")) << s.transcript();
  EXPECT_EQ(s.transcript().find("\u202E"), std::string::npos);
  s.type("4");
  EXPECT_EQ(s.wait_for_exit(), 0);
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace
