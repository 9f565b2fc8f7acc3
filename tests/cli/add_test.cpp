// zxreel add: many files in one run, each checked and appended in order, with
// a line for each; a refusal does not stop the run, a failed file operation
// does. Every tape is read back by libspectrum.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/run_zxreel.h"
#include "support/sample_corpus.h"
#include "support/tape_test_support.h"

namespace {

using tape_test::Bytes;

// A BASIC program of 40 bytes (30 without variables), autostart line 10.
Bytes basic_with_autostart() {
  Bytes data(44, 0x0D);
  data[40] = 0x80, data[41] = 0xAA, data[42] = 10, data[43] = 0;
  return tape_test::hobeta("boot", 'B', 40, 30, data);
}

Bytes bad_checksum() {
  Bytes f = tape_test::hobeta("bad", 'C', 0, 3, {1, 2, 3});
  f[16] ^= 0x40;
  return f;
}

class Add : public ::testing::Test {
 protected:
  tape_test::TempDir dir;

  void put(const std::string& name, const Bytes& bytes) {
    tape_test::write_all(dir.file(name), bytes);
  }
  std::vector<tape_test::Block> blocks(const std::string& name) {
    return tape_test::read_tape(tape_test::read_all(dir.file(name)), name);
  }
  bool journal_left(const std::string& name) {
    return tape_test::exists(dir.file(name + "-journal"));
  }
};

TEST_F(Add, AddsEveryGoodFileInOrderAndRefusesTheBadOnesOnStandardError) {
  const Bytes game = tape_test::pattern(300);
  put("game.$c", tape_test::hobeta("game", 'C', 32768, 300, game));
  put("bad.$c", bad_checksum());
  put("boot.$b", basic_with_autostart());
  put("short.$c", tape_test::hobeta("short", 'C', 0, 300, Bytes(100, 1)));
  // Too short for a header: refused like the others (the menu stops at it
  // with error 100).
  put("tiny", Bytes(16, 0));

  const auto r =
      cli_test::run_zxreel({"add", "game.$c", "bad.$c", "tiny", "boot.$b", "short.$c"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "game.$c: added Bytes \"game      \" 300 bytes, start 32768\n"
            "boot.$b: added Program \"boot      \" 40 bytes, autostart line 10\n");
  EXPECT_EQ(r.err,
            "zxreel: bad.$c is not TR-DOS archive file\n"
            "zxreel: tiny is shorter than a TR-DOS header\n"
            "zxreel: short.$c is shorter than its header says\n");

  const auto b = blocks("tape_zx.spc");
  ASSERT_EQ(b.size(), 4u);
  const auto code = tape_test::header_fields(b[0]);
  EXPECT_EQ(code.name, "game      ");
  EXPECT_EQ(code.type, 3);
  EXPECT_EQ(code.param1, 32768);
  EXPECT_EQ(b[1].payload, game);
  const auto program = tape_test::header_fields(b[2]);
  EXPECT_EQ(program.type, 0);
  EXPECT_EQ(program.length, 40);
  EXPECT_EQ(program.param1, 10);
  EXPECT_EQ(program.param2, 30);
  for (const auto& block : b) EXPECT_TRUE(block.checksum_ok);
  EXPECT_FALSE(journal_left("tape_zx.spc"));
}

// A run that adds nothing leaves no new empty tape behind; a tape that was
// there stays as it was.
TEST_F(Add, ARunThatAddsNothingMakesNoTape) {
  put("bad.$c", bad_checksum());
  const auto r = cli_test::run_zxreel({"add", "-t", "new.tap", "bad.$c"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zxreel: bad.$c is not TR-DOS archive file\n");
  EXPECT_FALSE(tape_test::exists(dir.file("new.tap")));
  EXPECT_FALSE(journal_left("new.tap"));
  put("old.tap", {});
  EXPECT_EQ(cli_test::run_zxreel({"add", "-t", "old.tap", "bad.$c"}, dir.path()).status, 1);
  EXPECT_TRUE(tape_test::exists(dir.file("old.tap")));
}

TEST_F(Add, NoAutostartDropsTheLineAndOptionsMayFollowTheFiles) {
  put("boot.$b", basic_with_autostart());
  const struct {
    std::vector<std::string> args;
    const char* tape;
  } rows[] = {
      {{"add", "--no-autostart", "-t", "a.spc", "boot.$b"}, "a.spc"},
      {{"add", "boot.$b", "--tape=b.spc", "--no-auto"}, "b.spc"},
      {{"add", "-tc.spc", "boot.$b", "--no-autostart"}, "c.spc"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tape);
    const auto r = cli_test::run_zxreel(row.args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "boot.$b: added Program \"boot      \" 40 bytes, no autostart\n");
    const auto b = blocks(row.tape);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(tape_test::header_fields(b[0]).param1, 0xFFFF);
  }
}

// Each layout read back by libspectrum, which picks its reader by the name as
// emulators do, and listed clean; a second run appends to the same tape.
TEST_F(Add, TheTapesNameChoosesItsLayout) {
  put("game.$c", tape_test::hobeta("game", 'C', 32768, 300, tape_test::pattern(300)));
  put("boot.$b", basic_with_autostart());
  for (const char* tape : {"game.spc", "game.tap", "GAME.TZX"}) {
    SCOPED_TRACE(tape);
    for (int run = 0; run < 2; ++run) {
      const auto r = cli_test::run_zxreel({"add", "-t", tape, "game.$c", "boot.$b"}, dir.path());
      EXPECT_EQ(r.status, 0) << r.err;
    }
    const auto b = blocks(tape);
    ASSERT_EQ(b.size(), 8u);
    for (const auto& block : b) EXPECT_TRUE(block.checksum_ok);
    EXPECT_EQ(tape_test::header_fields(b[2]).param1, 10);
    EXPECT_EQ(tape_test::header_fields(b[6]).param1, 10);
    const auto list = cli_test::run_zxreel({"list", tape}, dir.path());
    EXPECT_EQ(list.status, 0) << list.out;
    EXPECT_NE(list.out.find("4 entries, 8 blocks"), std::string::npos) << list.out;
  }
}

// A FILE that cannot be read is refused as one that is no TR-DOS file is,
// in the words a Linux tool would use, and the others are added.
TEST_F(Add, AFileThatCannotBeReadIsRefusedAndTheOthersAreAdded) {
  put("game.$c", tape_test::hobeta("game", 'C', 32768, 3, {1, 2, 3}));
  put("boot.$b", basic_with_autostart());
  put("locked.$c", tape_test::hobeta("locked", 'C', 0, 1, {0}));
  ASSERT_EQ(::chmod(dir.file("locked.$c").c_str(), 0), 0);
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  const struct {
    const char* name;
    std::string failing;
    std::string said;
  } cases[] = {
      {"a missing file", "missing.$c", "missing.$c: No such file or directory"},
      {"a folder", "sub", "sub: Is a folder"},
      {"a path through a file", "game.$c/x", "game.$c/x: Not a folder"},
      {"no permission", "locked.$c", "locked.$c: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Root reads a file whatever its permissions say.
    if (c.failing == "locked.$c" && ::geteuid() == 0) continue;
    const std::string tape = std::string("t") + std::to_string(&c - cases) + ".spc";
    const auto r =
        cli_test::run_zxreel({"add", "-t", tape, "game.$c", c.failing, "boot.$b"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zxreel: " + c.said + "\n");
    EXPECT_EQ(r.out,
              "game.$c: added Bytes \"game      \" 3 bytes, start 32768\n"
              "boot.$b: added Program \"boot      \" 40 bytes, autostart line 10\n");
    EXPECT_EQ(blocks(tape).size(), 4u);
  }
}

// A failure of the tape itself stops the run and keeps nothing of it; the
// exit status is the failure's code, never one of 0, 1 and 2.
TEST_F(Add, AFailureOfTheTapeItselfRollsTheWholeRunBack) {
  put("game.$c", tape_test::hobeta("game", 'C', 32768, 3, {1, 2, 3}));
  put("big.$c", tape_test::hobeta("big", 'C', 0, 4000, tape_test::pattern(4000)));
  put("t.spc", tape_test::pattern(50));
  // A write past the file size limit fails as a full disk does.
  const auto full =
      cli_test::run_shell("ulimit -f 2; exec zxreel add -t t.spc 'game.$c' 'big.$c'", dir.path());
  EXPECT_EQ(full.status, 101);
  EXPECT_EQ(full.out, "");
  EXPECT_EQ(full.err,
            "zxreel: cannot write t.spc: File too large\n"
            "zxreel: t.spc is as it was before this run\n");
  EXPECT_EQ(tape_test::read_all(dir.file("t.spc")), tape_test::pattern(50));
  EXPECT_FALSE(journal_left("t.spc"));

  // A tape in a folder that is not there: 3, so that 2 stays the usage's.
  const auto r = cli_test::run_zxreel({"add", "-t", "no/such/folder.spc", "game.$c"}, dir.path());
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zxreel: no/such/folder.spc: No such file or directory\n");
}

// Files whose headers say what the Spectrum cannot do as they stand go on
// the tape as they are (tapes of them exist), with a warning for each.
TEST_F(Add, AnOddHeaderIsAddedAsItIsWithAWarning) {
  put("long.$b", tape_test::hobeta("long", 'B', 20, 30, Bytes(20, 0x0D)));
  put("top.$c", tape_test::hobeta("top", 'C', 65000, 1000, tape_test::pattern(1000)));
  put("edge.$c", tape_test::hobeta("edge", 'C', 65036, 500, tape_test::pattern(500)));
  const auto r =
      cli_test::run_zxreel({"add", "-t", "t.tap", "long.$b", "top.$c", "edge.$c"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "zxreel: warning: long.$b: its program length 30 is more than its 20 bytes of data\n"
            "zxreel: warning: top.$c: its start 65000 and length 1000 run past 65535\n");
  EXPECT_EQ(r.out,
            "long.$b: added Program \"long      \" 20 bytes, no autostart\n"
            "top.$c: added Bytes \"top       \" 1000 bytes, start 65000\n"
            "edge.$c: added Bytes \"edge      \" 500 bytes, start 65036\n");
  const auto b = blocks("t.tap");
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ(tape_test::header_fields(b[0]).length, 20u);
  EXPECT_EQ(tape_test::header_fields(b[0]).param2, 30u);
  EXPECT_EQ(tape_test::header_fields(b[2]).param1, 65000u);
  EXPECT_EQ(b[3].payload, tape_test::pattern(1000));
}

TEST_F(Add, ATapeInUseByAnotherProgramIsLeftAlone) {
  put("game.$c", tape_test::hobeta("game", 'C', 0, 3, {1, 2, 3}));
  put("t.spc", {});
  const int fd = ::open(dir.file("t.spc").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const auto r = cli_test::run_zxreel({"add", "-t", "t.spc", "game.$c"}, dir.path());
  ::close(fd);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zxreel: t.spc is in use by another program\n");
  EXPECT_TRUE(tape_test::read_all(dir.file("t.spc")).empty());
  EXPECT_FALSE(journal_left("t.spc"));
}

TEST_F(Add, AFileNamedTzxThatIsNoTzxTapeIsLeftAlone) {
  put("game.$c", tape_test::hobeta("game", 'C', 0, 3, {1, 2, 3}));
  const Bytes tap = {0x13, 0x00, 0x00, 0x03};
  put("t.tzx", tap);
  const auto r = cli_test::run_zxreel({"add", "-t", "t.tzx", "game.$c", "game.$c"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zxreel: t.tzx is not a TZX tape image\n");
  EXPECT_EQ(tape_test::read_all(dir.file("t.tzx")), tap);
  EXPECT_FALSE(journal_left("t.tzx"));
}

// SIGKILL at some moment of a long run: the next add keeps every entry that
// was whole, in the order given, cuts the one that was not, and adds its own.
// Runs zxreel with `args` in `dir` under ptrace and kills it with SIGKILL as
// soon as its `n`th write() of at least `min_bytes` has returned: a death at a
// known point of the run, with no cleanup, whatever the machine's speed.
void kill_after_big_writes(std::vector<std::string> args, const std::string& dir, int n,
                           long min_bytes) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << "no stop at exec";
  ASSERT_EQ(::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL),
            0);
  int writes = 0;
  long last_call = -1;
  int pass_on = 0;  // a signal meant for the program, handed on
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, pass_on);
    pass_on = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) break;  // it ended by itself
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_on = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) last_call = static_cast<long>(info.entry.nr);
    if (info.op == PTRACE_SYSCALL_INFO_EXIT && last_call == SYS_write &&
        info.exit.rval >= min_bytes && ++writes == n) {
      break;
    }
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_EQ(writes, n) << "the run ended before its " << n << "th entry";
}

// A run killed with many of its entries on the tape keeps none of them: the
// next run undoes the whole of it (and says so) and then adds its own file.
TEST_F(Add, AfterADeathInTheMiddleOfARunNothingOfItStays) {
  constexpr int kFiles = 150;
  constexpr int kWritten = 3;  // writes of gathered entries on the tape when the run dies
  const Bytes earlier = tape_test::pattern(100, 7);
  put("t.spc", earlier);
  std::vector<std::string> args = {ZXREEL_BINARY, "add", "-t", "t.spc"};
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i);
    put(name, tape_test::hobeta(name, 'C', static_cast<std::uint16_t>(i), 65000,
                                tape_test::pattern(65000, static_cast<std::uint8_t>(i))));
    args.push_back(name);
  }
  put("last.$c", tape_test::hobeta("last", 'C', 0, 3, {1, 2, 3}));
  // Entries go to the tape gathered, many of 65,025 bytes in one write.
  kill_after_big_writes(args, dir.path(), kWritten, 65025);
  ASSERT_GE(tape_test::read_all(dir.file("t.spc")).size(), earlier.size() + kWritten * 65025u);

  const auto r = cli_test::run_zxreel({"add", "-t", "t.spc", "last.$c"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "zxreel: t.spc had an unfinished add: it was undone\n");
  EXPECT_EQ(r.out, "last.$c: added Bytes \"last      \" 3 bytes, start 0\n");
  const Bytes after = tape_test::read_all(dir.file("t.spc"));
  ASSERT_EQ(after.size(), earlier.size() + 25 + 3);
  EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), after.begin()));
  EXPECT_FALSE(journal_left("t.spc"));
}

struct CorpusFile {
  std::string file;
  bool checksum_ok;
};

std::vector<CorpusFile> corpus_files() {
  std::vector<CorpusFile> rows;
  for (const auto& col : tape_test::tsv_rows(std::string(ZXREEL_CORPUS_DIR) + "/MANIFEST.tsv")) {
    if (col.size() < 12 || col[0].find('/') == std::string::npos) continue;
    const std::string folder = col[0].substr(0, col[0].find('/'));
    if (folder != "hobeta" && folder != "hobeta-bad" && folder != "from-trd") continue;
    rows.push_back({col[0], col[11] == "yes"});
  }
  return rows;
}

// The whole Hobeta corpus, the good and the bad, in one add; libspectrum then
// reads every entry back with the bytes of its source.
TEST(Corpus, OneAddOfTheWholeCorpusReadsBackThroughLibspectrum) {
  ZXREEL_NEED_CORPUS(ZXREEL_CORPUS_DIR);
  const auto files = corpus_files();
  ASSERT_GE(files.size(), 60u);
  tape_test::TempDir dir;
  std::vector<std::string> args = {"add", "-t", dir.file("corpus.spc")};
  for (const auto& f : files) args.push_back(std::string(ZXREEL_CORPUS_DIR) + "/" + f.file);

  const auto r = cli_test::run_zxreel(args, dir.path());
  std::vector<const CorpusFile*> added;
  std::string refused;  // and the odd headers of the files added
  bool any_refused = false;
  for (const auto& f : files) {
    const std::string path = std::string(ZXREEL_CORPUS_DIR) + "/" + f.file;
    if (!f.checksum_ok) {
      refused += "zxreel: " + path + " is not TR-DOS archive file\n";
      any_refused = true;
      continue;
    }
    added.push_back(&f);
    // A BASIC program longer than its data, or bytes past the top of
    // memory, go on as they are, with a warning.
    const Bytes h = tape_test::read_all(path);
    const unsigned at9 = h[9] | h[10] << 8, at11 = h[11] | h[12] << 8;
    const std::string said = "zxreel: warning: " + path + ": its ";
    if (h[8] == 'B' && at11 > at9) {
      refused += said + "program length " + std::to_string(at11) + " is more than its " +
                 std::to_string(at9) + " bytes of data\n";
    } else if (h[8] != 'B' && at9 + at11 > 65536) {
      refused += said + "start " + std::to_string(at9) + " and length " + std::to_string(at11) +
                 " run past 65535\n";
    }
  }
  EXPECT_EQ(r.status, any_refused ? 1 : 0);
  EXPECT_EQ(r.err, refused);
  EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), added.size());

  const auto blocks =
      tape_test::read_tape(tape_test::read_all(dir.file("corpus.spc")), "corpus.spc");
  ASSERT_EQ(blocks.size(), 2 * added.size());
  for (std::size_t i = 0; i < added.size(); ++i) {
    SCOPED_TRACE(added[i]->file);
    const Bytes source = tape_test::read_all(std::string(ZXREEL_CORPUS_DIR) + "/" + added[i]->file);
    const auto h = tape_test::header_fields(blocks[2 * i]);
    const bool basic = source[8] == 'B';
    const auto fl = static_cast<std::size_t>(basic ? (source[9] | source[10] << 8)
                                                   : (source[11] | source[12] << 8));
    EXPECT_EQ(h.name, std::string(source.begin(), source.begin() + 8) + "  ");
    EXPECT_EQ(h.type, basic ? 0 : 3);
    EXPECT_EQ(h.length, fl);
    EXPECT_EQ(blocks[2 * i + 1].payload,
              Bytes(source.begin() + 17, source.begin() + 17 + static_cast<long>(fl)));
    if (basic) {
      // The autostart line behind the program is kept when it is whole and not 0.
      unsigned line = 0xFFFF;
      if (source.size() >= 17 + fl + 4)
        line = static_cast<unsigned>(source[17 + fl + 2] | source[17 + fl + 3] << 8);
      EXPECT_EQ(h.param1, line == 0 ? 0xFFFF : line);
    }
    EXPECT_TRUE(blocks[2 * i].checksum_ok && blocks[2 * i + 1].checksum_ok);
    EXPECT_NE(r.out.find(added[i]->file + ": added "), std::string::npos);
  }
}

}  // namespace
