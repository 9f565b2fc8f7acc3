// The start screen and the menu loop on the in-memory console, with real files
// in a temporary working directory.
#include "menu/menu.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "console/break_flag.h"
#include "console/memory_console.h"
#include "files/journal.h"
#include "menu/add.h"
#include "support/disk_images.h"
#include "support/tape_test_support.h"

namespace menu {
namespace {

namespace fs = std::filesystem;
using console::MemoryConsole;

// Line r of the box stands on screen row r + 1. The scroll test also reads this table as a ruler:
// after 2 scrolls row 1 must show kBox[2].
constexpr const char* kBox[] = {
    "╔════════════════════════════════╗", "║ 1 - Add file from disk to tape ║",
    "║ 2 - Clear tape                 ║", "║ 3 - Change tape                ║",
    "║ 4 - Exit                       ║", "╚════════════════════════════════╝",
};

// Codes for `extended`, which queues a key that has a scan code and no character. Two of them
// double as menu digits: 0x32 is the character '2' and 0x34 is '4', while 0x3B, 0x48 and 0x50 are
// ';', 'H' and 'P', which the menu does not offer.
constexpr std::uint8_t kAltM = 0x32, kAltPeriod = 0x34, kF1 = 0x3B, kUp = 0x48, kDown = 0x50;

// Each test runs with a fresh temporary directory as the working directory, so bare names such as
// tape_zx.spc land there. A test first queues keys and checks on the console, then calls run(),
// which works through that queue in order.
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    // The flag belongs to no console object, so a Ctrl-Break from an earlier test in the same
    // process could otherwise still be set here.
    console::break_flag::clear();
  }
  // Runs before the members are destroyed, so the process has already left the directory when
  // temp_ goes.
  void TearDown() override { fs::current_path(old_cwd_); }

  Exit run() { return menu::run(console_, files::posix_sys()); }

  // Replaces the whole file. The stream is a temporary, closed at the end of the statement, so a
  // size check right after it sees the bytes. Being static, it can be called from lambdas that
  // capture nothing.
  static void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }

  MemoryConsole console_;
  support::TempDir temp_{"zxreel-menu"};
  // Must stay declared before dir_, whose initializer reads it: members are initialized in
  // declaration order.
  fs::path dir_ = temp_.path();
  fs::path old_cwd_;
};

TEST_F(MenuTest, StartScreenCellForCell) {
  // Queued, not run here: the check is made inside run(), once the program has drawn the start
  // screen and asks for its next key.
  console_.then([](MemoryConsole& c) {
    const console::Screen& s = c.screen();
    for (int r = 1; r <= 6; ++r) EXPECT_EQ(s.row_trimmed(r), kBox[r - 1]) << "row " << r;
    EXPECT_EQ(s.row_trimmed(7), "Enter tape file name [tape_zx.spc]:");
    // The prompt is 35 characters long, so the cursor waits in column 36.
    EXPECT_EQ(s.col(), 36);
    EXPECT_EQ(s.row(), 7);
    EXPECT_NE(s.row_trimmed(24).find("V1.0"), std::string::npos);
    EXPECT_NE(s.row_trimmed(24).find("SPC, TAP and TZX"), std::string::npos);
    for (int r : {8, 9, 23, 25}) EXPECT_EQ(s.row_trimmed(r), "") << "row " << r;
  });
  console_.key(U'\r').then([](MemoryConsole& c) {
    const console::Screen& s = c.screen();
    // Enter alone takes the default name. The new text has 29 characters and the old prompt had
    // 35, so the 30 blanks also wipe the prompt's last six.
    EXPECT_EQ(s.row_text(7).substr(0, 59), "tape file name is tape_zx.spc" + std::string(30, ' '));
    EXPECT_EQ(s.col(), 1);
    EXPECT_EQ(s.row(), 1);
  });
  console_.type("4");
  Exit exit = run();
  EXPECT_EQ(exit.code, 0);
  EXPECT_EQ(exit.report, "");
  EXPECT_EQ(console_.screen().to_string(), std::string(24, '\n'));  // key 4 cleared the screen
  // Choosing a name creates nothing on disk; it takes an add or a clear to do that.
  EXPECT_FALSE(fs::exists("tape_zx.spc"));
}

TEST_F(MenuTest, OtherKeysAreIgnored) {
  // Filled by one queued check and read by the next, so it has to outlive run(); both lambdas hold
  // it by reference.
  console::Screen before(80, 25);
  console_.type("game.spc\r").then([&](MemoryConsole& c) { before = c.screen(); });
  // 5 is the first digit past the last choice. The character \x03 is here an ordinary ignored key,
  // unlike press_break(), which ends the program.
  console_.type("5a0 \x1b\x03\r").extended(kF1).extended(kUp);
  console_.then([&](MemoryConsole& c) {
    EXPECT_EQ(c.screen(), before);
    EXPECT_EQ(c.screen().col(), 1);
    EXPECT_EQ(c.screen().row(), 1);
  });
  console_.type("4");
  EXPECT_EQ(run().code, 0);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(MenuTest, ClearCreatesOrEmptiesTheTape) {
  console_.type("\r2").then([](MemoryConsole&) {
    ASSERT_TRUE(fs::exists("tape_zx.spc"));
    EXPECT_EQ(fs::file_size("tape_zx.spc"), 0u);
    // Gives the second clear something to empty: the first one met no file at all, the second
    // meets 100 bytes.
    write_file("tape_zx.spc", std::string(100, 'x'));
  });
  console_.type("2").then([](MemoryConsole&) { EXPECT_EQ(fs::file_size("tape_zx.spc"), 0u); });
  console_.type("4");
  EXPECT_EQ(run().code, 0);
  EXPECT_EQ(console_.screen().to_string(), std::string(24, '\n'));
}

TEST_F(MenuTest, ClearLeavesATapeAnotherProgramHolds) {
  write_file("tape_zx.spc", "keep");
  // A flock lock belongs to the open file, not to the process, so this second descriptor shuts the
  // menu out just as another program would.
  const int other = ::open("tape_zx.spc", O_RDWR);
  ASSERT_GE(other, 0);
  // LOCK_NB makes an unexpected holder fail the test at once and not hang it.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  console_.type("\r2").then([](MemoryConsole& c) {
    // The message has 40 characters and is padded with 28 blanks, 68 in all.
    EXPECT_EQ(c.screen().row_text(9).substr(0, 68),
              "tape_zx.spc is in use by another program" + std::string(28, ' '));
    EXPECT_EQ(fs::file_size("tape_zx.spc"), 4u);
  });
  console_.type("4");
  EXPECT_EQ(run().code, 0);
  ::close(other);
  EXPECT_FALSE(fs::exists("tape_zx.spc-journal"));
}

TEST_F(MenuTest, ClearSaysWhenItFindsAnInterruptedAdd) {
  write_file("tape_zx.spc", "");
  // The explicit length 3 keeps the two zero bytes, at which a plain C string would end. The whole
  // is 10 bytes.
  const std::string added = std::string("\x11\x00\x00", 3) + std::string(7, 'x');
  // Sets up what a dead add leaves: a tape that was 0 bytes long, a journal giving that start and
  // the bytes to be added, and then those same bytes on the tape.
  tape_test::leave_journal("tape_zx.spc", 0, tape_test::Bytes(added.begin(), added.end()));
  write_file("tape_zx.spc", added);
  console_.type("\r2").then([](MemoryConsole& c) {
    EXPECT_EQ(c.screen().row_trimmed(10), "tape_zx.spc had an unfinished add: it was undone");
    // Undoing and clearing both end at length 0 here, so it is the note on row 10 that proves the
    // undo took place.
    EXPECT_EQ(fs::file_size("tape_zx.spc"), 0u);
    EXPECT_FALSE(fs::exists("tape_zx.spc-journal"));
  });
  console_.type("4");
  EXPECT_EQ(run().code, 0);
}

// A tape changed since an add died is not cut: row 10 says so, and the
// journal is set aside.
TEST_F(MenuTest, ClearSaysWhenATapeWasChangedSinceAnAddDied) {
  write_file("tape_zx.spc", "");
  // The journal expects the bytes 11 00 00 from offset 0, but the tape then gets other text, so
  // its contents do not match the add.
  tape_test::leave_journal("tape_zx.spc", 0, {0x11, 0x00, 0x00});
  write_file("tape_zx.spc", "other bytes");
  console_.type("\r2").then([](MemoryConsole& c) {
    EXPECT_EQ(c.screen().row_trimmed(10),
              "tape_zx.spc had an unfinished add, but was changed since: nothing was cut");
    EXPECT_EQ(fs::file_size("tape_zx.spc"), 0u) << "the clear itself empties it";
    EXPECT_FALSE(fs::exists("tape_zx.spc-journal"));
    EXPECT_TRUE(fs::exists("tape_zx.spc-journal-changed"));
  });
  console_.type("4");
  EXPECT_EQ(run().code, 0);
}

TEST_F(MenuTest, ChangeTapeAffectsOnlyLaterCommands) {
  write_file("old.spc", "keep");
  console_.type("old.spc\r3").then([](MemoryConsole& c) {
    // The name in brackets is still the default, not old.spc, which is the tape in use.
    EXPECT_EQ(c.screen().row_trimmed(7).substr(0, 35), "Enter tape file name [tape_zx.spc]:");
  });
  console_.type("new.spc\r").then([](MemoryConsole& c) {
    // 25 characters and 34 blanks. After a change of tape the padding is 34 wide, against 30 on
    // the start screen.
    EXPECT_EQ(c.screen().row_text(7).substr(0, 59),
              "tape file name is new.spc" + std::string(34, ' '));
  });
  console_.type("2").then([](MemoryConsole&) {
    EXPECT_TRUE(fs::exists("new.spc"));
    // Still the 4 bytes of "keep": the clear went to the new name alone.
    EXPECT_EQ(fs::file_size("old.spc"), 4u);
  });
  // Enter alone goes back to the default tape, not to new.spc, the one used last.
  console_.type("3\r").then([](MemoryConsole& c) {
    EXPECT_EQ(c.screen().row_text(7).substr(0, 63),
              "tape file name is tape_zx.spc" + std::string(34, ' '));
  });
  console_.type("4");
  EXPECT_EQ(run().code, 0);
}

TEST_F(MenuTest, AltKeysActThroughTheirScanCode) {
  // Alt-M has scan code 0x32, the character '2', so it clears the tape and thereby creates it.
  // Alt-period, 0x34, then acts as '4' and leaves the menu.
  console_.type("\r").extended(kAltM).then(
      [](MemoryConsole&) { EXPECT_TRUE(fs::exists("tape_zx.spc")); });
  console_.extended(kAltPeriod);
  EXPECT_EQ(run().code, 0);
}

TEST_F(MenuTest, RuntimeErrorsEndTheProgramWithTheirCode) {
  fs::create_directory("folder");
  struct Row {
    const char* name;
    std::string tape;
    int code;
  } rows[] = {
      {"tape in a missing folder", "missing/t.spc", 3},
      {"a folder as the tape", "folder", 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryConsole c;
    // No '4' is queued: the failed clear has to end the program by itself, and keys_left() below
    // confirms that the '2' was read.
    c.type(row.tape + "\r2");
    Exit exit = menu::run(c, files::posix_sys());
    EXPECT_EQ(exit.code, row.code);
    char prefix[32];
    // The code is padded to three digits, so 3 gives "Runtime error 003 at ".
    std::snprintf(prefix, sizeof prefix, "Runtime error %03d at ", row.code);
    // rfind from position 0 can match at the start only, so this asks whether the report begins
    // with the prefix.
    EXPECT_EQ(exit.report.rfind(prefix, 0), 0u) << exit.report;
    EXPECT_NE(exit.report.find(row.tape), std::string::npos) << exit.report;
    EXPECT_EQ(exit.report.substr(exit.report.size() - 2), ".\n");
    EXPECT_EQ(c.keys_left(), 0u);
  }
}

// The bad-checksum line ends its line: a message that reaches the last row
// scrolls the screen once more for the line end.
TEST_F(MenuTest, LongNotTrDosLineWrapsAndItsLineEndScrolls) {
  struct Row {
    const char* name;
    std::size_t path_length;  // the message is 55 characters more, from (1, 9)
    int scrolls;
  };
  // Rows 9 to 24 have 16 * 80 = 1280 cells. 1224 + 55 = 1279 stops one short, so the line end just
  // moves to row 25. 1229 + 55 = 1284 ends on row 25, and the line end scrolls once. 1305 + 55 =
  // 1360 fills row 25: one scroll for the wrap, one for the line end. 1430 + 55 = 1485 wraps past
  // the bottom twice, then the line end scrolls a third time.
  const Row rows[] = {
      {"ends in the last column but one of row 24", 1224, 0},
      {"ends on row 25", 1229, 1},
      {"fills the bottom-right cell", 1305, 2},
      {"wraps twice past the last row", 1430, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Folders of at most 200 characters, and a file name that completes the length.
    fs::path deep = dir_ / row.name;
    fs::create_directory(deep);
    // Each pass adds 200 characters, a slash and 199 letters, and the loop stops while 1 to 200
    // are left for the file name. From a folder path of 60 and a goal of 1224 it goes to 1060,
    // which leaves a name of 163.
    while (deep.string().size() + 1 + 200 < row.path_length) {
      deep /= std::string(200 - 1, 'd');
      fs::create_directory(deep);
    }
    const std::string path =
        deep.string() + "/" + std::string(row.path_length - deep.string().size() - 1, 'n');
    ASSERT_LE(path.size() - deep.string().size() - 1, 255u);
    write_file(path, "this is not a TR-DOS file at all");
    fs::current_path(deep);

    const std::string message = path + " is not TR-DOS archive file" + std::string(28, ' ');
    MemoryConsole c;
    c.type("\r1\r").then([&](MemoryConsole& m) {
      const console::Screen& s = m.screen();
      // The box has moved up with everything else: after 3 scrolls row 1 shows the "Change tape"
      // line.
      EXPECT_EQ(s.row_trimmed(1), kBox[row.scrolls]);
      std::string shown;
      // The message began on row 9 and rose one row per scroll, so with 3 scrolls it is read from
      // row 6.
      for (int r = 9 - row.scrolls; r <= 25; ++r) shown += s.row_text(r);
      EXPECT_EQ(shown.substr(0, message.size()), message);
      EXPECT_EQ(shown.find_first_not_of(' ', message.size()), std::string::npos);
    });
    c.type("4");
    EXPECT_EQ(menu::run(c, files::posix_sys()).code, 0);
    fs::current_path(dir_);
  }
}

TEST_F(MenuTest, PickerFailureGivesTheReasonWithTheStatus) {
  fs::create_directory("gone");
  // The order matters: the picker has listed the folder and Down has moved onto it before it is
  // removed, so the Enter that follows fails to open it.
  console_.type("\r1").extended(kDown).then([](MemoryConsole&) { fs::remove("gone"); });
  console_.type("\r");
  Exit exit = run();
  EXPECT_EQ(exit.code, 2);
  EXPECT_EQ(exit.report, "*** ERROR ***\n");
  EXPECT_EQ(exit.reason, "cannot list " + (dir_ / "gone").string() + ": No such file or directory");
}

// What is printed once the terminal is restored carries no control character.
TEST_F(MenuTest, NamesInWhatEndsTheProgramShowControlCharactersAsQuestionMarks) {
  fs::create_directory("\x1b[2J");
  // The literal is split because a hex escape takes every hex digit after it: "\x9b0m" would read
  // the 0 as part of the number.
  fs::create_directory(
      "\x1b[2J/\x9b"
      "0m");
  write_file("\x1b[2J/short.$c", "x");  // too short for a header
  struct Row {
    const char* name;
    std::string keys;  // from the menu on
    int code;
    std::string report, reason;
  };
  // One question mark stands for one control byte and the printable rest stays: ESC [2J shows as
  // ?[2J, and the inner folder as ?0m.
  const std::string shown = dir_.string() + "/?[2J";
  const Row rows[] = {
      {"run-time error", "1\r", 100, "Runtime error 100 at read " + shown + "/short.$c.\n",
       "tape_zx.spc is as it was before this add"},
      {"picker failure", "1", 2, "*** ERROR ***\n",
       "cannot list " + shown + "/?0m: No such file or directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The control characters reach the messages through the working directory, whose path the
    // picker puts before each name.
    fs::current_path(dir_ / "\x1b[2J");
    MemoryConsole c;
    c.type("\r" + row.keys);
    if (row.code == 2) {
      // Up from the first file, short.$c, to the folder; it goes before Enter.
      c.extended(kUp)
          .then([](MemoryConsole&) {
            fs::remove(
                "\x9b"
                "0m");
          })
          .type("\r");
    }
    Exit exit = menu::run(c, files::posix_sys());
    EXPECT_EQ(exit.code, row.code);
    EXPECT_EQ(exit.report, row.report);
    EXPECT_EQ(exit.reason, row.reason);
    fs::current_path(dir_);
  }
}

TEST_F(MenuTest, CtrlBreakEndsWith255) {
  struct Row {
    const char* name;
    std::string before;
  } rows[] = {{"at the name prompt", "ga"}, {"at the menu", "\r"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryConsole c;
    // The '4' must stay unread: a program that went on after the break would take it, and
    // keys_left() would be 0 and not 1.
    c.type(row.before).press_break().type("4");
    Exit exit = menu::run(c, files::posix_sys());
    EXPECT_EQ(exit.code, 255);
    EXPECT_EQ(exit.report, "^C\n");
    EXPECT_NE(c.screen().to_string().find("^C"), std::string::npos);
    EXPECT_EQ(c.keys_left(), 1u);
  }
}

// Ctrl-Break at the autostart question ends the program there; the entry
// written before the question stays, without its line, and is on disk with
// no journal left behind.
TEST_F(MenuTest, CtrlBreakAtTheAutostartQuestionCommitsTheEntryAsItStands) {
  tape_test::Bytes data(44, 0x0D);
  data[42] = 10;  // autostart line 10 behind the 40 bytes
  tape_test::write_all("boot.$b", tape_test::hobeta("boot", 'B', 40, 30, data));
  console_.type("\r1\r").press_break().type("4");
  const Exit exit = run();
  EXPECT_EQ(exit.code, 255);
  const auto blocks = tape_test::read_tape(tape_test::read_all("tape_zx.spc"));
  // A header block and a data block: the whole entry was on the tape before the question was put.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(tape_test::header_fields(blocks[0]).param1, 0xFFFF) << "no autostart line";
  EXPECT_FALSE(fs::exists("tape_zx.spc-journal"));
}

// A menu add that finds an unfinished earlier add undoes it, notes that on
// row 10 and goes on with the file chosen; the next result blanks the note.
// A result line shorter than the one before it leaves no tail of it.
TEST_F(MenuTest, AnUnfinishedAddIsUndoneOnTheWayAndRowNineLeavesNoTails) {
  tape_test::write_all("game.$c", tape_test::hobeta("game", 'C', 1, 3, {1, 2, 3}));
  const tape_test::Bytes earlier = tape_test::pattern(40);
  tape_test::write_all("tape_zx.spc", earlier);
  // The tape was 40 bytes long when the add began. The same 4 bytes are put behind them below, so
  // tape and journal agree and the add can be undone.
  tape_test::leave_journal("tape_zx.spc", 40, {0x11, 0x00, 0x00, 0x03});
  tape_test::Bytes half = earlier;
  half.insert(half.end(), {0x11, 0x00, 0x00, 0x03});
  tape_test::write_all("tape_zx.spc", half);
  int other = -1;
  console_.type("\r1\r")
      .then([](MemoryConsole& c) {
        EXPECT_EQ(c.screen().row_trimmed(9), "O.K.");
        EXPECT_EQ(c.screen().row_trimmed(10), "tape_zx.spc had an unfinished add: it was undone");
        // An entry for 3 bytes of data takes 25 + 3 = 28. The total is 68, not 72, because the 4
        // leftover bytes were cut before the new entry went on.
        EXPECT_EQ(fs::file_size("tape_zx.spc"), 40u + 28u);
      })
      .then([&](MemoryConsole&) {
        other = ::open("tape_zx.spc", O_RDONLY | O_CLOEXEC);
        // Without LOCK_NB this waits for the lock, so it relies on the menu having let go of the
        // tape once the add was done.
        ASSERT_EQ(::flock(other, LOCK_EX), 0);
      })
      .type("1\r")
      .then([&](MemoryConsole& c) {
        EXPECT_EQ(c.screen().row_trimmed(9), "tape_zx.spc is in use by another program");
        EXPECT_EQ(c.screen().row_trimmed(10), "") << "the note goes with the next result";
        ::close(other);
      })
      .type("1\r")
      .then([](MemoryConsole& c) {
        EXPECT_EQ(c.screen().row_trimmed(9), "O.K.") << "no tail of the longer line";
        // Two entries, not three: the refused add wrote nothing.
        EXPECT_EQ(fs::file_size("tape_zx.spc"), 40u + 2 * 28u);
      })
      .type("4");
  EXPECT_EQ(run().code, 0);
}

// Every row-9 text after every other leaves nothing of the earlier one, on
// row 9 or on the rows a long one wrapped onto: the autostart question and
// both of its answers, O.K., the refusals, and the lines that say what kind of
// file a refused one is.
TEST_F(MenuTest, RowNineKeepsNothingOfAnEarlierTextInAnyOrder) {
  tape_test::Bytes basic =
      tape_test::with_autostart(tape_test::hobeta("auto", 'B', 20, 20, tape_test::pattern(20)), 10);
  // The result lines give the real path, so a temporary directory reached through a symbolic link
  // must be resolved before comparing.
  const std::string dir = fs::canonical(dir_).string() + "/";
  const std::string long_name = "e_" + std::string(150, 'n');
  // In the picker's order: the highlight starts on the first file.
  tape_test::write_all("a_ok.$c", tape_test::hobeta("ok", 'C', 1, 3, {1, 2, 3}));
  tape_test::write_all("b_auto.$b", basic);
  // The header promises 300 bytes and only 3 follow.
  tape_test::write_all("c_short.$c", tape_test::hobeta("short", 'C', 1, 300, {1, 2, 3}));
  tape_test::write_all("d_tape.tap", tape_test::pattern(40));
  tape_test::write_all("e_disk.img",
                       tape_test::trd_image({tape_test::hobeta("g", 'C', 1, 3, {1, 2, 3})}));
  tape_test::write_all(long_name, tape_test::pattern(40));
  const std::string pad(28, ' ');
  struct Outcome {
    const char* name;
    int downs;         // from the first file
    char32_t answer;   // to the autostart question; 0: none is asked
    std::string text;  // what rows 9 and on then hold, from (1, 9)
  };
  // The question is whether to disable the autostart, so 'n' keeps it and gives the plain O.K.
  // line, while 'y' has a line of its own. The texts include their trailing blanks.
  const Outcome outcomes[] = {
      {"O.K.", 0, 0, std::string(kOkLine)},
      {"autostart kept", 1, U'n', std::string(kOkLine)},
      {"autostart dropped", 1, U'y', std::string(kOkAfterYesLine)},
      {"shorter than its header", 2, 0, dir + "c_short.$c" + std::string(kShortSourceSuffix)},
      {"a tape image", 3, 0, dir + "d_tape.tap" + std::string(kTapeImageFile) + pad},
      {"a disk image", 4, 0, dir + "e_disk.img" + std::string(kTrdImageFile) + pad},
      {"a long name that wraps", 5, 0, dir + long_name + std::string(kNotTrDosSuffix)},
  };
  // Rows 9 to 23 (the banner is on 24) hold `text` and blanks.
  auto holds = [](const console::Screen& s, const std::string& text) {
    std::string shown;
    for (int r = 9; r <= 23; ++r) shown += s.row_text(r);
    // Two checks: the text stands at the start, and from its end on there are just blanks. A tail
    // of an earlier, longer text would show up in the second.
    EXPECT_EQ(shown.substr(0, text.size()), text);
    EXPECT_EQ(shown.find_first_not_of(' ', text.size()), std::string::npos) << shown;
  };
  // Queues the keys for one add, with a check of the question's own text where one is asked. The
  // tape itself may appear in the folder after the first O.K., but its name sorts behind a_ to e_,
  // so the counts of Down still hold.
  auto choose = [&](MemoryConsole& c, const Outcome& o) {
    c.type("1");
    for (int i = 0; i < o.downs; ++i) c.extended(kDown);
    c.key(U'\r');
    if (o.answer == 0) return;
    c.then([&](MemoryConsole& m) { holds(m.screen(), std::string(kDisableAutostartQuestion)); });
    c.key(o.answer);
  };
  // All 49 ordered pairs, each outcome after itself included, since a leftover depends on which
  // text came first.
  for (const Outcome& first : outcomes) {
    for (const Outcome& second : outcomes) {
      SCOPED_TRACE(std::string(first.name) + ", then " + second.name);
      MemoryConsole c;
      c.type("\r");
      choose(c, first);
      c.then([&](MemoryConsole& m) { holds(m.screen(), first.text); });
      choose(c, second);
      c.then([&](MemoryConsole& m) { holds(m.screen(), second.text); });
      c.type("4");
      EXPECT_EQ(menu::run(c, files::posix_sys()).code, 0);
    }
  }
}

}  // namespace
}  // namespace menu
