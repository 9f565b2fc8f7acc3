// The tape image stays whole when the program dies mid-add, when several
// programs add at once, and when something outside changes the tape between
// the steps of an add. Deaths and races are real processes (fork); every tape
// they leave is read back by libspectrum.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "files/file.h"
#include "files/journal.h"
#include "menu/add.h"
#include "support/add_scenarios.h"
#include "support/fake_io.h"
#include "support/pass_sys.h"
#include "support/tape_test_support.h"
#include "tape/layout.h"
#include "tape/session.h"
#include "trdos/beta.h"
#include "trdos/source.h"
#include "trdos/tape_header.h"

namespace {

using menu::AddEnd;
using tape_test::Bytes;
using tape_test::concat;
using tape_test::restore;
using tape_test::snapshot;
using tape_test::tail_after;
using tape_test::with_autostart;

constexpr int kDied = 77;
constexpr int kLived = 78;

// posix_sys() for `live` calls (counted like FailingSys: every method but
// stat and lstat); the next call ends the process on the spot, with no cleanup at all.
// A write it dies in has written the pages of its first half.
class DyingSys final : public support::PassSys {
 public:
  explicit DyingSys(int live) : live_(live) {}
  ssize_t write(int fd, const void* buf, std::size_t count) override {
    // Killed inside the write: the kernel had taken the pages of its first
    // half (it copies a write page by page and gives up at a page of the
    // file when the process is killed).
    if (calls_ == live_ && count > 1) {
      const off_t at = inner().lseek(fd, 0, SEEK_CUR);
      const off_t half = ((at + static_cast<off_t>(count / 2)) / 4096) * 4096 - at;
      if (at >= 0 && half > 0) (void)inner().write(fd, buf, static_cast<std::size_t>(half));
    }
    return PassSys::write(fd, buf, count);
  }

 protected:
  bool go(const char* call) override {
    const std::string_view name(call);
    if (name != "stat" && name != "lstat" && calls_++ == live_) ::_exit(kDied);
    return true;
  }

 private:
  int live_;
  int calls_ = 0;
};

// Runs `body` in a child process and returns its exit status (or 128 + the
// signal that ended it). The child never returns into the test.
int in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Every block read back by libspectrum with a right checksum; returns the
// number of entries.
std::size_t whole_entries(const Bytes& image) {
  if (image.empty()) return 0;
  const auto blocks = tape_test::read_tape(image);
  EXPECT_EQ(blocks.size() % 2, 0u);
  for (const auto& b : blocks) EXPECT_TRUE(b.checksum_ok);
  return blocks.size() / 2;
}

class Safety : public ::testing::Test {
 protected:
  tape_test::TempDir dir;
  std::string tape = dir.file("tape_zx.spc");
  std::string journal = tape + "-journal";
  tape_test::FakeIo io;

  AddEnd add(files::Sys& sys, const std::string& source, std::u32string keys = U"") {
    io.picked = {0, source};
    io.lines.clear();
    io.keys.assign(keys.begin(), keys.end());
    return menu::ADDTOTAPE(sys, io, tape);
  }
  std::string source_file(const std::string& name, const Bytes& bytes) {
    const std::string path = dir.file(name);
    tape_test::write_all(path, bytes);
    return path;
  }
  std::string recovered() const { return tape + std::string(menu::kRecoveredSuffix); }
};

TEST_F(Safety, DeathAfterEveryCallThenTheNextAddOrClear) {
  // Two entries to start from, so that the tape before is a real tape.
  const std::string first =
      source_file("a.$c", tape_test::hobeta("A", 'C', 1, 40, tape_test::pattern(40, 9)));
  const std::string second =
      source_file("b.$c", tape_test::hobeta("B", 'C', 2, 300, tape_test::pattern(300, 8)));
  restore(tape, std::nullopt);
  ASSERT_EQ(add(files::posix_sys(), first).kind, AddEnd::Kind::Menu);
  ASSERT_EQ(add(files::posix_sys(), second).kind, AddEnd::Kind::Menu);
  const Bytes two_entries = tape_test::read_all(tape);

  const std::vector<tape_test::AddScenario> scenarios = tape_test::add_scenarios(two_entries);
  for (const auto& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    const std::string source = source_file("game.$c", sc.source);
    const Bytes before = sc.tape_before.value_or(Bytes{});

    // The entry as the add leaves it: a death leaves the tape with it, after
    // the commit, or without it, once the next open has undone the rest.
    restore(tape, sc.tape_before);
    tape_test::FailingSys counting;
    ASSERT_EQ(add(counting, source, sc.keys).kind, AddEnd::Kind::Menu);
    const int calls = static_cast<int>(counting.log.size());
    const Bytes entry = tail_after(tape_test::read_all(tape), before.size());

    for (int live = 0; live < calls; ++live) {
      for (const bool then_clear : {false, true}) {
        SCOPED_TRACE("dies at call " + std::to_string(live + 1) + " of " + std::to_string(calls) +
                     (then_clear ? ", then clear" : ", then add"));
        restore(tape, sc.tape_before);
        ASSERT_EQ(in_child([&] {
                    DyingSys dying(live);
                    io.picked = {0, source};
                    io.keys.assign(sc.keys.begin(), sc.keys.end());
                    (void)menu::ADDTOTAPE(dying, io, tape);
                    return kLived;
                  }),
                  kDied);
        const Bytes left = snapshot(tape).value_or(Bytes{});
        ASSERT_TRUE(left.size() >= before.size() &&
                    std::equal(before.begin(), before.end(), left.begin()))
            << "the earlier entries were touched by the add itself";
        // A journal left behind means the add did not finish: all of it goes.
        const bool unfinished = tape_test::exists(journal);
        const Bytes base = unfinished ? before : left;
        ASSERT_TRUE(base == before || base == concat(before, entry)) << "half an add was kept";
        const bool undone = unfinished && left.size() > before.size();

        if (then_clear) {
          auto cleared = menu::CLEARTAPE(files::posix_sys(), tape);
          ASSERT_TRUE(cleared.ok()) << files::format_report(cleared.error());
          EXPECT_EQ(cleared->recovery, undone ? recovered() : "");
          EXPECT_TRUE(tape_test::read_all(tape).empty());
        } else {
          io.notes.clear();
          ASSERT_EQ(add(files::posix_sys(), source, sc.keys).kind, AddEnd::Kind::Menu);
          EXPECT_EQ(io.notes,
                    undone ? std::vector<std::string>{recovered()} : std::vector<std::string>{});
          EXPECT_EQ(io.lines, std::vector<std::string>{std::string(menu::kOkLine)});
          const Bytes after = tape_test::read_all(tape);
          EXPECT_EQ(after, concat(base, entry));
          whole_entries(after);
        }
        EXPECT_FALSE(tape_test::exists(journal));
      }
    }
  }
}

// Writes the first half of every large write, then fails the rest as a full
// disk: a tape write that leaves a real fragment behind before it fails.
class HalfFullDisk final : public tape_test::FailingSys {
 public:
  ssize_t write(int fd, const void* buf, std::size_t count) override {
    if (count < 1000) return files::posix_sys().write(fd, buf, count);
    if (!half_done_) {
      half_done_ = true;
      return files::posix_sys().write(fd, buf, count / 2);
    }
    errno = ENOSPC;
    return -1;
  }

 private:
  bool half_done_ = false;
};

TEST_F(Safety, ProcessesAddingAtOnce) {
  constexpr int kRounds = 15;
  constexpr int kWriters = 4;  // the last of them fails with a full disk each round
  std::vector<std::string> sources;
  for (int i = 0; i < kWriters; ++i) {
    const auto n = static_cast<std::uint16_t>(2000 + 1500 * i);
    sources.push_back(
        source_file("w" + std::to_string(i) + ".$c",
                    tape_test::hobeta("W" + std::to_string(i), 'C', 1, n,
                                      tape_test::pattern(n, static_cast<std::uint8_t>(i)))));
  }
  std::size_t confirmed = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int w = 0; w < kWriters; ++w) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(gate[1]);
        char c;
        (void)::read(gate[0], &c, 1);  // all start when the gate closes
        tape_test::FakeIo child_io;
        child_io.picked = {0, sources[static_cast<std::size_t>(w)]};
        const bool fills_up = w == kWriters - 1;
        // A busy tape is tried again, as a user would press the key again.
        for (int attempt = 0; attempt < 2000; ++attempt) {
          child_io.lines.clear();
          HalfFullDisk full;
          const AddEnd end = menu::ADDTOTAPE(
              fills_up ? static_cast<files::Sys&>(full) : files::posix_sys(), child_io, tape);
          if (end.kind == AddEnd::Kind::Failed) ::_exit(fills_up ? 2 : 3);
          if (child_io.lines.size() == 1 && child_io.lines[0] == std::string(menu::kOkLine))
            ::_exit(0);
          if (child_io.lines.size() != 1 ||
              child_io.lines[0] != tape + std::string(menu::kBusySuffix)) {
            ::_exit(4);
          }
          ::usleep(200);
        }
        ::_exit(5);
      }
      pids.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (std::size_t w = 0; w < pids.size(); ++w) {
      int status = 0;
      ASSERT_EQ(::waitpid(pids[w], &status, 0), pids[w]);
      ASSERT_TRUE(WIFEXITED(status));
      const int code = WEXITSTATUS(status);
      if (w + 1 == pids.size()) {
        EXPECT_EQ(code, 2) << "the writer on a full disk fails";
      } else {
        EXPECT_EQ(code, 0) << "writer " << w;
        if (code == 0) ++confirmed;
      }
    }
    EXPECT_EQ(whole_entries(tape_test::read_all(tape)), confirmed);
    EXPECT_FALSE(tape_test::exists(journal));
  }
}

TEST_F(Safety, KilledAtRandomMomentsWhileAdding) {
  // Bounded in rounds and in time, whichever ends first.
  constexpr int kRounds = 40;
  constexpr auto kTimeLimit = std::chrono::seconds(10);
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  const std::string source =
      source_file("big.$c", tape_test::hobeta("big", 'C', 0, 65535, tape_test::pattern(65535, 3)));
  restore(tape, std::nullopt);
  std::mt19937 rng(20261223);
  std::size_t on_tape = 0;
  for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < deadline; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(done[0]);
      tape_test::FakeIo child_io;
      child_io.picked = {0, source};
      for (int i = 0; i < 8; ++i) {
        child_io.lines.clear();
        const AddEnd end = menu::ADDTOTAPE(files::posix_sys(), child_io, tape);
        if (end.kind != AddEnd::Kind::Menu) ::_exit(3);
        if (child_io.lines == std::vector<std::string>{std::string(menu::kOkLine)}) {
          (void)!::write(done[1], "+", 1);  // one byte per add that reported O.K.
        }
      }
      ::_exit(0);
    }
    ::close(done[1]);
    ::usleep(std::uniform_int_distribution<unsigned>(0, 3000)(rng));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    std::size_t reported = 0;
    char buf[16];
    for (ssize_t n; (n = ::read(done[0], buf, sizeof buf)) > 0;)
      reported += static_cast<std::size_t>(n);
    ::close(done[0]);

    // The next add finds out, then adds.
    ASSERT_EQ(add(files::posix_sys(), source).kind, AddEnd::Kind::Menu);
    if (io.lines == std::vector<std::string>{recovered()}) {
      ASSERT_EQ(add(files::posix_sys(), source).kind, AddEnd::Kind::Menu);
    }
    EXPECT_EQ(io.lines, std::vector<std::string>{std::string(menu::kOkLine)});
    const std::size_t now = whole_entries(tape_test::read_all(tape));
    // Every reported add is there; the one killed may have got its entry whole
    // onto the tape before it could report.
    EXPECT_GE(now, on_tape + reported + 1);
    EXPECT_LE(now, on_tape + reported + 2);
    EXPECT_EQ(tape_test::read_all(tape).size(), now * (25 + 65535));
    EXPECT_FALSE(tape_test::exists(journal));
    on_tape = now;
    if (on_tape > 60) {  // keep the file small
      restore(tape, std::nullopt);
      on_tape = 0;
    }
  }
}

// Changes the tape from outside (as a shell would: truncate, or append with
// another descriptor) when the add asks about the autostart line, then keeps it.
class ChangeWhenAsked final : public tape::AutostartChoice {
 public:
  explicit ChangeWhenAsked(std::function<void()> change) : change_(std::move(change)) {}
  bool keep(std::uint16_t) override {
    change_();
    return true;
  }

 private:
  std::function<void()> change_;
};

void append_outside(const std::string& path, const Bytes& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST_F(Safety, AutostartRewriteChecksTheTapeFirst) {
  const Bytes basic =
      with_autostart(tape_test::hobeta("boot", 'B', 300, 280, tape_test::pattern(300)), 10);
  trdos::Source source{dir.file("boot.$B"), basic, {}};
  const Bytes earlier = [&] {
    restore(tape, std::nullopt);
    tape_test::FakeIo setup;
    setup.picked = {
        0, source_file("e.$c", tape_test::hobeta("E", 'C', 5, 50, tape_test::pattern(50)))};
    EXPECT_EQ(menu::ADDTOTAPE(files::posix_sys(), setup, tape).kind, AddEnd::Kind::Menu);
    return tape_test::read_all(tape);
  }();
  const std::int64_t HEADSM = static_cast<std::int64_t>(earlier.size());
  const std::size_t entry_size = 25 + 300;
  const Bytes outside = {1, 2, 3, 4, 5};

  struct Row {
    const char* name;
    std::function<void()> change;
    bool rewritten;
    std::size_t length_after;  // of the tape
  };
  const Row rows[] = {
      {"emptied", [&] { ASSERT_EQ(::truncate(tape.c_str(), 0), 0); }, false, 0},
      // What is left of this add's own entry goes with the rest of it.
      {"cut inside the entry", [&] { ASSERT_EQ(::truncate(tape.c_str(), HEADSM + 10), 0); }, false,
       static_cast<std::size_t>(HEADSM)},
      {"appended to", [&] { append_outside(tape, outside); }, true,
       earlier.size() + entry_size + outside.size()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    restore(tape, earlier);
    auto session = tape_test::hold(tape);
    ASSERT_TRUE(session);
    ChangeWhenAsked choice(row.change);
    const tape::Appended a = session->append(trdos::entry_of(source), choice);
    if (a.kind == tape::Appended::Kind::Added) {
      EXPECT_TRUE(session->commit().ok());
    } else {
      EXPECT_TRUE(session->rollback().ok());
    }
    const Bytes after = tape_test::read_all(tape);
    EXPECT_EQ(after.size(), row.length_after);
    EXPECT_FALSE(tape_test::exists(journal));
    if (row.rewritten) {
      ASSERT_EQ(a.kind, tape::Appended::Kind::Added);
      EXPECT_EQ(a.record.BG.STADR.get(), 10);
      Bytes entry;
      tape::kSpcLayout.encode_entry(a.record, std::span<const std::uint8_t>(basic.data() + 17, 300),
                                    false, entry);
      EXPECT_EQ(after, concat(concat(earlier, entry), outside));
    } else {
      ASSERT_EQ(a.kind, tape::Appended::Kind::Changed);
      // Nothing written behind the change: no hole, no record without data.
      if (!after.empty()) {
        EXPECT_EQ(Bytes(after.begin(), after.begin() + HEADSM), earlier);
      }
    }
  }
}

}  // namespace

// Fails the entry's write (the only large one) after changing the tape from
// outside, so that the cut-back meets a tape that is no longer as it left it.
class ChangeThenFail final : public tape_test::FailingSys {
 public:
  explicit ChangeThenFail(std::function<void()> change) : change_(std::move(change)) {}
  ssize_t write(int fd, const void* buf, std::size_t count) override {
    if (count < 100) return files::posix_sys().write(fd, buf, count);
    change_();
    errno = EIO;
    return -1;
  }

 private:
  std::function<void()> change_;
};

TEST_F(Safety, CutBackLeavesATapeChangedFromOutside) {
  const std::string source =
      source_file("g.$c", tape_test::hobeta("G", 'C', 1, 500, tape_test::pattern(500)));
  const Bytes earlier = tape_test::pattern(200, 4);
  const Bytes outside = {9, 8, 7};
  struct Row {
    const char* name;
    std::function<void()> change;
    Bytes after;
  };
  const Row rows[] = {
      {"emptied", [&] { ASSERT_EQ(::truncate(tape.c_str(), 0), 0); }, {}},
      {"cut below the entry", [&] { ASSERT_EQ(::truncate(tape.c_str(), 150), 0); },
       Bytes(earlier.begin(), earlier.begin() + 150)},
      {"appended to", [&] { append_outside(tape, outside); }, concat(earlier, outside)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    restore(tape, earlier);
    ChangeThenFail sys(row.change);
    const AddEnd end = add(sys, source);
    ASSERT_EQ(end.kind, AddEnd::Kind::Failed);
    EXPECT_EQ(end.error.place, "write " + tape);
    EXPECT_EQ(tape_test::read_all(tape), row.after) << "nothing of it cut";
  }
}

TEST_F(Safety, ALockedTapeIsLeftAlone) {
  const std::string source =
      source_file("g.$c", tape_test::hobeta("G", 'C', 1, 50, tape_test::pattern(50)));
  const Bytes earlier = tape_test::pattern(77, 2);
  restore(tape, earlier);
  // Another program's lock: its own open file, as another process would have.
  const int other = ::open(tape.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

  tape_test::FailingSys counting;
  EXPECT_EQ(add(counting, source).kind, AddEnd::Kind::Menu);
  EXPECT_EQ(io.lines, std::vector<std::string>{tape + " is in use by another program" +
                                               std::string(28, ' ')});
  EXPECT_EQ(counting.log, (std::vector<std::string>{"open", "fstat", "realpath", "flock", "close"}))
      << "neither the source nor the journal is looked at";
  EXPECT_EQ(tape_test::read_all(tape), earlier);
  EXPECT_FALSE(tape_test::exists(journal));

  auto clear = menu::CLEARTAPE(files::posix_sys(), tape);
  ASSERT_TRUE(clear.ok());
  EXPECT_EQ(clear->refusal, tape + std::string(menu::kBusySuffix));
  EXPECT_EQ(tape_test::read_all(tape), earlier);

  ::close(other);  // the lock goes with its file
  EXPECT_EQ(add(files::posix_sys(), source).kind, AddEnd::Kind::Menu);
  EXPECT_EQ(io.lines, std::vector<std::string>{std::string(menu::kOkLine)});
}

// Asks whether another program could take the tape while the question is open.
class TryTheLockWhenAsked final : public tape::AutostartChoice {
 public:
  explicit TryTheLockWhenAsked(std::string tape) : tape_(std::move(tape)) {}
  bool keep(std::uint16_t) override {
    auto other = tape::open_tape(files::posix_sys(), tape_);
    busy = other.ok() && other->kind == tape::Opened::Kind::Busy;
    return true;
  }
  bool busy = false;

 private:
  std::string tape_;
};

TEST_F(Safety, TheLockIsHeldThroughTheAutostartQuestion) {
  restore(tape, std::nullopt);
  auto session = tape_test::hold(tape);
  ASSERT_TRUE(session);
  TryTheLockWhenAsked choice(tape);
  const auto a = session->append(
      trdos::entry_of(
          {"boot",
           with_autostart(tape_test::hobeta("boot", 'B', 30, 30, tape_test::pattern(30)), 7),
           {}}),
      choice);
  EXPECT_EQ(a.kind, tape::Appended::Kind::Added);
  EXPECT_TRUE(choice.busy);
  EXPECT_TRUE(session->commit().ok());
}

TEST_F(Safety, LeftoverJournals) {
  // The tape before an interrupted add, and that add's two entries.
  const Bytes earlier = tape_test::pattern(70000, 3);
  Bytes entry;
  {
    restore(tape, std::nullopt);
    ASSERT_EQ(
        add(files::posix_sys(),
            source_file("s.$c", tape_test::hobeta("S", 'C', 1, 3000, tape_test::pattern(3000))))
            .kind,
        AddEnd::Kind::Menu);
    entry = tape_test::read_all(tape);
  }
  const Bytes both = concat(entry, entry);
  const auto s0 = static_cast<std::int64_t>(earlier.size());
  // The tape stops where a death or a power cut can stop it: at a multiple of
  // 512 of the file (70656 here).
  const Bytes half(entry.begin(), entry.begin() + (70656 - 70000));
  const Bytes cut(earlier.begin(), earlier.end() - 9);
  // A backup that was built in the same order, put back over the tape: it
  // holds the same first entry at the start, and more.
  const Bytes backup = concat(concat(earlier, both), entry);

  struct Row {
    const char* name;
    Bytes tape;  // the tape as the next open finds it
    bool committed;
    Bytes after;
    bool kept;  // the journal set aside, the tape changed since
  };
  const Row rows[] = {
      {"half an entry is undone", concat(earlier, half), false, earlier, false},
      {"whole entries of an unfinished add are undone", concat(earlier, both), false, earlier,
       false},
      {"bytes a power cut left as zeros are undone", concat(earlier, Bytes(half.size(), 0)), false,
       earlier, false},
      {"a tape no longer than the start is left", earlier, false, earlier, false},
      {"a tape shorter than the start is left", cut, false, cut, true},
      {"a backup longer than the add is left", backup, false, backup, true},
      {"bytes that are not the add's are left", concat(earlier, tape_test::pattern(656, 9)), false,
       concat(earlier, tape_test::pattern(656, 9)), true},
      {"a tape that stops where the add never could is left",
       concat(earlier, Bytes(entry.begin(), entry.begin() + 60)), false,
       concat(earlier, Bytes(entry.begin(), entry.begin() + 60)), true},
      {"a committed session is not undone", concat(earlier, entry), true, concat(earlier, entry),
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    restore(tape, earlier);
    std::filesystem::remove(files::set_aside_path(journal));
    tape_test::leave_journal(tape, s0, both);
    if (row.committed) {
      auto journal_file = files::File::open_with(files::posix_sys(), journal, O_RDWR, 0, "open");
      ASSERT_TRUE(journal_file.ok());
      ASSERT_TRUE(files::mark_committed(*journal_file).ok());
    }
    tape_test::write_all(tape, row.tape);

    auto opened = tape::open_tape(files::posix_sys(), tape);
    ASSERT_TRUE(opened.ok());
    ASSERT_EQ(opened->kind, tape::Opened::Kind::Held);
    EXPECT_EQ(opened->recovered, row.after.size() < row.tape.size());
    EXPECT_EQ(opened->kept.has_value(), row.kept);
    EXPECT_TRUE(opened->session->commit().ok());
    EXPECT_EQ(tape_test::read_all(tape), row.after);
    EXPECT_FALSE(tape_test::exists(journal));
    EXPECT_EQ(tape_test::exists(files::set_aside_path(journal)), row.kept);
  }
  // A journal cut short before it was flushed: the tape was never touched.
  restore(tape, earlier);
  tape_test::write_all(journal, {'z', 'x', 'r', 'e'});
  ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
  auto session = tape_test::hold(tape);
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->commit().ok());
  EXPECT_EQ(tape_test::read_all(tape), earlier);
  EXPECT_FALSE(tape_test::exists(journal));
}

// What lies under the journal's name and was not written by zxreel is never
// removed or followed: the add and the clear are refused, naming it.
TEST_F(Safety, StrangeThingsUnderTheJournalsName) {
  const Bytes earlier = tape_test::pattern(300, 3);
  const std::string source =
      source_file("g.$c", tape_test::hobeta("G", 'C', 1, 50, tape_test::pattern(50)));
  struct Row {
    const char* name;
    std::function<void()> plant;
    const char* why;
  };
  const std::string target = dir.file("elsewhere");
  const Row rows[] = {
      {"a file of the user's",
       [&] {
         tape_test::write_all(journal, {'n', 'o', 't', 'e', 's'});
       },
       "was not written by zxreel"},
      {"a dangling link", [&] { ASSERT_EQ(::symlink(target.c_str(), journal.c_str()), 0); },
       "is a symbolic link"},
      {"a folder", [&] { ASSERT_EQ(::mkdir(journal.c_str(), 0700), 0); }, "is a folder"},
      {"a journal anyone may write",
       [&] {
         tape_test::leave_journal(tape, 0, {});
         ASSERT_EQ(::chmod(journal.c_str(), 0666), 0);
       },
       "may be written by other users"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(journal);
    restore(tape, earlier);
    row.plant();
    const std::string line =
        journal + " " + row.why + ", not a journal of zxreel: move it away" + std::string(28, ' ');
    EXPECT_EQ(add(files::posix_sys(), source).kind, AddEnd::Kind::Menu);
    EXPECT_EQ(io.lines, std::vector<std::string>{line});
    auto cleared = menu::CLEARTAPE(files::posix_sys(), tape);
    ASSERT_TRUE(cleared.ok());
    EXPECT_EQ(cleared->refusal, line);
    EXPECT_EQ(tape_test::read_all(tape), earlier);
    EXPECT_TRUE(tape_test::exists(journal)) << "left where it was";
  }
  std::filesystem::remove_all(journal);
}

// A journal another user planted where they may write, made to look like one
// of ours, is not trusted (it would cut the tape to one byte).
TEST_F(Safety, AJournalOfAnotherUserIsNotTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  const Bytes earlier = tape_test::pattern(300, 3);
  restore(tape, earlier);
  tape_test::leave_journal(tape, 1, {});
  ASSERT_EQ(::chown(journal.c_str(), 65534, 65534), 0);
  auto cleared = menu::CLEARTAPE(files::posix_sys(), tape);
  ASSERT_TRUE(cleared.ok());
  EXPECT_EQ(cleared->refusal, journal + " belongs to another user, not a journal of zxreel: " +
                                  "move it away" + std::string(28, ' '));
  EXPECT_EQ(tape_test::read_all(tape), earlier);
}

// Dies when asked about the autostart line.
class DieWhenAsked final : public tape::AutostartChoice {
 public:
  bool keep(std::uint16_t) override { ::_exit(kDied); }
};

// Every name of a tape finds the same journal: one left under a link's name
// is seen under the tape's own.
TEST_F(Safety, EveryNameOfATapeFindsItsJournal) {
  const Bytes earlier = tape_test::pattern(300, 3);
  const Bytes boot =
      with_autostart(tape_test::hobeta("boot", 'B', 50, 50, tape_test::pattern(50)), 10);
  const std::string link = dir.file("link.spc");
  ASSERT_EQ(::symlink(tape.c_str(), link.c_str()), 0);
  const std::string source =
      source_file("g.$c", tape_test::hobeta("G", 'C', 1, 50, tape_test::pattern(50)));
  for (const std::string& name : {link, dir.path() + "/./tape_zx.spc"}) {
    SCOPED_TRACE(name);
    restore(tape, earlier);
    // An add through that name dies at the autostart question, its entry on
    // the tape.
    ASSERT_EQ(in_child([&] {
                auto opened = tape::open_tape(files::posix_sys(), name);
                if (!opened || opened->kind != tape::Opened::Kind::Held) return kLived;
                DieWhenAsked die;
                (void)opened->session->append(trdos::entry_of({"boot", boot, {}}), die);
                return kLived;
              }),
              kDied);
    ASSERT_TRUE(tape_test::exists(journal)) << "beside the tape's real path";
    io.notes.clear();
    ASSERT_EQ(add(files::posix_sys(), source).kind, AddEnd::Kind::Menu);
    EXPECT_EQ(io.notes, std::vector<std::string>{recovered()});
    EXPECT_EQ(tape_test::read_all(tape).size(), earlier.size() + 25 + 50);
  }
}

TEST_F(Safety, ManyEntriesUnderOneLockWithOneFlush) {
  restore(tape, std::nullopt);
  tape_test::FailingSys counting;
  auto opened = tape::open_tape(counting, tape);
  ASSERT_TRUE(opened.ok());
  ASSERT_EQ(opened->kind, tape::Opened::Kind::Held);
  tape::Session* session = &*opened->session;
  tape::FixedAutostart keep(true);
  Bytes expected;
  for (int i = 0; i < 5; ++i) {
    const auto n = static_cast<std::uint16_t>(10 * i);
    const auto a = session->append(
        trdos::entry_of({"s", tape_test::hobeta("S", 'C', 1, n, tape_test::pattern(n)), {}}), keep);
    ASSERT_EQ(a.kind, tape::Appended::Kind::Added);
    EXPECT_EQ(a.HEADSM, static_cast<std::int64_t>(expected.size()));
    Bytes entry;
    tape::kSpcLayout.encode_entry(a.record, tape_test::pattern(n), false, entry);
    expected = concat(expected, entry);
  }
  // A refusal in between writes nothing and does not end the session.
  Bytes bad = tape_test::hobeta("X", 'C', 1, 3, {1, 2, 3});
  bad[15] ^= 1;
  EXPECT_EQ(session->append(trdos::entry_of({"x", bad, {}}), keep).kind,
            tape::Appended::Kind::Refused);
  EXPECT_TRUE(session->commit().ok());
  EXPECT_EQ(tape_test::read_all(tape), expected);
  EXPECT_EQ(std::count(counting.log.begin(), counting.log.end(), "fsync"), 4)
      << "the journal and its folder (with the new tape in it), the tape, the journal's removal";
  EXPECT_EQ(whole_entries(expected), 5u);
}

// Plants a symbolic link under the journal's name just before the journal is
// created, as another user sharing the folder could.
class PlantLinkAtJournal final : public tape_test::FailingSys {
 public:
  PlantLinkAtJournal(std::string journal, std::string target)
      : journal_(std::move(journal)), target_(std::move(target)) {}
  int open(const char* path, int flags, mode_t mode) override {
    if (journal_ == path && (flags & O_CREAT) != 0) {
      EXPECT_EQ(::symlink(target_.c_str(), path), 0);
    }
    return FailingSys::open(path, flags, mode);
  }

 private:
  std::string journal_, target_;
};

TEST_F(Safety, TheJournalIsNeverWrittenThroughALink) {
  const std::string victim = dir.file("precious");
  const Bytes precious = tape_test::pattern(64, 5);
  tape_test::write_all(victim, precious);
  const Bytes earlier = tape_test::pattern(30, 6);
  restore(tape, earlier);
  PlantLinkAtJournal sys(journal, victim);
  const AddEnd end =
      add(sys, source_file("g.$c", tape_test::hobeta("G", 'C', 1, 5, {1, 2, 3, 4, 5})));
  ASSERT_EQ(end.kind, AddEnd::Kind::Failed);
  EXPECT_EQ(end.error.place, "create " + journal);
  EXPECT_EQ(tape_test::read_all(victim), precious);
  EXPECT_EQ(tape_test::read_all(tape), earlier);
}

TEST_F(Safety, EveryEntryOfADeadSessionIsUndone) {
  const Bytes earlier = tape_test::pattern(75, 3);
  restore(tape, earlier);
  const Bytes big = tape_test::hobeta("B", 'C', 1, 60000, tape_test::pattern(60000, 2));
  ASSERT_EQ(in_child([&] {
              auto opened = tape::open_tape(files::posix_sys(), tape);
              if (!opened || opened->kind != tape::Opened::Kind::Held) return kLived;
              tape::FixedAutostart keep(true);
              // More than the session gathers before it writes.
              for (int i = 0; i < 40; ++i)
                (void)opened->session->append(trdos::entry_of({"s", big, {}}), keep);
              ::_exit(kDied);  // whole entries, never committed
            }),
            kDied);
  ASSERT_GE(tape_test::read_all(tape).size(), earlier.size() + 10 * (25 + 60000));
  bool recovered = false;
  auto next = tape_test::hold(tape, &recovered);
  ASSERT_TRUE(next);
  EXPECT_TRUE(recovered);
  EXPECT_TRUE(next->commit().ok());
  EXPECT_EQ(tape_test::read_all(tape), earlier);
  EXPECT_FALSE(tape_test::exists(journal));
}
