// Failures: every file operation of one add made to fail in turn, a disk that
// fills up, sources that are short, unreadable or not files at all, and the
// errno mapping. After every failure the tape must hold exactly what it held
// before the add.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "files/file.h"
#include "files/journal.h"
#include "menu/add.h"
#include "support/add_scenarios.h"
#include "support/fake_io.h"
#include "support/tape_test_support.h"
#include "tape/session.h"

namespace {

using files::ErrorCode;
using menu::AddEnd;
using tape_test::Bytes;
using tape_test::restore;
using tape_test::snapshot;
using tape_test::with_autostart;

int open_fds() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class Faults : public ::testing::Test {
 protected:
  tape_test::TempDir dir;
  std::string tape = dir.file("tape_zx.spc");
  std::string source = dir.file("game.$c");
  tape_test::FakeIo io;

  AddEnd add(files::Sys& sys) {
    io.picked = {0, source};
    io.lines.clear();
    return menu::ADDTOTAPE(sys, io, tape);
  }
};

// The errno the injected failure uses, and the code it must come back as.
struct Injected {
  int err;
  ErrorCode code;
};

// The failure at every call, run once for each tape layout.
class EveryCall : public Faults {
 protected:
  // Put in front of every tape the scenarios start from that is not empty:
  // a .tzx tape has its signature first.
  Bytes lead_in;
  void fail_every_call();
};

TEST_F(EveryCall, Spc) {
  fail_every_call();
}

TEST_F(EveryCall, Tap) {
  tape = dir.file("tape.TAP");
  fail_every_call();
}

TEST_F(EveryCall, Tzx) {
  tape = dir.file("tape.tzx");
  lead_in = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 0x01, 0x14};
  fail_every_call();
}

void EveryCall::fail_every_call() {
  const std::map<std::string, std::string> op_of = {
      {"open", "open"},          {"read", "read"},   {"write", "write"},  {"lseek", "seek"},
      {"fstat", "size"},         {"fsync", "flush"}, {"flock", "lock"},   {"unlink", "remove"},
      {"ftruncate", "truncate"}, {"close", "close"}, {"realpath", "open"}};
  const std::string journal = tape + "-journal";
  std::vector<tape_test::AddScenario> scenarios =
      tape_test::add_scenarios(tape_test::pattern(3000, 2));
  scenarios.push_back(
      {"BASIC with its header rewritten onto another tape",
       with_autostart(tape_test::hobeta("boot", 'B', 300, 280, tape_test::pattern(300)), 10),
       tape_test::pattern(100, 4), U"n"});
  scenarios.push_back(
      {"BASIC with its header rewritten onto an empty tape",
       with_autostart(tape_test::hobeta("boot", 'B', 300, 280, tape_test::pattern(300)), 10),
       Bytes{}, U"n"});
  for (const auto& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    std::optional<Bytes> tape_before = sc.tape_before;
    if (tape_before && !tape_before->empty()) {
      tape_before->insert(tape_before->begin(), lead_in.begin(), lead_in.end());
    }
    tape_test::write_all(source, sc.source);
    restore(tape, tape_before);

    // A clean run counts the calls.
    tape_test::FailingSys counting;
    io.keys.assign(sc.keys.begin(), sc.keys.end());
    const AddEnd clean = add(counting);
    ASSERT_EQ(clean.kind, AddEnd::Kind::Menu) << files::format_report(clean.error);
    const std::vector<std::string> calls = counting.log;
    ASSERT_GE(calls.size(), 6u);
    const Bytes added = tape_test::read_all(tape);
    EXPECT_FALSE(tape_test::exists(journal));

    for (const Injected inj :
         {Injected{EIO, ErrorCode::GeneralFailure}, Injected{ENOSPC, ErrorCode::DiskWrite}}) {
      for (int n = 1; n <= static_cast<int>(calls.size()); ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " (" + calls[static_cast<std::size_t>(n) - 1] +
                     "), errno " + std::to_string(inj.err));
        restore(tape, tape_before);
        io.keys.assign(sc.keys.begin(), sc.keys.end());
        const int fds = open_fds();
        tape_test::FailingSys failing(n, inj.err);
        const AddEnd end = add(failing);
        if (end.kind == AddEnd::Kind::Menu) {
          // What a session may do without: a journal it could not remove (or
          // whose removal it could not flush) is marked committed instead, and
          // a file only read needs no close. Said to be added, it is there.
          EXPECT_EQ(snapshot(tape), added);
          EXPECT_EQ(io.lines.size(), 1u);
          bool recovered = true;
          auto next = tape_test::hold(tape, &recovered);
          ASSERT_TRUE(next);
          EXPECT_FALSE(recovered) << "a committed add was undone";
          EXPECT_TRUE(next->commit().ok());
          EXPECT_FALSE(tape_test::exists(journal));
          EXPECT_EQ(snapshot(tape), added);
          continue;
        }
        ASSERT_EQ(end.kind, AddEnd::Kind::Failed);
        EXPECT_EQ(end.error.code, inj.code);
        const std::string op = op_of.at(calls[static_cast<std::size_t>(n) - 1]);
        bool place_ok = false;
        for (const std::string& o : {op, op == "open" ? std::string("create") : op}) {
          for (const std::string& file : {tape, source, journal, dir.path()}) {
            place_ok = place_ok || end.error.place == o + " " + file;
          }
        }
        EXPECT_TRUE(place_ok) << end.error.place;
        EXPECT_TRUE(io.lines.empty()) << "no result line after a failure";
        EXPECT_EQ(open_fds(), fds) << "a file was left open";
        // The one failure that keeps the entry: the tape's close, when the
        // entry is already on disk and the lock gone with the descriptor, so
        // that cutting could hit another program's entry.
        const bool kept = end.error.place == "close " + tape;
        auto expect_tape = [&] {
          const auto after = snapshot(tape);
          if (kept) {
            EXPECT_EQ(after, added);
          } else if (tape_before) {
            EXPECT_EQ(after, tape_before);
          } else {
            // Created and failed: at most an empty file is left.
            EXPECT_TRUE(!after || after->empty());
          }
        };
        expect_tape();
        // A journal left behind (its removal failed along with the rollback)
        // is sorted out by the next open, which leaves the tape as it is.
        auto next = tape_test::hold(tape);
        ASSERT_TRUE(next);
        EXPECT_TRUE(next->commit().ok());
        EXPECT_FALSE(tape_test::exists(journal));
        expect_tape();
      }
    }
  }
}

// Lets `room` bytes in all be written, then answers ENOSPC, writing what fits.
class FullDisk : public tape_test::FailingSys {
 public:
  explicit FullDisk(std::size_t room) : room_(room) {}
  ssize_t write(int fd, const void* buf, std::size_t count) override {
    if (room_ == 0) {
      errno = ENOSPC;
      return -1;
    }
    const std::size_t n = std::min(room_, count);
    room_ -= n;
    return files::posix_sys().write(fd, buf, n);
  }

 private:
  std::size_t room_;
};

TEST_F(Faults, DiskFillingUpDuringTheCopy) {
  const Bytes before = tape_test::pattern(500, 6);
  tape_test::write_all(source, tape_test::hobeta("fill", 'C', 1, 5000, tape_test::pattern(5120)));
  // The journal is written first: with less room than it takes, the add stops
  // before the tape is touched.
  files::Journal head;
  head.tape_name = "tape_zx.spc";
  std::vector<std::uint8_t> journal = files::encode_journal_head(head);
  files::encode_piece(500, Bytes(25 + 5000), std::nullopt, journal);
  const std::size_t kJournal = journal.size();
  for (const std::size_t room : {std::size_t{0}, std::size_t{1}, kJournal - 1, kJournal,
                                 kJournal + 1, kJournal + 24, kJournal + 25, std::size_t{5120}}) {
    SCOPED_TRACE("room " + std::to_string(room));
    restore(tape, before);
    FullDisk disk(room);
    const AddEnd end = add(disk);
    ASSERT_EQ(end.kind, AddEnd::Kind::Failed);
    EXPECT_EQ(end.error.code, ErrorCode::DiskWrite);
    EXPECT_EQ(end.error.place, "write " + (room < kJournal ? tape + "-journal" : tape));
    EXPECT_EQ(snapshot(tape), before);
    EXPECT_FALSE(tape_test::exists(tape + "-journal"));
  }
}

TEST_F(Faults, ReadOnlySourceIsConverted) {
  tape_test::write_all(source, tape_test::hobeta("ro", 'C', 1, 3, {1, 2, 3}));
  ASSERT_EQ(::chmod(source.c_str(), 0444), 0);
  const AddEnd end = add(files::posix_sys());
  EXPECT_EQ(end.kind, AddEnd::Kind::Menu) << files::format_report(end.error);
  EXPECT_EQ(io.lines, std::vector<std::string>{std::string(menu::kOkLine)});
  EXPECT_EQ(tape_test::read_all(tape).size(), 28u);
}

// /dev/null takes every write and then refuses fsync with EINVAL: nothing
// went wrong, so the add ends with "O.K." and not with error 162.
TEST_F(Faults, AFlushTheTapeCannotDoByItsKindIsNoFailure) {
  tape_test::write_all(source, tape_test::hobeta("null", 'C', 1, 300, tape_test::pattern(512)));
  tape = "/dev/null";
  const AddEnd end = add(files::posix_sys());
  EXPECT_EQ(end.kind, AddEnd::Kind::Menu) << files::format_report(end.error);
  EXPECT_EQ(io.lines, std::vector<std::string>{std::string(menu::kOkLine)});

  // The same answers from a regular file mean it was not flushed: the add
  // fails and leaves nothing of itself.
  tape = dir.file("tape_zx.spc");
  for (const int err : {EINVAL, ENOTSUP}) {
    SCOPED_TRACE(err);
    std::remove(tape.c_str());
    tape_test::FailingSys counting;
    ASSERT_EQ(add(counting).kind, AddEnd::Kind::Menu);
    // The tape's own flush: the first after the entry's write.
    const auto wrote = std::find(counting.log.rbegin(), counting.log.rend(), "write");
    const auto at = std::find(wrote.base(), counting.log.end(), "fsync");
    ASSERT_NE(at, counting.log.end());
    std::remove(tape.c_str());
    tape_test::FailingSys failing(static_cast<int>(at - counting.log.begin()) + 1, err);
    const AddEnd refused = add(failing);
    EXPECT_EQ(refused.kind, AddEnd::Kind::Failed);
    EXPECT_EQ(refused.error.place, "flush " + tape);
    EXPECT_EQ(tape_test::read_all(tape).size(), 0u);
    EXPECT_FALSE(tape_test::exists(tape + "-journal"));
  }
}

TEST_F(Faults, ExistingTapeIsNeverTruncated) {
  // A tape whose open for writing is refused is reported, not created anew
  // (the refusal is injected, so that it holds for root as well).
  const Bytes before = tape_test::pattern(99);
  tape_test::write_all(tape, before);
  tape_test::write_all(source, tape_test::hobeta("x", 'C', 1, 3, {1, 2, 3}));
  tape_test::FailingSys refused(1, EACCES);
  const AddEnd end = add(refused);
  ASSERT_EQ(end.kind, AddEnd::Kind::Failed);
  EXPECT_EQ(end.error.code, ErrorCode::AccessDenied);
  EXPECT_EQ(end.error.place, "open " + tape);
  EXPECT_EQ(refused.log, std::vector<std::string>{"open"}) << "no second try";
  EXPECT_EQ(tape_test::read_all(tape), before);
}

TEST_F(Faults, SourceShorterThanItsHeaderSaysIsRefusedBeforeWriting) {
  struct Row {
    const char* name;
    char type;
    std::uint16_t stadr, flength;
    std::size_t data;  // bytes present behind the header
  };
  const Row rows[] = {
      {"code one byte short", 'C', 1, 300, 299},
      {"code with no data at all", 'C', 1, 65535, 0},
      {"BASIC program+vars one byte short", 'B', 300, 200, 299},
  };
  const Bytes before = tape_test::pattern(40);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    restore(tape, before);
    tape_test::write_all(source, tape_test::hobeta("short", row.type, row.stadr, row.flength,
                                                   tape_test::pattern(row.data)));
    const AddEnd end = add(files::posix_sys());
    EXPECT_EQ(end.kind, AddEnd::Kind::Menu);
    EXPECT_EQ(io.lines, std::vector<std::string>{source + " is shorter than its header says" +
                                                 std::string(28, ' ')});
    EXPECT_TRUE(io.questions.empty());
    EXPECT_EQ(tape_test::read_all(tape), before);
  }
}

TEST_F(Faults, SourceShorterThanItsHeaderIsReadError100) {
  const Bytes before = tape_test::pattern(40);
  for (const std::size_t size : {0u, 1u, 16u}) {
    SCOPED_TRACE(size);
    restore(tape, before);
    const Bytes header = tape_test::beta_header("h", 'C', 0, 0, 0);
    tape_test::write_all(source,
                         Bytes(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(size)));
    const AddEnd end = add(files::posix_sys());
    ASSERT_EQ(end.kind, AddEnd::Kind::Failed);
    EXPECT_EQ(end.error.code, ErrorCode::ReadPastEnd);
    EXPECT_EQ(end.error.place, "read " + source);
    EXPECT_EQ(files::format_report(end.error), "Runtime error 100 at read " + source + ".");
    EXPECT_EQ(tape_test::read_all(tape), before);
  }
}

TEST_F(Faults, FifoAndDeviceSourcesDoNotHang) {
  // A FIFO with no writer: opening must not wait, and it gives no bytes.
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  io.picked = {0, fifo};
  AddEnd end = menu::ADDTOTAPE(files::posix_sys(), io, tape);
  ASSERT_EQ(end.kind, AddEnd::Kind::Failed);
  EXPECT_EQ(end.error.code, ErrorCode::ReadPastEnd);
  EXPECT_EQ(end.error.place, "read " + fifo);

  // A FIFO whose writer stays open after a whole file: read what is there.
  const int keep = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // O_RDWR: never waits for a reader
  ASSERT_GE(keep, 0);
  const Bytes file = tape_test::hobeta("piped", 'C', 1, 3, {1, 2, 3});
  ASSERT_EQ(::write(keep, file.data(), file.size()), static_cast<ssize_t>(file.size()));
  io.lines.clear();
  end = menu::ADDTOTAPE(files::posix_sys(), io, tape);
  ::close(keep);
  EXPECT_EQ(end.kind, AddEnd::Kind::Menu) << files::format_report(end.error);
  EXPECT_EQ(io.lines, std::vector<std::string>{std::string(menu::kOkLine)});

  // An endless device: its zero header fails the checksum.
  io.picked = {0, "/dev/zero"};
  io.lines.clear();
  end = menu::ADDTOTAPE(files::posix_sys(), io, tape);
  EXPECT_EQ(end.kind, AddEnd::Kind::Menu);
  EXPECT_EQ(io.lines, std::vector<std::string>{"/dev/zero" + std::string(menu::kNotTrDosSuffix)});
  EXPECT_EQ(tape_test::read_all(tape).size(), 28u);
}

TEST_F(Faults, NamesThatCannotBeUsed) {
  tape_test::write_all(source, tape_test::hobeta("x", 'C', 1, 3, {1, 2, 3}));
  struct Row {
    const char* name;
    std::string tape, source;
    ErrorCode code;
    std::string place;
  };
  const std::string missing_dir = dir.file("nowhere");
  const Row rows[] = {
      {"missing source", tape, dir.file("absent.$c"), ErrorCode::FileNotFound,
       "open " + dir.file("absent.$c")},
      {"source in a missing folder", tape, missing_dir + "/a.$c", ErrorCode::PathNotFound,
       "open " + missing_dir + "/a.$c"},
      {"source under a file", tape, source + "/a.$c", ErrorCode::PathNotFound,
       "open " + source + "/a.$c"},
      {"source is a folder", tape, dir.path(), ErrorCode::AccessDenied, "read " + dir.path()},
      {"tape in a missing folder", missing_dir + "/t.spc", source, ErrorCode::PathNotFound,
       "open " + missing_dir + "/t.spc"},
      {"tape is a folder", dir.path(), source, ErrorCode::AccessDenied, "open " + dir.path()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    io.picked = {0, row.source};
    const AddEnd end = menu::ADDTOTAPE(files::posix_sys(), io, row.tape);
    ASSERT_EQ(end.kind, AddEnd::Kind::Failed);
    EXPECT_EQ(end.error.code, row.code);
    EXPECT_EQ(end.error.place, row.place);
  }
  EXPECT_FALSE(tape_test::exists(missing_dir));
}

}  // namespace
