// What the command line does to a tape when its surroundings are not as
// expected: closed or broken outputs, a tape that is a device, the tape given
// as its own source or as a disk image, another program's lock (--wait), and
// zxreel clear.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/run_zxreel.h"
#include "support/disk_images.h"
#include "support/tape_test_support.h"

namespace {

using tape_test::Bytes;

class TapeSafety : public ::testing::Test {
 protected:
  tape_test::TempDir dir = tape_test::TempDir::reachable_by_others();
  Bytes game = tape_test::hobeta("game", 'C', 32768, 300, tape_test::pattern(300));

  void put(const std::string& name, const Bytes& bytes) {
    tape_test::write_all(dir.file(name), bytes);
  }
  // Runs `command` with /bin/sh in the test's folder; returns its exit status.
  int sh(const std::string& command) {
    const std::string line = "cd '" + dir.path() + "' && " + command;
    const int ws = std::system(line.c_str());
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  }
  // The entries of a tape, read back by libspectrum.
  std::size_t entries(const std::string& name) {
    const auto blocks = tape_test::read_tape(tape_test::read_all(dir.file(name)), name);
    for (const auto& b : blocks) EXPECT_TRUE(b.checksum_ok);
    return blocks.size() / 2;
  }
};

// With standard output or error closed, the tape is never opened as
// descriptor 1 or 2, so nothing meant for the terminal goes into it.
TEST_F(TapeSafety, ClosedOutputsNeverReachTheTape) {
  put("game.$c", game);
  put("bad.$c", Bytes(40, 7));
  const std::string zx = std::string("'") + ZXREEL_BINARY + "'";
  for (const char* closing : {">&-", "2>&-", ">&- 2>&-", "<&-"}) {
    SCOPED_TRACE(closing);
    std::remove(dir.file("t.spc").c_str());
    (void)sh(zx + " add -t t.spc 'game.$c' 'bad.$c' 'game.$c' " + closing + " 2>/dev/null");
    EXPECT_EQ(tape_test::read_all(dir.file("t.spc")).size(), 2 * (25u + 300u));
    EXPECT_EQ(entries("t.spc"), 2u);
  }
}

// A reader that goes away early (| head -1) does not kill the run: the tape
// holds all of it, and the broken output is said once, with a status not 0.
TEST_F(TapeSafety, ABrokenPipeIsSaidOnceAfterTheWholeRun) {
  // More lines than a pipe holds, so that they cannot all be written before
  // the reader goes.
  std::string files;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "file_number_" + std::to_string(i);
    put(name, tape_test::hobeta(name, 'C', 1, 3, {1, 2, 3}));
    files += " " + name;
  }
  const std::string zx = std::string("'") + ZXREEL_BINARY + "'";
  (void)sh("{ " + zx + " add -t t.spc" + files +
           " 2>.err; echo $? >.status; } | head -1 >/dev/null");
  EXPECT_EQ(cli_test::slurp(dir.file(".status")), "1\n");
  EXPECT_EQ(cli_test::slurp(dir.file(".err")), "zxreel: cannot write to standard output\n");
  EXPECT_EQ(entries("t.spc"), 2000u);
  EXPECT_FALSE(tape_test::exists(dir.file("t.spc-journal")));
}

// Only regular files get a journal: a device as the tape never gets a file
// beside it in a system folder.
TEST_F(TapeSafety, ADeviceAsTheTapeGetsNoJournal) {
  put("game.$c", game);
  const bool was_there = tape_test::exists("/dev/null-journal");
  const auto r = cli_test::run_zxreel({"add", "-t", "/dev/null", "game.$c"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "game.$c: added Bytes \"game      \" 300 bytes, start 32768\n");
  if (!was_there) {
    EXPECT_FALSE(tape_test::exists("/dev/null-journal"));
  }
}

TEST_F(TapeSafety, TheTapeIsNeverItsOwnSourceNorADiskImage) {
  put("game.$c", game);
  put("t.spc", game);  // a Hobeta file given as the tape, and as a source
  const auto self = cli_test::run_zxreel({"add", "-t", "t.spc", "t.spc", "game.$c"}, dir.path());
  EXPECT_EQ(self.status, 1);
  EXPECT_EQ(self.err, "zxreel: t.spc is the tape itself\n");
  EXPECT_EQ(tape_test::read_all(dir.file("t.spc")).size(), game.size() + 25 + 300);

  const Bytes image = tape_test::trd_image(std::vector<Bytes>{game});
  put("game.trd", image);
  const auto trd = cli_test::run_zxreel({"add", "-t", "game.trd", "game.$c"}, dir.path());
  EXPECT_EQ(trd.status, 1);
  EXPECT_EQ(trd.out, "");
  EXPECT_EQ(trd.err, "zxreel: game.trd is a disk image: zxreel only reads those\n");
  EXPECT_EQ(tape_test::read_all(dir.file("game.trd")), image);
  EXPECT_FALSE(tape_test::exists(dir.file("game.trd-journal")));
}

// zxreel clear empties a tape under the lock; --wait waits for another
// program's lock instead of giving up at once.
TEST_F(TapeSafety, ClearAndWaitForTheLock) {
  put("game.$c", game);
  put("t.spc", {});
  ASSERT_EQ(cli_test::run_zxreel({"add", "-t", "t.spc", "game.$c"}, dir.path()).status, 0);
  ASSERT_EQ(cli_test::run_zxreel({"clear", "t.spc"}, dir.path()).status, 0);
  EXPECT_TRUE(tape_test::read_all(dir.file("t.spc")).empty());

  // Not handed down to the programs the test runs, which would hold it too.
  const int fd = ::open(dir.file("t.spc").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"clear", "t.spc"},
        std::vector<std::string>{"add", "--wait=0.2", "-t", "t.spc", "game.$c"},
        std::vector<std::string>{"clear", "--wait=0", "t.spc"}}) {
    const auto busy = cli_test::run_zxreel(args, dir.path());
    EXPECT_EQ(busy.status, 1) << args[0];
    EXPECT_EQ(busy.err, "zxreel: t.spc is in use by another program\n");
  }
  // The lock goes a moment after the add has begun to wait.
  std::thread release([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(fd);
  });
  const auto waited = cli_test::run_zxreel({"add", "--wait", "-t", "t.spc", "game.$c"}, dir.path());
  release.join();
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_EQ(entries("t.spc"), 1u);

  const auto wrong = cli_test::run_zxreel({"list", "--wait", "t.spc"}, dir.path());
  EXPECT_EQ(wrong.status, 2);
  const auto bad = cli_test::run_zxreel({"add", "--wait=soon", "game.$c"}, dir.path());
  EXPECT_EQ(bad.status, 2);
}

// A tape in a folder the user may not write cannot get its journal: the run
// says that zxreel needs to write there. (Root may write any folder, so as
// root the program runs as nobody, on a tape nobody may write.)
TEST_F(TapeSafety, AFolderThatCannotBeWrittenIsSaid) {
  put("game.$c", game);
  ASSERT_EQ(::mkdir(dir.file("ro").c_str(), 0755), 0);
  put("ro/t.spc", {});
  std::string as_user;
  std::string zx = std::string("'") + ZXREEL_BINARY + "'";
  if (::geteuid() == 0) {
    // Nobody must reach the folder and the program, whichever folders root
    // keeps them in: both go where others may enter.
    ASSERT_EQ(::chown(dir.file("ro/t.spc").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(sh(std::string("cp '") + ZXREEL_BINARY + "' zxreel"), 0);
    zx = "./zxreel";
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  ASSERT_EQ(::chmod(dir.file("ro").c_str(), 0555), 0);
  const int status = sh(as_user + zx + " add -t ro/t.spc 'game.$c' 2>.err");
  EXPECT_EQ(status, 5);
  const std::string err = cli_test::slurp(dir.file(".err"));
  EXPECT_NE(err.find("zxreel: cannot create "), std::string::npos) << err;
  EXPECT_NE(err.find("-journal: Permission denied\n"), std::string::npos) << err;
  EXPECT_NE(err.find("zxreel needs to write its journal "), std::string::npos) << err;
  EXPECT_TRUE(tape_test::read_all(dir.file("ro/t.spc")).empty());
}

}  // namespace
