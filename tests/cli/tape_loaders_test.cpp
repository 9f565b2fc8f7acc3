// zxreel add --tape-loaders, run as a user runs it: the rewritten programs
// checked against an independent tokeniser (zmakebas) and lister (listbasic),
// the order of the tape and the lines that say what was done, and the real
// disk images of the corpus read back through libspectrum.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/run_zxreel.h"
#include "support/disk_images.h"
#include "support/sample_corpus.h"
#include "support/tape_test_support.h"

namespace {

using tape_test::Bytes;

// Runs a shell command in `dir`; its standard output comes back.
std::string shell(const tape_test::TempDir& dir, const std::string& command) {
  // The redirection is opened after the cd, so a relative path here would be written under `dir`
  // but read back from the test's own directory. It binds to the last command only: in a command
  // joined by && or ;, earlier output would not be caught. A failing command is recorded and the
  // test goes on, with whatever was printed as the result.
  const std::string out = dir.file(".shell-out");
  const int status =
      std::system(("cd '" + dir.path() + "' && " + command + " >'" + out + "'").c_str());
  EXPECT_EQ(status, 0) << command;
  const std::string text = cli_test::slurp(out);
  std::remove(out.c_str());
  return text;
}

// zmakebas turns BASIC text into a raw program (-r), tokenised by its own rules.
Bytes zmakebas(const tape_test::TempDir& dir, const std::string& name, const std::string& text) {
  // `name` goes into the shell command unquoted, so it must have no blanks or shell characters.
  // Both name.bas and name.raw stay in `dir`; the row test below feeds want.bas to zmakebas a
  // second time.
  tape_test::write_all(dir.file(name + ".bas"), Bytes(text.begin(), text.end()));
  shell(dir, "zmakebas -r -o " + name + ".raw " + name + ".bas");
  return tape_test::read_all(dir.file(name + ".raw"));
}

// A BASIC Hobeta file of `program` with autostart line 10 behind it.
Bytes basic_hobeta(const std::string& name, const Bytes& program) {
  Bytes data = program;
  data.insert(data.end(), {0x80, 0xAA, 10, 0});
  const auto length = static_cast<std::uint16_t>(program.size());
  return tape_test::hobeta(name, 'B', length, length, data);
}

TEST(TapeLoadersCli, RewrittenProgramsListAsZmakebasTokenisesTheExpectedText) {
  // FAIL() leaves the test at once, so missing tools give this one message and not a run of
  // failures for every row.
  if (std::system("command -v zmakebas >/dev/null && command -v listbasic >/dev/null") != 0) {
    FAIL() << "zmakebas and listbasic are needed (scripts/install-deps.sh installs them)";
  }
  struct Row {
    const char* name;
    const char* disk;  // line 20 as the disk has it
    const char* tape;  // line 20 as the tape must have it
  };
  // In each row the call and its REM give way to the command behind the REM, while what stands
  // before the call stays: CLEAR 24831 and IF a=1 THEN are kept, but LET x= goes, being part of
  // the call. RUN "menu" turns into LOAD, the prefix in "a:scr" is dropped, and "part    " loses
  // its blanks. USR is tried both with a plain number and through VAL.
  const std::vector<Row> rows = {
      {"LOAD CODE", "RANDOMIZE USR 15619: REM : LOAD \"fire\" CODE 24832",
       "LOAD \"fire\" CODE 24832"},
      {"RUN, USR VAL", "RANDOMIZE USR VAL \"15619\": REM : RUN \"menu\"", "LOAD \"menu\""},
      {"PRINT USR behind another statement, drive prefix, SCREEN$",
       "CLEAR 24831: PRINT USR 15619: REM : LOAD \"a:scr\" SCREEN$",
       "CLEAR 24831: LOAD \"scr\" SCREEN$"},
      {"LET x = USR, MERGE, trailing blanks", "LET x=USR 15619: REM :MERGE \"part    \"",
       "MERGE \"part\""},
      {"after THEN, address and length",
       "IF a=1 THEN RANDOMIZE USR 15619: REM : LOAD \"c\" CODE 32768,100",
       "IF a=1 THEN LOAD \"c\" CODE 32768,100"},
      {"DATA", "RANDOMIZE USR 15619: REM : LOAD \"arr\" DATA d()", "LOAD \"arr\" DATA d()"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new directory for each row, because add appends to a tape that is already there and the
    // count of two blocks would no longer hold.
    tape_test::TempDir dir;
    const std::string around_10 = "10 CLEAR 24831\n20 ";
    const std::string around_30 = "\n30 RANDOMIZE USR 24832\n";
    const Bytes disk = zmakebas(dir, "disk", around_10 + row.disk + around_30);
    tape_test::write_all(dir.file("loader.$b"), basic_hobeta("loader", disk));
    const auto r =
        cli_test::run_zxreel({"add", "--tape-loaders", "-t", "t.tap", "loader.$b"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;

    const Bytes want = zmakebas(dir, "want", around_10 + row.tape + around_30);
    // The same bytes as the other tokeniser gives, hidden numbers included...
    const auto blocks = tape_test::read_tape(tape_test::read_all(dir.file("t.tap")), "t.tap");
    // Fatal, since blocks[1] is read next. The payload must equal the raw program alone: the
    // autostart marker behind it in the Hobeta file must not reach the tape data.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].payload, want);
    // ...and the same listing.
    shell(dir, "zmakebas -a 10 -n loader -o want.tap want.bas");
    // want.tap was made with the same program name and autostart line as the tape under test, so
    // the two listings can be compared whole.
    EXPECT_EQ(shell(dir, "listbasic t.tap"), shell(dir, "listbasic want.tap"));
  }
}

// A disk made to order: a boot program that RUNs a menu, the menu loading
// a screen and the game's code, a loader that saves, and a file no loader asks
// for between them.
TEST(TapeLoadersCli, LoadersGoFirstEachFollowedByWhatItLoads) {
  tape_test::TempDir dir;
  auto basic = [&](const std::string& name, const std::string& text, std::uint16_t autostart) {
    Bytes program = zmakebas(dir, name, text);
    Bytes data = program;
    data.insert(data.end(), {0x80, 0xAA, static_cast<std::uint8_t>(autostart), 0});
    const auto length = static_cast<std::uint16_t>(program.size());
    return tape_test::hobeta(name, 'B', length, length, data);
  };
  const std::vector<Bytes> files = {
      tape_test::hobeta("game", 'C', 32768, 100, tape_test::pattern(100)),
      basic("saver", "10 RANDOMIZE USR 15619: REM : SAVE \"hi\" CODE 0,10\n", 10),
      tape_test::hobeta("notes", 'C', 40000, 10, tape_test::pattern(10, 2)),
      basic("menu",
            "5 RANDOMIZE USR 15619: REM : LOAD \"pic\" SCREEN$\n"
            "6 RANDOMIZE USR 15619: REM : LOAD \"game\" CODE\n"
            "7 RANDOMIZE USR 15619: REM : LOAD \"gone\" CODE\n"
            "8 RANDOMIZE USR 15619: REM : LOAD \"pic\" SCREEN$\n",
            0),
      tape_test::hobeta("pic", 'C', 16384, 6912, Bytes(6912, 0x55)),
      basic("boot", "10 RANDOMIZE USR 15619: REM : RUN \"menu\"\n", 10),
  };
  tape_test::write_all(dir.file("game.trd"), tape_test::trd_image(files));
  const auto r =
      cli_test::run_zxreel({"add", "--tape-loaders", "-t", "t.tap", "game.trd"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "zxreel: game.trd/saver.B: left as it is: line 10: SAVE writes to the disk\n"
            "zxreel: game.trd/menu.B: line 7 asks for gone.C, which this run does not add\n"
            "zxreel: game.trd/menu.B: line 8 asks for pic.C again: the tape holds it once, "
            "where it was first loaded\n");
  EXPECT_EQ(r.out,
            "game.trd/menu.B: line 5: LOAD \"pic\"SCREEN$\n"
            "game.trd/menu.B: line 6: LOAD \"game\"CODE\n"
            "game.trd/menu.B: line 7: LOAD \"gone\"CODE\n"
            "game.trd/menu.B: line 8: LOAD \"pic\"SCREEN$\n"
            "game.trd/boot.B: line 10: LOAD \"menu\"\n"
            "game.trd/menu.B: autostart line 5 given, for RUN \"menu\" in game.trd/boot.B\n"
            "tape order: game.trd/boot.B, game.trd/menu.B, game.trd/pic.C, game.trd/game.C, "
            "game.trd/saver.B, game.trd/notes.C\n"
            "game.trd/boot.B: added Program \"boot      \" 12 bytes, autostart line 10\n"
            "game.trd/menu.B: added Program \"menu      \" 50 bytes, autostart line 5\n"
            "game.trd/pic.C: added Bytes \"pic       \" 6912 bytes, start 16384\n"
            "game.trd/game.C: added Bytes \"game      \" 100 bytes, start 32768\n"
            "game.trd/saver.B: added Program \"saver     \" 41 bytes, autostart line 10\n"
            "game.trd/notes.C: added Bytes \"notes     \" 10 bytes, start 40000\n");
  const auto blocks = tape_test::read_tape(tape_test::read_all(dir.file("t.tap")), "t.tap");
  EXPECT_EQ(tape_test::entry_names(blocks),
            (std::vector<std::string>{"boot      ", "menu      ", "pic       ", "game      ",
                                      "saver     ", "notes     "}));
  for (const auto& b : blocks) EXPECT_TRUE(b.checksum_ok);
  // The menu starts by itself now: the tape header carries its first line.
  EXPECT_EQ(tape_test::header_fields(blocks[2]).param1, 5);
}

// x is in the same image, but only p.B is named in the arguments. The call is still rewritten, and
// the warning goes by what the run adds, not by what the image holds.
TEST(TapeLoadersCli, OneFileOfAnImageIsRewrittenAndWhatItAsksForIsNamed) {
  tape_test::TempDir dir;
  const Bytes program = zmakebas(dir, "p", "20 RANDOMIZE USR 15619: REM : LOAD \"x\" CODE\n");
  const std::vector<Bytes> files = {tape_test::hobeta("x", 'C', 32768, 3, {1, 2, 3}),
                                    basic_hobeta("p", program)};
  tape_test::write_all(dir.file("d.scl"), tape_test::scl_image(files));
  const auto r =
      cli_test::run_zxreel({"add", "--tape-loaders", "-t", "t.tap", "d.scl/p.B"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "zxreel: d.scl/p.B: line 20 asks for x.C, which this run does not add\n");
  EXPECT_EQ(r.out,
            "d.scl/p.B: line 20: LOAD \"x\"CODE\n"
            "tape order: d.scl/p.B\n"
            "d.scl/p.B: added Program \"p         \" 10 bytes, autostart line 10\n");
}

// LOAD "" of a first loader without an autostart line would stop at "0 OK".
// Line 0 is given too, though the record behind a program cannot say it.
TEST(TapeLoadersCli, TheFirstLoaderWithoutAutostartStartsFromItsFirstLine) {
  for (const int first : {5, 0}) {
    SCOPED_TRACE(first);
    tape_test::TempDir dir;
    const Bytes program = zmakebas(
        dir, "l",
        std::to_string(first) + " CLEAR 24831\n20 RANDOMIZE USR 15619: REM : LOAD \"c\" CODE\n");
    const auto length = static_cast<std::uint16_t>(program.size());
    tape_test::write_all(dir.file("loader.$b"),
                         tape_test::hobeta("loader", 'B', length, length, program));
    tape_test::write_all(dir.file("c.$c"), tape_test::hobeta("c", 'C', 32768, 3, {1, 2, 3}));
    const auto r = cli_test::run_zxreel(
        {"add", "--tape-loaders", "-t", "t.tap", "loader.$b", "c.$c"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string line = std::to_string(first);
    EXPECT_NE(
        r.out.find("loader.$b: autostart line " + line + " given, so that LOAD \"\" runs it\n"),
        std::string::npos)
        << r.out;
    const auto added = r.out.find("loader.$b: added Program");
    EXPECT_NE(r.out.find(" bytes, autostart line " + line + "\n", added), std::string::npos)
        << r.out;
    const auto blocks = tape_test::read_tape(tape_test::read_all(dir.file("t.tap")), "t.tap");
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(tape_test::header_fields(blocks[0]).param1, first);
  }
}

// A boot's sectors that hold more than its program, which nothing reads,
// do not go on the tape; that is said, with how much.
TEST(TapeLoadersCli, TheBytesBehindABootThatNothingReadsAreSaid) {
  tape_test::TempDir dir;
  const Bytes program = zmakebas(dir, "b", "10 PRINT \"hi\"\n");
  Bytes data = program;
  data.insert(data.end(), {0x80, 0xAA, 10, 0});
  data.resize(4 * 256, 0x55);  // the program's sector and 3 more
  const auto length = static_cast<std::uint16_t>(program.size());
  tape_test::write_all(
      dir.file("d.trd"),
      tape_test::trd_image({tape_test::hobeta("boot", 'B', length, length, data)}));
  const auto r =
      cli_test::run_zxreel({"add", "--tape-loaders", "-t", "t.tap", "d.trd"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "zxreel: d.trd/boot.B: 768 bytes behind the program and its variables are left off: "
            "nothing the trace follows reads them\n");
}

TEST(TapeLoadersCli, WithoutTheOptionEveryByteStays) {
  tape_test::TempDir dir;
  const Bytes program = zmakebas(dir, "p", "20 RANDOMIZE USR 15619: REM : LOAD \"x\" CODE\n");
  const std::vector<Bytes> files = {tape_test::hobeta("x", 'C', 32768, 3, {1, 2, 3}),
                                    basic_hobeta("p", program)};
  tape_test::write_all(dir.file("d.trd"), tape_test::trd_image(files));
  const auto plain = cli_test::run_zxreel({"add", "-t", "plain.tap", "d.trd"}, dir.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  const auto blocks = tape_test::read_tape(tape_test::read_all(dir.file("plain.tap")), "plain.tap");
  EXPECT_EQ(tape_test::entry_names(blocks), (std::vector<std::string>{"x         ", "p         "}));
  EXPECT_EQ(blocks[3].payload, program);
}

TEST(TapeLoadersCli, InfoListsEachCallAndWhatTheOptionWritesForIt) {
  tape_test::TempDir dir;
  const Bytes program = zmakebas(dir, "p",
                                 "10 RANDOMIZE USR VAL \"15616\"\n"
                                 "20 CLEAR 24831: RANDOMIZE USR 15619: REM : LOAD \"a:x\" CODE\n"
                                 "30 RANDOMIZE USR 15619: REM : ERASE \"x\"\n");
  tape_test::write_all(dir.file("p.$b"), basic_hobeta("p", program));
  const auto r = cli_test::run_zxreel({"info", "p.$b"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  autostart  line 10\n"
                       "  TR-DOS     line 10  RANDOMIZE USR VAL \"15616\"\n"
                       "             stays:   USR 15616 enters the TR-DOS command line, which a "
                       "tape has not\n"
                       "  TR-DOS     line 20  RANDOMIZE USR 15619: REM : LOAD \"a:x\" CODE\n"
                       "             becomes  LOAD \"x\"CODE\n"
                       "  TR-DOS     line 30  RANDOMIZE USR 15619: REM : ERASE \"x\"\n"
                       "             stays:   ERASE erases files on the disk\n"
                       "  add        takes it\n"),
            std::string::npos)
      << r.out;
}

// A file that cannot be read is refused before the plan, and the plan is
// made of the others: the loader still goes first, with the code it loads
// taken from its image.
TEST(TapeLoadersCli, AFileThatCannotBeReadIsRefusedAndTheOthersArePlanned) {
  tape_test::TempDir dir;
  const Bytes program = zmakebas(dir, "p", "20 RANDOMIZE USR 15619: REM : LOAD \"x\" CODE\n");
  tape_test::write_all(dir.file("game.trd"),
                       tape_test::trd_image({tape_test::hobeta("x", 'C', 32768, 3, {1, 2, 3}),
                                             basic_hobeta("p", program)}));
  const auto r = cli_test::run_zxreel(
      {"add", "--tape-loaders", "-t", "t.tap", "missing.$b", "game.trd"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zxreel: missing.$b: No such file or directory\n");
  EXPECT_NE(r.out.find("tape order: game.trd/p.B, game.trd/x.C\n"), std::string::npos) << r.out;
  const auto blocks = tape_test::read_tape(tape_test::read_all(dir.file("t.tap")), "t.tap");
  EXPECT_EQ(tape_test::entry_names(blocks), (std::vector<std::string>{"p         ", "x         "}));
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[3].payload, (Bytes{1, 2, 3}));
}

// The real images: every BASIC loader on them that calls TR-DOS with a
// command a tape has is rewritten, right behind it comes its code, and the
// tape reads back whole.
TEST(TapeLoadersCorpus, EveryLoaderOnTheRealImagesIsRewritten) {
  const std::string images = std::string(ZXREEL_CORPUS_DIR) + "/images";
  ZXREEL_NEED_CORPUS(images);
  struct Image {
    const char* file;
    std::vector<std::string> order;  // the tape names, in tape order
    std::string err;                 // what is left as it is, and odd headers
    bool rewritten;                  // the first loader is a rewritten BASIC loader
  };
  // The starter pack's boot (a disk menu) makes its calls of TR-DOS at run
  // time, where no tape can patch them, and is said so (and left as it is);
  // Pac-Man's and the Evo SDK's boots read through machine code, which is
  // traced and patched (trdos/).
  const std::string made =
      ": the call is code made at run time, which the tape cannot carry patched\n";
  const std::string menu_boot = ": machine code at #6BA1" + made;
  const std::string menu_read = ": machine code at #6BB9" + made;
  const std::string pages = ": pages 128K memory (at #5E37): it needs a 128K Spectrum\n";
  const std::vector<Image> rows = {
      {"starter_fire.trd",
       {"fire      ", "fire      ", "boot      "},
       "zxreel: starter_fire.trd/boot.B" + menu_boot + "zxreel: starter_fire.trd/boot.B" +
           menu_read + "zxreel: starter_fire.trd/boot.B" + pages +
           "zxreel: warning: starter_fire.trd/boot.B: its program length 6912 is more than its "
           "6898 bytes of data\n",
       true},
      {"starter_cc2020in.trd",
       {"cc2020in  ", "cc2020in  ", "boot      "},
       "zxreel: starter_cc2020in.trd/boot.B" + menu_boot + "zxreel: starter_cc2020in.trd/boot.B" +
           menu_read + "zxreel: starter_cc2020in.trd/boot.B" + pages +
           "zxreel: warning: starter_cc2020in.trd/boot.B: its program length 6912 is more than "
           "its 6898 bytes of data\n",
       true},
      {"starter_hello.trd",
       {"hello     ", "hello     ", "run       ", "resident  ", "boot      ", "t1s2      ",
        "t2s1      ", "t2s9      ", "t0s0      "},
       "zxreel: starter_hello.trd/boot.B: left as it is: line 1: the file name is empty\n",
       true},
      {"evo_zxj-ts.scl", {"boot      ", "maincode  "}, "", true},
      {"evosdk_empty.scl",
       {"run       ", "resident  ", "boot      ", "t1s2      ", "t1s3      ", "t1s11     ",
        "t1s14     "},
       "",
       false},
  };
  for (const Image& row : rows) {
    SCOPED_TRACE(row.file);
    tape_test::TempDir dir;
    const std::string copy = dir.file(row.file);
    tape_test::write_all(copy, tape_test::read_all(images + "/" + row.file));
    const auto r =
        cli_test::run_zxreel({"add", "--tape-loaders", "-t", "t.tap", row.file}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, row.err);
    const auto blocks = tape_test::read_tape(tape_test::read_all(dir.file("t.tap")), "t.tap");
    EXPECT_EQ(tape_test::entry_names(blocks), row.order);
    for (const auto& b : blocks) EXPECT_TRUE(b.checksum_ok);
    if (!row.rewritten) continue;
    // The loader is first, a program that starts by itself and no longer calls TR-DOS.
    const auto head = tape_test::header_fields(blocks[0]);
    EXPECT_EQ(head.type, 0);
    const std::string program(blocks[1].payload.begin(), blocks[1].payload.end());
    EXPECT_EQ(program.find("15619"), std::string::npos);
    EXPECT_NE(program.find("\xEF\""), std::string::npos);    // LOAD "
    EXPECT_EQ(tape_test::header_fields(blocks[2]).type, 3);  // then its code
  }
}

}  // namespace
