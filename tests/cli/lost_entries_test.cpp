// No entry that zxreel said it added is lost afterwards: not to a run that
// removes the tape it made while another waits for it, not to the recovery
// of an unfinished add through another name of the tape, not to one that
// finds a backup put back over the tape. And the refusals around the
// journal and the tape's kind leave nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "cli/add.h"
#include "cli/list.h"
#include "files/journal.h"
#include "support/crash_sys.h"
#include "support/tape_test_support.h"
#include "tape/session.h"

namespace {

using tape_test::Bytes;
using tape_test::concat;

// zxreel add -t TAPE FILE..., its exit status; what it printed in `out`/`err`.
int add(files::Sys& sys, const std::string& tape, const std::vector<std::string>& files,
        std::string* out = nullptr, std::string* err = nullptr, double wait = 0) {
  std::ostringstream o, e;
  cli::AddOptions options;
  options.wait_seconds = wait;
  const int status = cli::add(sys, tape, files, options, o, e);
  if (out) *out = o.str();
  if (err) *err = e.str();
  return status;
}

// One byte on `fd`, and one read from another.
void signal(int fd) {
  ASSERT_EQ(::write(fd, "+", 1), 1);
}
void await(int fd) {
  char c;
  ASSERT_EQ(::read(fd, &c, 1), 1);
}

// posix_sys() that says when the run opens `path` (by a byte on `told`) and
// then waits for a byte on `gate`.
class PauseAtOpen final : public tape_test::FailingSys {
 public:
  PauseAtOpen(std::string path, int told, int gate)
      : path_(std::move(path)), told_(told), gate_(gate) {}
  int open(const char* path, int flags, mode_t mode) override {
    if (path_ == path) {
      signal(told_);
      await(gate_);
    }
    return FailingSys::open(path, flags, mode);
  }

 private:
  std::string path_;
  int told_, gate_;
};

// posix_sys() that says (by a byte on `told`) when a lock it asks for is
// first refused.
class SayWhenWaiting final : public tape_test::FailingSys {
 public:
  explicit SayWhenWaiting(int told) : told_(told) {}
  int flock(int fd, int operation) override {
    const int rc = FailingSys::flock(fd, operation);
    if (rc != 0 && errno == EWOULDBLOCK && !said_) {
      said_ = true;
      signal(told_);
      errno = EWOULDBLOCK;
    }
    return rc;
  }

 private:
  int told_;
  bool said_ = false;
};

int exit_status(pid_t pid) {
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A run that adds nothing removes the tape it made; an add that waited for
// its lock meanwhile, with the tape already open, must not write into the
// removed file and say "added".
TEST(LostEntries, AWaitingAddFollowsTheNameOfATapeRemovedUnderIt) {
  tape_test::TempDir dir;
  const std::string tape = dir.file("t.tap");
  const std::string bad = dir.file("bad.$c"), good = dir.file("good.$c");
  tape_test::write_all(bad, Bytes(40, 7));
  tape_test::write_all(good, tape_test::hobeta("good", 'C', 1, 300, tape_test::pattern(300)));
  int holding[2], gate[2], waiting[2];
  ASSERT_EQ(::pipe(holding), 0);
  ASSERT_EQ(::pipe(gate), 0);
  ASSERT_EQ(::pipe(waiting), 0);

  // The remover: makes the tape, holds it, and stops before its source.
  const pid_t remover = ::fork();
  if (remover == 0) {
    PauseAtOpen sys(bad, holding[1], gate[0]);
    ::_exit(add(sys, tape, {bad}));
  }
  await(holding[0]);
  // The waiting add has the tape open when it first finds it locked.
  const pid_t waiter = ::fork();
  if (waiter == 0) {
    SayWhenWaiting sys(waiting[1]);
    std::string out;
    const int status = add(sys, tape, {good}, &out, nullptr, /*wait=*/-1);
    ::_exit(status == 0 && out.find("added") != std::string::npos ? 0 : 10 + status);
  }
  await(waiting[0]);
  signal(gate[1]);
  EXPECT_EQ(exit_status(remover), 1) << "its file refused, it adds nothing";
  EXPECT_EQ(exit_status(waiter), 0) << "the waiting add says it added";
  ASSERT_TRUE(tape_test::exists(tape)) << "and the tape it added to is there";
  const auto blocks = tape_test::read_tape(tape_test::read_all(tape), tape);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(tape_test::header_fields(blocks[0]).name, "good      ");
  for (int fd : {holding[0], holding[1], gate[0], gate[1], waiting[0], waiting[1]}) ::close(fd);
}

// Every state a power cut or a death can leave an add in (with its journal
// beside the tape), then something done through another name of the tape,
// or a backup put back over it; then an add through the first name. What was
// added in between stays; a torn tail of the add's own is still cut.
TEST(LostEntries, ARecoveryCutsOnlyTheUnfinishedAddsOwnBytes) {
  tape_test::TempDir dir;
  const std::string folder = dir.file("w"), other = dir.file("o"), keep = dir.file("keep"),
                    sources = dir.file("src");
  for (const auto& f : {folder, other, keep, sources}) ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
  const std::string tape = folder + "/t.tap";
  auto source = [&](const std::string& name, std::uint16_t n, std::uint8_t seed) {
    const std::string path = sources + "/" + name;
    tape_test::write_all(
        path, tape_test::hobeta(name.substr(0, 4), 'C', 1, n, tape_test::pattern(n, seed)));
    return path;
  };
  const std::string old1 = source("old1.$c", 700, 1), f1 = source("f1.$c", 3000, 2),
                    f2 = source("f2.$c", 900, 3), g = source("g.$c", 400, 4);
  files::Sys& fast = crash::no_sync_sys();
  // G's entry, as an add puts it on a TAP tape.
  Bytes g_entry;
  {
    const std::string scratch = other + "/g.tap";
    ASSERT_EQ(add(fast, scratch, {g}), 0);
    g_entry = tape_test::read_all(scratch);
    std::filesystem::remove(scratch);
  }

  struct Row {
    const char* name;
    // Done to the folder after the crash state is put there: the run that
    // reported G added, or the backup put back.
    std::function<void(const Bytes& after)> change;
    bool cut;  // the add through the first name cuts the tape back
  };
  const std::string link = folder + "/t2.tap", far = other + "/t.tap";
  auto add_g = [&](const std::string& name) { ASSERT_EQ(add(fast, name, {g}), 0); };
  const Row rows[] = {
      {"nothing else: the torn tail is cut", [](const Bytes&) {}, true},
      {"G added through a hard link in the same folder",
       [&](const Bytes&) {
         ASSERT_EQ(::link(tape.c_str(), link.c_str()), 0);
         add_g(link);
       },
       false},
      {"G added through a hard link in another folder",
       [&](const Bytes&) {
         ASSERT_EQ(::link(tape.c_str(), far.c_str()), 0);
         add_g(far);
         std::filesystem::remove(far);
       },
       false},
      {"renamed, G added, renamed back",
       [&](const Bytes&) {
         ASSERT_EQ(::rename(tape.c_str(), link.c_str()), 0);
         add_g(link);
         ASSERT_EQ(::rename(link.c_str(), tape.c_str()), 0);
       },
       false},
      {"cleared and rebuilt through a hard link",
       [&](const Bytes&) {
         ASSERT_EQ(::link(tape.c_str(), link.c_str()), 0);
         std::ostringstream err;
         ASSERT_EQ(cli::clear(fast, link, 0, err), 0);
         ASSERT_EQ(add(fast, link, {old1, f1, g}), 0);
       },
       false},
      {"a backup built in the same order put back",
       [&](const Bytes& after) { tape_test::write_all(tape, concat(after, g_entry)); }, false},
  };

  for (const bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "the add began a new tape" : "the add began at a later start");
    tape_test::restore(tape, std::nullopt);
    if (!fresh) {
      ASSERT_EQ(add(fast, tape, {old1}), 0);
    }
    const Bytes before = tape_test::snapshot(tape).value_or(Bytes{});
    crash::RecordingSys recording(folder, files::posix_sys());
    ASSERT_EQ(add(recording, tape, {f1, f2}), 0);
    const crash::Recording rec = recording.recording();
    const Bytes after = tape_test::read_all(tape);
    crash::Stage stage(rec, keep);
    std::unordered_set<std::uint64_t> seen;
    std::size_t tried = 0;
    for (std::size_t k = 0; k <= rec.ops.size(); ++k) {
      for (const crash::CrashState& s : crash::crash_states(rec, k).states) {
        if (!s.files.count("t.tap-journal") || !seen.insert(crash::fingerprint(s.files)).second)
          continue;
        for (const Row& row : rows) {
          SCOPED_TRACE(std::string(row.name) + ", after change " + std::to_string(k) + ", " +
                       (s.lost.empty() ? "everything on disk" : s.lost));
          stage.put(s.files);
          if (!tape_test::exists(tape)) tape_test::write_all(tape, {});
          row.change(after);
          const Bytes changed = tape_test::read_all(tape);
          auto opened = tape::open_tape(fast, tape);
          ASSERT_TRUE(opened.ok());
          ASSERT_EQ(opened->kind, tape::Opened::Kind::Held);
          ASSERT_TRUE(opened->session->commit().ok());
          const Bytes now = tape_test::read_all(tape);
          if (row.cut) {
            EXPECT_EQ(now, before);
          } else {
            EXPECT_EQ(now, changed) << "nothing of what was added since is cut";
          }
          EXPECT_FALSE(tape_test::exists(tape + "-journal"));
          std::filesystem::remove(link);
          ++tried;
        }
      }
    }
    EXPECT_GT(tried, 0u);
  }
}

// A file system that keeps no permissions (FAT, exFAT, NTFS or SMB mounted
// with umask=0000) shows every file with mode 0777: the journal an add left
// there is still known for zxreel's own, and the add is undone.
class EveryModeIs0777 final : public tape_test::FailingSys {
 public:
  int fstat(int fd, struct stat* st) override { return widen(FailingSys::fstat(fd, st), st); }
  int stat(const char* path, struct stat* st) override {
    return widen(FailingSys::stat(path, st), st);
  }
  int lstat(const char* path, struct stat* st) override {
    return widen(FailingSys::lstat(path, st), st);
  }

 private:
  static int widen(int rc, struct stat* st) {
    if (rc == 0) st->st_mode = (st->st_mode & S_IFMT) | 0777;
    return rc;
  }
};

TEST(LostEntries, AJournalOnAFileSystemWithoutPermissionsIsTrusted) {
  tape_test::TempDir dir;
  const std::string tape = dir.file("t.spc");
  const Bytes earlier = tape_test::pattern(300, 3);
  const Bytes entry = tape_test::pattern(1000, 4);
  tape_test::write_all(tape, earlier);
  tape_test::leave_journal(tape, 300, entry);
  tape_test::write_all(tape, concat(earlier, Bytes(entry.begin(), entry.begin() + 724)));
  EveryModeIs0777 sys;
  std::string err;
  ASSERT_EQ(add(sys, tape, {}, nullptr, &err), 0) << err;
  EXPECT_EQ(err, "zxreel: " + tape + " had an unfinished add: it was undone\n");
  EXPECT_EQ(tape_test::read_all(tape), earlier);
  EXPECT_FALSE(tape_test::exists(tape + "-journal"));
}

// What is refused is refused before anything is made, and names the reason;
// a FIFO or a device as the tape is written straight through; list says
// when an add is not over.
TEST(LostEntries, RefusalsAndOddTapes) {
  tape_test::TempDir dir;
  const std::string game = dir.file("game.$c");
  tape_test::write_all(game, tape_test::hobeta("game", 'C', 1, 300, tape_test::pattern(300)));
  const std::string long_name = dir.file(std::string(250, 'n') + ".tap");
  struct Row {
    const char* name;
    std::string tape;
    std::function<void(const std::string& tape)> before;
    std::function<int(const std::string& tape, std::string& out, std::string& err)> run;
    int status;
    std::string err_starts;  // what standard error opens with
    bool tape_after;         // the tape exists afterwards
  };
  const std::string t = dir.file("t.spc");
  auto add_game = [&](const std::string& tape, std::string& out, std::string& err) {
    return add(files::posix_sys(), tape, {game}, &out, &err);
  };
  auto clear = [](const std::string& tape, std::string&, std::string& err) {
    std::ostringstream e;
    const int status = cli::clear(files::posix_sys(), tape, 0, e);
    err = e.str();
    return status;
  };
  auto list = [](const std::string& tape, std::string& out, std::string& err) {
    std::ostringstream o, e;
    auto listed = cli::list(files::posix_sys(), tape, o, e);
    out = o.str();
    err = e.str();
    return listed ? static_cast<int>(*listed) : -1;
  };
  const std::string unreadable_why =
      ::geteuid() == 0 ? "belongs to another user" : "cannot be read";
  const Row rows[] = {
      {"another user's unreadable file at the journal's name", t,
       [&](const std::string& tape) {
         tape_test::write_all(tape, {});
         tape_test::write_all(tape + "-journal", {1, 2, 3});
         ASSERT_EQ(::chmod((tape + "-journal").c_str(), 0), 0);
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown((tape + "-journal").c_str(), 65534, 65534), 0);
         }
       },
       add_game, 1,
       "zxreel: " + t + "-journal " + unreadable_why + ", not a journal of zxreel: move it away\n",
       true},
      {"a link at the journal's name of a tape not made yet", t,
       [&](const std::string& tape) {
         ASSERT_EQ(::symlink("elsewhere", (tape + "-journal").c_str()), 0);
       },
       add_game, 1,
       "zxreel: " + t + "-journal is a symbolic link, not a journal of zxreel: move it away\n",
       false},
      {"a folder at the journal's name of a tape not made yet", t,
       [&](const std::string& tape) { ASSERT_EQ(::mkdir((tape + "-journal").c_str(), 0700), 0); },
       clear, 1, "zxreel: " + t + "-journal is a folder, not a journal of zxreel: move it away\n",
       false},
      {"a name too long for its journal", long_name, [](const std::string&) {}, add_game, 1,
       "zxreel: " + long_name + " is too long a name for a tape: its journal's name", false},
      {"a FIFO that a program reads", dir.file("p.tap"),
       [&](const std::string& tape) { ASSERT_EQ(::mkfifo(tape.c_str(), 0600), 0); },
       [&](const std::string& tape, std::string& out, std::string& err) {
         // The reader: this test, with the FIFO open before the add writes.
         const int in = ::open(tape.c_str(), O_RDONLY | O_NONBLOCK);
         EXPECT_GE(in, 0);
         const int status = add_game(tape, out, err);
         Bytes got(4096);
         const ssize_t n = ::read(in, got.data(), got.size());
         got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
         ::close(in);
         EXPECT_EQ(tape_test::read_tape(got, "p.tap").size(), 2u);
         return status;
       },
       0, "", true},
      {"a FIFO that no program reads", dir.file("q.tap"),
       [](const std::string& tape) { ASSERT_EQ(::mkfifo(tape.c_str(), 0600), 0); }, add_game, 152,
       "zxreel: " + dir.file("q.tap") + ": No such device or address", true},
      {"clear of a device", "/dev/null", [](const std::string&) {}, clear, 0, "", true},
      {"list of a tape with an unfinished add", t,
       [&](const std::string& tape) {
         ASSERT_EQ(add(files::posix_sys(), tape, {game}), 0);
         const Bytes entry = tape_test::read_all(tape);
         tape_test::write_all(tape, {});
         tape_test::leave_journal(tape, 0, entry);
         tape_test::write_all(tape, entry);
       },
       list, static_cast<int>(cli::ListVerdict::Clean),
       "zxreel: " + t +
           ": an add did not finish; the next add or clear undoes its 325 bytes from "
           "offset 0 on\n",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(t);
    std::filesystem::remove_all(t + "-journal");
    row.before(row.tape);
    std::string out, err;
    EXPECT_EQ(row.run(row.tape, out, err), row.status) << err;
    EXPECT_EQ(err.substr(0, row.err_starts.size()), row.err_starts);
    EXPECT_EQ(tape_test::exists(row.tape), row.tape_after);
    ::chmod((t + "-journal").c_str(), 0600);
  }
}

}  // namespace
