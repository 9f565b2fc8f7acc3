#include "console/picker.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/break_flag.h"
#include "console/memory_console.h"
#include "menu/disk_folders.h"
#include "support/disk_images.h"
#include "temp_tree.h"
#include "utf8_locale.h"

namespace console {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D;
constexpr std::uint8_t kHome = 0x47, kEnd = 0x4F, kPgUp = 0x49, kPgDn = 0x51;
constexpr Key kEnter = 13, kEsc = 27;

// Distinct colours, so that each cell shows which one it was drawn in.
constexpr PICKCOLORARRAY kColors = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

using TempDir = testing::TempTree;

// Runs the picker in `dir` with the program's arguments. The screen comes
// with some text, a colour and a cursor of its own, and every run checks
// that the picker leaves them, and the current directory, as it found them.
struct PickerRun {
  std::uint16_t status;
  std::string FILENAME;
  Screen before;
  std::string why;  // what the picker says went wrong
};

PickerRun run_picker(MemoryConsole& console, const std::string& dir, int left = 25, int top = 3,
                     int bottom = 20) {
  Screen& screen = console.screen();
  screen.set_text_attr(0x1E);
  screen.goto_xy(1, 1);
  for (int r = 0; r < 25; ++r)
    screen.write("The quick brown fox jumps over the lazy dog. 0123456789 ");
  screen.goto_xy(7, 9);
  const Screen before = screen;
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);

  PickerRun run{0xFFFF, "junk", before, "junk"};
  // Disk images open as the menu has them open.
  menu::DiskImageFolders images(files::posix_sys());
  run.status = GETFILENAME(console, "*.*", 0xFF, left, top, bottom, 3, kColors, run.FILENAME,
                           &run.why, &images);
  if (run.status == 0) {
    EXPECT_EQ(run.why, "") << "a reason without a failure";
  }

  EXPECT_EQ(fs::current_path(), fs::path(dir)) << "the picker changed the current directory";
  fs::current_path(cwd);
  EXPECT_TRUE(console.screen() == before) << "the screen was not restored:\n"
                                          << console.screen().to_string();
  EXPECT_TRUE(console.screen().cursor_visible());
  return run;
}

// Columns `from`..`to` of a screen row.
// The title the window gives the folder `dir`, before it is cut.
std::string title_of(const std::string& dir) {
  return std::string(1, ' ').append(dir).append("/*.* ");
}

std::string cells(const Screen& screen, int row, int from, int to) {
  std::u32string text;
  for (int c = from; c <= to; ++c) text += screen.at(c, row).ch;
  return encode_utf8(text);
}

TEST(Picker, WindowGeometry) {
  struct Row {
    const char* name;
    int files;
    int folders;
    int bottom;                      // row of the bottom frame line
    std::vector<std::string> first;  // the cells of the first row
    const char* hint;                // columns 56..68 of the bottom line
  };
  const Row rows[] = {
      {"1 entry: the parent only", 0, 0, 5, {" ../", "", ""}, "═════════════"},
      {"3 entries fill one row", 2, 0, 5, {" ../", " f000", " f001"}, "═════════════"},
      // Filled column by column: 16 rows, so the second column starts with the 17th entry.
      {"48 entries fill the window", 47, 0, 20, {" ../", " f015", " f031"}, "═════════════"},
      {"49 entries scroll", 48, 0, 20, {" ../", " f015", " f031"}, "══ 1-48/49 ══"},
      {"500 entries, folders dropped", 500, 2, 20, {" f000", " f016", " f032"}, "═ 1-48/500 ══"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    t.files(row.files);
    t.dirs(row.folders);
    MemoryConsole console;
    Screen shown(80, 25);
    console.then([&](MemoryConsole& c) { shown = c.screen(); }).key(kEsc);

    PickerRun run = run_picker(console, t.str());

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.FILENAME, "");
    EXPECT_FALSE(shown.cursor_visible());
    EXPECT_EQ(cells(shown, 3, 25, 25) + cells(shown, 3, 71, 71), "╒╕");
    EXPECT_EQ(cells(shown, row.bottom, 25, 25) + cells(shown, row.bottom, 71, 71), "╘╛");
    for (int r = 4; r < row.bottom; ++r) {
      EXPECT_EQ(cells(shown, r, 25, 25) + cells(shown, r, 71, 71), "││") << "row " << r;
    }
    EXPECT_EQ(cells(shown, row.bottom, 56, 68), row.hint);
    std::string first;
    for (std::string cell : row.first) first += cell.append(15 - cell.size(), ' ');
    EXPECT_EQ(cells(shown, 4, 26, 70), first);
    EXPECT_EQ(shown.row_text(row.bottom + 1), run.before.row_text(row.bottom + 1));
    EXPECT_EQ(cells(shown, 3, 1, 24), cells(run.before, 3, 1, 24));
    EXPECT_EQ(cells(shown, 3, 72, 80), cells(run.before, 3, 72, 80));
  }
}

TEST(Picker, TitleIsThePathCentredAndCutTo45) {
  TempDir t;
  const std::string deep = t.at("a_folder_with_a_name_long_enough_to_be_cut");
  fs::create_directory(deep);
  struct Row {
    const char* name;
    std::string dir;
    std::string top;  // columns 26..70 of the top frame line
  };
  const std::string long_title = title_of(deep);
  std::string root_top;
  for (int i = 0; i < 19; ++i) root_top += "═";
  root_top += " /*.* ";
  for (int i = 0; i < 20; ++i) root_top += "═";
  const Row rows[] = {
      {"the root gets no second slash", "/", root_top},
      {"a long path keeps its first 45 characters", deep, long_title.substr(0, 45)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryConsole console;
    std::string top;
    console.then([&](MemoryConsole& c) { top = cells(c.screen(), 3, 26, 70); }).key(kEsc);
    run_picker(console, row.dir);
    EXPECT_EQ(top, row.top);
  }
}

TEST(Picker, ColoursOfFrameTitleEntriesAndHighlight) {
  TempDir t;
  t.dir("sub");
  t.file("a");
  t.file("b");
  // Entries "../", "sub/" in the first column, "a", "b" in the second.
  MemoryConsole console;
  auto attr = [](const MemoryConsole& c, int col, int row) { return c.screen().at(col, row).attr; };
  console
      .then([&](MemoryConsole& c) {
        EXPECT_EQ(attr(c, 25, 3), kColors[FRAMEATTR]);
        EXPECT_EQ(attr(c, 25, 4), kColors[FRAMEATTR]);
        EXPECT_EQ(attr(c, 71, 6), kColors[FRAMEATTR]);
        EXPECT_EQ(attr(c, 48, 3), kColors[HEADERATTR]);
        EXPECT_EQ(attr(c, 26, 4), kColors[ALTNORMAL]) << "a folder";
        EXPECT_EQ(attr(c, 41, 4), kColors[SELECTATTR]) << "the highlight starts on the first file";
        EXPECT_EQ(attr(c, 55, 4), kColors[SELECTATTR]) << "across the whole cell";
        EXPECT_EQ(attr(c, 41, 5), kColors[WINDOWATTR]);
        EXPECT_EQ(attr(c, 56, 4), kColors[WINDOWATTR]) << "an empty cell";
      })
      .extended(kUp)
      .then([&](MemoryConsole& c) {
        EXPECT_EQ(attr(c, 26, 5), kColors[ALTHIGH]) << "a highlighted folder";
        EXPECT_EQ(attr(c, 41, 4), kColors[WINDOWATTR]);
      })
      .key(kEsc);
  run_picker(console, t.str());
}

TEST(Picker, CellsShowNamesSafelyAndEnterReturnsThemAsSpelled) {
  TempDir t;
  t.dir("a_rather_long_folder");
  t.file("a_rather_long_file_name.trd");
  t.file("bad\x1b[2Jname");
  t.file("\xC3\xA9t\xC3\xA9");
  t.file("\xFF");
  // Six entries in two rows: "../" "a_rather_long_folder/" | "a_rather...trd" "bad.." | "été"
  // "\xFF"
  MemoryConsole console;
  console
      .then([&](MemoryConsole& c) {
        EXPECT_EQ(cells(c.screen(), 5, 26, 40), " a_rather_lon~/");
        EXPECT_EQ(cells(c.screen(), 4, 41, 55), " a_rather_long~");
        EXPECT_EQ(cells(c.screen(), 5, 41, 55), " bad?[2Jname   ")
            << "no escape reaches the terminal";
        EXPECT_EQ(cells(c.screen(), 4, 56, 70), " \u00E9t\u00E9           ");
        EXPECT_EQ(cells(c.screen(), 5, 56, 70), " ?             ");
      })
      .extended(kDown)
      .key(kEnter);
  PickerRun run = run_picker(console, t.str());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.FILENAME, t.at("bad\x1b[2Jname"));
}

// Columns 25..71 of the bottom frame line: `name` from column 27 on, `hint`
// from column `hint_at` on, frame line between.
std::string bottom_line(const std::string& name, const std::string& hint = "", int hint_at = 0) {
  std::u32string line = U"╘═" + decode_utf8(name);
  while (line.size() < 47) line += U'═';
  line.back() = U'╛';
  const std::u32string h = decode_utf8(hint);
  if (hint_at > 0) line.replace(static_cast<std::size_t>(hint_at - 25), h.size(), h);
  return encode_utf8(line);
}

// Cells cut names to 13 characters and "~", so the bottom line names the
// highlighted entry in full, up to the frame line left of the scroll hint (or
// of the corner); a name too long for that keeps its end, where such names
// tend to differ.
TEST(Picker, BottomLineNamesTheHighlightedEntryInFull) {
  const std::string very_long = "a_name_far_too_long_for_the_bottom_line_as_well.$c";  // 50
  TempDir t;
  t.file("elite_v2_full_1.$c");
  t.file("elite_v2_full_2.$c");
  t.file(very_long);
  t.files(60);  // enough to scroll
  // "../", "a_name...", "elite...1", "elite...2" head the first column.
  MemoryConsole console;
  std::vector<std::string> seen;
  auto look = [&](MemoryConsole& c) { seen.push_back(cells(c.screen(), 20, 25, 71)); };
  console
      .then([&](MemoryConsole& c) {
        EXPECT_EQ(cells(c.screen(), 6, 26, 40), " elite_v2_full~");
        EXPECT_EQ(cells(c.screen(), 7, 26, 40), " elite_v2_full~");
      })
      .then(look)
      .extended(kDown)
      .then(look)
      .extended(kDown)
      .then(look)
      .extended(kHome)
      .then(look)
      .extended(kEnd)
      .then(look)
      .key(kEsc);
  run_picker(console, t.str());
  // The hint " 1-48/64 " starts at column 58: the name may fill 27..56, 28
  // characters between its blanks; " 17-64/64 " starts at 57, leaving 27.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      bottom_line(" ~" + very_long.substr(50 - 27) + " ", " 1-48/64 ", 58),
                      bottom_line(" elite_v2_full_1.$c ", " 1-48/64 ", 58),
                      bottom_line(" elite_v2_full_2.$c ", " 1-48/64 ", 58),
                      bottom_line(" ../ ", " 1-48/64 ", 58),
                      bottom_line(" f059 ", " 17-64/64 ", 57),
                  }));

  // Without a hint the name may run up to column 69: 41 characters.
  TempDir few;
  few.file(very_long);
  few.file(very_long.substr(9));  // 41 characters, after it in byte order
  MemoryConsole again;
  seen.clear();
  auto look_at_5 = [&](MemoryConsole& c) { seen.push_back(cells(c.screen(), 5, 25, 71)); };
  again.then(look_at_5).extended(kDown).then(look_at_5).key(kEsc);
  run_picker(again, few.str());
  EXPECT_EQ(seen, (std::vector<std::string>{
                      bottom_line(" ~" + very_long.substr(50 - 40) + " "),
                      bottom_line(" " + very_long.substr(9) + " "),
                  }));
}

// Columns `from`..`to` of a screen row as a terminal shows them: a wide
// character once, for both of its cells.
std::string shown(const Screen& screen, int row, int from, int to) {
  std::u32string text;
  for (int c = from; c <= to; ++c) {
    if (screen.at(c, row).ch != kWideTail) text += screen.at(c, row).ch;
  }
  return encode_utf8(text);
}

std::string frame_line(int n) {
  std::string line;
  for (int i = 0; i < n; ++i) line += "═";
  return line;
}

// A terminal shows a CJK character two columns wide: the picker counts it as
// two cells, so that the cells, the frame and the bottom line stay where they
// belong. A format character (here U+202E, which would show the rest of the
// name backwards) is shown as "?", like a control character.
TEST(Picker, WideNamesAreMeasuredInCellsAndKeepTheFrameInPlace) {
  testing::Utf8Locale utf8;
  const std::string zhong = "\u4E2D";  // two columns wide
  auto wide = [&](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += zhong;
    return text;
  };
  TempDir t;
  t.dir(wide(8));  // 16 cells and "/"
  t.file("cod\u202Eexe.$c");
  t.file(wide(4) + ".$c");   // 11 cells: fits
  t.file(wide(10) + ".$c");  // 23 cells: cut
  // "../" and the folder | "cod?exe.$c" and the short wide name | the long one.
  MemoryConsole console;
  std::vector<std::string> bottoms;
  auto look = [&](MemoryConsole& c) { bottoms.push_back(shown(c.screen(), 6, 25, 71)); };
  console
      .then([&](MemoryConsole& c) {
        const Screen& s = c.screen();
        for (int r = 4; r <= 5; ++r) {
          SCOPED_TRACE(r);
          EXPECT_EQ(s.at(25, r).ch, U'│');
          EXPECT_EQ(s.at(71, r).ch, U'│');
          for (int col : {26, 41, 56}) EXPECT_EQ(s.at(col, r).ch, U' ') << "column " << col;
        }
        EXPECT_EQ(shown(s, 4, 26, 70), " ../            cod?exe.$c     " + wide(6) + "~ ");
        EXPECT_EQ(shown(s, 5, 26, 70),
                  " " + wide(6) + "~/ " + wide(4) + ".$c" + std::string(3 + 15, ' '));
        EXPECT_EQ(s.at(43, 5).ch, kWideTail);
      })
      .then(look)
      .extended(kDown)
      .then(look)
      .extended(kRight)
      .then(look)
      .extended(kLeft)
      .extended(kUp)
      .then(look)
      .key(kEsc);
  run_picker(console, t.str());
  EXPECT_EQ(bottoms, (std::vector<std::string>{
                         "╘═ cod?exe.$c " + frame_line(32) + "╛",
                         "╘═ " + wide(4) + ".$c " + frame_line(31) + "╛",
                         "╘═ " + wide(10) + ".$c " + frame_line(19) + "╛",
                         "╘═ " + wide(8) + "/ " + frame_line(25) + "╛",
                     }));
}

// Keys, on "../" and f000..f059: 61 entries in columns of 16, four columns of
// which the window shows three.
TEST(Picker, KeysMoveTheHighlight) {
  constexpr int E = 0x100;  // marks an extended key in the scripts below
  struct Row {
    const char* name;
    std::vector<int> keys;  // before the final Enter
    const char* chosen;
  };
  const Row rows[] = {
      {"starts on the first file", {}, "f000"},
      {"Down", {E | kDown}, "f001"},
      {"Up reaches the parent and stops there", {E | kUp, E | kUp, E | kDown}, "f000"},
      {"Down stops at the last entry", {E | kEnd, E | kDown}, "f059"},
      {"Right moves one column on", {E | kRight}, "f016"},
      {"Right into a short column lands on the last entry",
       {E | kEnd, E | kLeft, E | kDown, E | kRight},
       "f059"},
      {"Right in the last column does nothing", {E | kEnd, E | kUp, E | kRight}, "f058"},
      {"Left moves one column back", {E | kEnd, E | kLeft}, "f043"},
      {"Left in the first column does nothing", {E | kLeft}, "f000"},
      {"PgDn moves one window on", {E | kPgDn}, "f048"},
      {"PgDn stops at the last entry", {E | kPgDn, E | kPgDn}, "f059"},
      {"PgUp moves one window back", {E | kEnd, E | kPgUp}, "f011"},
      {"PgUp stops at the first entry", {E | kDown, E | kPgUp, E | kDown}, "f000"},
      {"Home goes to the first entry", {E | kEnd, E | kHome, E | kDown}, "f000"},
      {"End goes to the last entry", {E | kEnd}, "f059"},
      {"letters, Ctrl keys and other extended keys do nothing",
       {'j', 'k', ' ', 'q', 3, 0x3B | E, 0x53 | E, 0x1C | E},
       "f000"},
  };
  TempDir t;
  t.files(60);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryConsole console;
    for (int k : row.keys) {
      if (k & E) {
        console.extended(static_cast<std::uint8_t>(k & 0xFF));
      } else {
        console.key(static_cast<Key>(k));
      }
    }
    console.key(kEnter);
    PickerRun run = run_picker(console, t.str());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.FILENAME, t.at(row.chosen));
    EXPECT_EQ(console.keys_left(), 0u);
  }
}

TEST(Picker, TheWindowScrollsAsLittleAsTheHighlightNeeds) {
  TempDir t;
  t.files(60);
  MemoryConsole console;
  std::vector<std::string> seen;  // first cell, highlighted cell, hint
  auto look = [&](MemoryConsole& c) {
    const Screen& s = c.screen();
    std::string high;
    for (int r = 4; r <= 19; ++r) {
      for (int col = 26; col <= 56; col += 15) {
        Attr a = s.at(col, r).attr;
        if (a == kColors[SELECTATTR] || a == kColors[ALTHIGH]) high = cells(s, r, col, col + 4);
      }
    }
    seen.push_back(cells(s, 4, 26, 30) + "|" + high + "|" + cells(s, 20, 56, 68));
  };
  console.extended(kRight).extended(kRight).then(look);  // f032, third column
  console.extended(kRight).then(look);                   // f048: one column on
  console.extended(kHome).then(look);
  console.extended(kEnd).then(look);
  console.extended(kPgUp).then(look);
  console.key(kEsc);
  run_picker(console, t.str());
  EXPECT_EQ(seen, (std::vector<std::string>{
                      " ../ | f032|══ 1-48/61 ══",
                      " f015| f048|═ 17-61/61 ══",
                      " ../ | ../ |══ 1-48/61 ══",
                      " f015| f059|═ 17-61/61 ══",
                      " ../ | f011|══ 1-48/61 ══",
                  }));
}

TEST(Picker, OpensScrolledToTheFirstFileWhenFoldersFillTheWindow) {
  TempDir t;
  t.dirs(60);
  t.file("zz");
  MemoryConsole console;
  std::string high;
  console
      .then([&](MemoryConsole& c) {
        for (int r = 4; r <= 19; ++r) {
          for (int col = 26; col <= 56; col += 15) {
            if (c.screen().at(col, r).attr == kColors[SELECTATTR])
              high = cells(c.screen(), r, col, col + 3);
          }
        }
      })
      .key(kEnter);
  PickerRun run = run_picker(console, t.str());
  EXPECT_EQ(high, " zz ");
  EXPECT_EQ(run.FILENAME, t.at("zz"));
}

TEST(Picker, EnterOnAFolderListsItInANewWindow) {
  TempDir t;
  t.files(47);  // a full window in the first folder
  t.dir("sub");
  t.file("sub/inner");
  MemoryConsole console;
  // "../", "sub/", f000...: the highlight starts on f000.
  console.extended(kUp)
      .key(kEnter)
      .then([&](MemoryConsole& c) {
        const Screen& s = c.screen();
        std::string title = title_of(t.at("sub"));
        EXPECT_NE(s.row_text(3).find(title.substr(0, 45)), std::string::npos) << s.row_text(3);
        EXPECT_EQ(cells(s, 4, 26, 40), " ../           ");
        EXPECT_EQ(cells(s, 4, 41, 55), " inner         ");
        EXPECT_EQ(cells(s, 5, 25, 25) + cells(s, 5, 71, 71), "╘╛");
        for (int r = 6; r <= 21; ++r) {
          EXPECT_NE(s.at(25, r).ch, U'│') << "row " << r << " still shows the first window";
        }
        EXPECT_EQ(s.at(41, 4).attr, kColors[SELECTATTR]);
      })
      .extended(kUp)
      .key(kEnter)  // "../": back to the first folder
      .then([&](MemoryConsole& c) {
        EXPECT_NE(c.screen().row_text(3).find(title_of(t.str())), std::string::npos);
      })
      .extended(kUp)
      .key(kEnter)
      .key(kEnter);
  PickerRun run = run_picker(console, t.str());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.FILENAME, t.at("sub/inner"));
}

TEST(Picker, EscLeavesWithoutAChoice) {
  TempDir t;
  t.files(3);
  MemoryConsole console;
  console.extended(kDown).key(kEsc);
  PickerRun run = run_picker(console, t.str());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.FILENAME, "");
}

TEST(Picker, StatusAndReasonOfAFolderThatCannotBeListed) {
  struct Row {
    const char* name;
    std::function<void(const TempDir&)> spoil;  // done to "sub" between listing and Enter
    std::uint16_t status;
    const char* why;  // after "cannot list <folder>/sub: "
  };
  const Row rows[] = {
      {"removed: its parent exists, 2", [](const TempDir& t) { fs::remove(t.at("sub")); }, 2,
       "No such file or directory"},
      {"replaced by a file: 3",
       [](const TempDir& t) {
         fs::remove(t.at("sub"));
         t.file("sub");
       },
       3, "Not a directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    t.dir("sub");
    MemoryConsole console;
    console.extended(kDown).then([&](MemoryConsole&) { row.spoil(t); }).key(kEnter);
    PickerRun run = run_picker(console, t.str());
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.FILENAME, "");
    EXPECT_EQ(run.why, "cannot list " + t.at("sub") + ": " + row.why);
  }
}

TEST(Picker, AFolderWithoutReadPermissionGives5) {
  TempDir t(TempDir::ForOtherUsers{});
  t.dir("locked");
  fs::permissions(t.str(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(t.at("locked"), fs::perms::none);
  auto pick = [&] {
    MemoryConsole console;
    console.extended(kDown).key(kEnter);
    std::string FILENAME = "junk";
    if (chdir(t.str().c_str()) != 0) return 99;
    int status = GETFILENAME(console, "*.*", 0xFF, 25, 3, 20, 3, kColors, FILENAME);
    return FILENAME.empty() ? status : 98;
  };
  if (geteuid() != 0) {
    const fs::path cwd = fs::current_path();
    EXPECT_EQ(pick(), 5);
    fs::current_path(cwd);
    return;
  }
  // Permissions do not stop root: the picker runs as "nobody" in a child,
  // without root's supplementary groups (a login shell's root is in group 0,
  // which owns the folder).
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(97);
    _exit(pick());
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 5);
}

TEST(Picker, AWindowThatDoesNotFitGives5) {
  struct Row {
    const char* name;
    int left, top, bottom;
  };
  const Row rows[] = {
      {"no room for one column", 66, 3, 20},
      {"no row between the frame lines", 25, 3, 4},
  };
  TempDir t;
  t.files(3);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryConsole console;
    PickerRun run = run_picker(console, t.str(), row.left, row.top, row.bottom);
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.FILENAME, "");
    EXPECT_EQ(run.why, "the screen has no room for the file list");
    EXPECT_EQ(console.waits(), 0);
  }
}

TEST(Picker, CtrlBreakIsIgnoredWhileTheListIsShown) {
  TempDir t;
  t.files(3);
  MemoryConsole console;
  break_flag::raise();  // a remembered break is cancelled too
  console.press_break().extended(kDown).press_break().key(kEnter);
  PickerRun run = run_picker(console, t.str());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.FILENAME, t.at("f001"));
  EXPECT_FALSE(break_flag::pending());
}

// Three cells of a window row, each padded to 15 characters.
std::string row_of(std::vector<std::string> texts) {
  std::string row;
  for (std::string& cell : texts) row += cell.append(15 - cell.size(), ' ');
  return row;
}

// Disk images open like folders. Files: a BASIC loader, two code files of
// one name, and a name with a control byte in it.
std::vector<tape_test::Bytes> image_files() {
  using tape_test::hobeta;
  using tape_test::pattern;
  return {hobeta("boot", 'B', 100, 100, pattern(104, 1)),
          hobeta("game", 'C', 24576, 300, pattern(300, 2)),
          hobeta("game", 'C', 32768, 20, pattern(20, 3)),
          hobeta("a\x01z", 'C', 0, 1, pattern(1, 4))};
}

TEST(Picker, EnterOnADiskImageListsItsFilesLikeAFolder) {
  struct Row {
    const char* name;
    const char* file;
    tape_test::Bytes image;
  };
  const Row rows[] = {
      {"TRD", "Disk.TRD", tape_test::trd_image(image_files())},
      {"SCL", "disk.scl", tape_test::scl_image(image_files())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    t.file("other");
    tape_test::write_all(t.at(row.file), row.image);
    // "../", "Disk.TRD" (or "disk.scl") and "other": the highlight starts on the image.
    const std::string image = t.at(row.file);
    MemoryConsole console;
    console.key(kEnter)
        .then([&](MemoryConsole& c) {
          const Screen& s = c.screen();
          EXPECT_NE(s.row_text(3).find((" " + image + "/*.* ").substr(0, 45)), std::string::npos)
              << s.row_text(3);
          EXPECT_EQ(cells(s, 4, 26, 70), row_of({" ../", " game.C", " a?z.C"}));
          // The two files of one name and type are told apart as their paths are.
          EXPECT_EQ(cells(s, 5, 26, 70), row_of({" boot.B", " game.C#2", ""}));
          EXPECT_EQ(cells(s, 6, 25, 25) + cells(s, 6, 71, 71), "╘╛");
          EXPECT_EQ(s.at(26, 4).attr, kColors[ALTNORMAL]);
          EXPECT_EQ(s.at(26, 5).attr, kColors[SELECTATTR])
              << "the highlight starts on the first file";
        })
        .extended(kRight)  // the second "game.C"
        .then([&](MemoryConsole& c) {
          EXPECT_EQ(cells(c.screen(), 6, 25, 71), bottom_line(" game.C#2 "));
        })
        .key(kEnter);
    PickerRun run = run_picker(console, t.str());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.FILENAME, image + "/game.C#2");
  }
}

// A TR-DOS file named "." of type "/" has the path name "../", and one named
// "a" of type "/" reads "a./": neither may look like the way back or a folder,
// so a file whose name ends in "/" (or is "." or "..") is shown in quotes.
// A folder whose name reads as ".." once its blanks are gone is quoted too.
TEST(Picker, ANameThatReadsAsTheWayBackIsShownInQuotes) {
  TempDir t;
  t.dir(".. ");
  tape_test::write_all(t.at("x.trd"),
                       tape_test::trd_image({tape_test::hobeta(".", '/', 0, 1, {1}),
                                             tape_test::hobeta("a", '/', 0, 1, {2})}));
  MemoryConsole console;
  console.extended(kUp)
      .then([&](MemoryConsole& c) {
        EXPECT_EQ(cells(c.screen(), 4, 26, 70), row_of({" ../", " \".. \"/", " x.trd"}));
        EXPECT_EQ(cells(c.screen(), 5, 25, 71), bottom_line(" \".. \"/ "));
      })
      .extended(kDown)
      .key(kEnter)  // the image
      .then([&](MemoryConsole& c) {
        EXPECT_EQ(cells(c.screen(), 4, 26, 70), row_of({" ../", " \"../\"", " \"a./\""}));
        EXPECT_EQ(cells(c.screen(), 5, 25, 71), bottom_line(" \"../\" "));
        EXPECT_EQ(c.screen().at(26, 4).attr, kColors[ALTNORMAL]) << "the way back";
        EXPECT_EQ(c.screen().at(41, 4).attr, kColors[SELECTATTR]) << "a file";
      })
      .key(kEnter);
  PickerRun run = run_picker(console, t.str());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.FILENAME, t.at("x.trd") + "/../");
}

TEST(Picker, ParentOfADiskImageIsTheFolderThatHoldsIt) {
  TempDir t;
  tape_test::write_all(t.at("game.trd"), tape_test::trd_image(image_files()));
  t.file("zz");
  MemoryConsole console;
  console
      .key(kEnter)  // the image
      .extended(kUp)
      .key(kEnter)  // "../"
      .then([&](MemoryConsole& c) {
        EXPECT_NE(c.screen().row_text(3).find(title_of(t.str())), std::string::npos);
        EXPECT_EQ(cells(c.screen(), 4, 26, 70), row_of({" ../", " game.trd", " zz"}));
      })
      .extended(kDown)
      .key(kEnter);
  PickerRun run = run_picker(console, t.str());
  EXPECT_EQ(run.FILENAME, t.at("zz"));
}

TEST(Picker, ALongCatalogueScrollsAndEndReachesItsLastFile) {
  std::vector<tape_test::Bytes> many;
  for (int i = 0; i < 128; ++i) {
    many.push_back(tape_test::hobeta("n" + std::to_string(i), 'C', 0, 1, {0}));
  }
  TempDir t;
  tape_test::write_all(t.at("full.trd"), tape_test::trd_image(many));
  MemoryConsole console;
  std::string hint;
  console.key(kEnter)
      .then([&](MemoryConsole& c) { hint = cells(c.screen(), 20, 56, 68); })
      .extended(kEnd)
      .key(kEnter);
  PickerRun run = run_picker(console, t.str());
  EXPECT_EQ(hint, "═ 1-48/129 ══");
  EXPECT_EQ(run.FILENAME, t.at("full.trd") + "/n127.C");
}

TEST(Picker, AFileNamedLikeAnImageThatIsNotOneIsChosenAsAFile) {
  for (const char* name : {"hobeta.trd", "empty.SCL"}) {
    SCOPED_TRACE(name);
    TempDir t;
    tape_test::write_all(t.at(name), std::string_view(name) == "hobeta.trd"
                                         ? tape_test::hobeta("x", 'C', 0, 3, {1, 2, 3})
                                         : tape_test::Bytes{});
    MemoryConsole console;
    console.key(kEnter);
    PickerRun run = run_picker(console, t.str());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.FILENAME, t.at(name));
  }
}

}  // namespace
}  // namespace console
