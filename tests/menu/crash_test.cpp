// A power cut at any moment of a session leaves the tape as it was before the
// session or as the session made it, never anything in between.
//
// Each session (a menu add with its autostart answer, a three-file
// command-line run, a clear, and the recovery of an interrupted run), in each
// layout, is run once through crash::RecordingSys. Then, for a crash after
// each change it made, every state the disk may be in after a power cut
// (tests/support/crash_sys.h) is written into the tape's folder, the tape is
// opened again by the real code, and checked: it must be exactly the tape
// before the session (a tape that did not exist may come back absent or
// empty) or exactly the one the session made, and nothing but the tape may be
// left in the folder. Once the session has said it is done ("added" on the
// command line, "O.K." on row 9, a clear returning), only the tape it made
// will do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "cli/add.h"
#include "files/file.h"
#include "menu/add.h"
#include "support/crash_sys.h"
#include "support/fake_io.h"
#include "support/tape_test_support.h"
#include "tape/session.h"

namespace {

using tape_test::Bytes;
using tape_test::with_autostart;

// ---------------------------------------------------------------------------
// The code under test is called from here only: when the session's interface
// changes, these adapters are what change.

// Menu key 1: the picker gives io.picked, the autostart question io.keys.
// True when the command went back to the menu.
bool run_menu_add(files::Sys& sys, menu::AddIo& io, const std::string& tape) {
  return menu::ADDTOTAPE(sys, io, tape).kind == menu::AddEnd::Kind::Menu;
}

// zxreel add -t TAPE FILE...: the exit status.
int run_cli_add(files::Sys& sys, const std::string& tape, const std::vector<std::string>& paths,
                std::ostream& out, std::ostream& err) {
  return cli::add(sys, tape, paths, cli::AddOptions{}, out, err);
}

// Menu key 2 (and zxreel clear). Empty when it worked, otherwise what went
// wrong.
std::string run_clear(files::Sys& sys, const std::string& tape) {
  auto cleared = menu::CLEARTAPE(sys, tape);
  if (!cleared) return files::format_report(cleared.error());
  return cleared->refusal;
}

// What every add or clear does first: hold the tape for writing (and so deal
// with whatever an earlier session left), then let go of it. Empty when the
// tape may be added to; otherwise what was said instead.
std::string reopen(files::Sys& sys, const std::string& tape) {
  auto opened = tape::open_tape(sys, tape);
  if (!opened) return files::format_report(opened.error());
  std::string said = menu::held_not_line(opened->kind, tape, opened->journal, opened->why);
  if (opened->session) {
    if (opened->session->foreign()) said = tape + " is not a tape of its layout";
    if (auto closed = opened->session->commit(); !closed && said.empty()) {
      said = files::format_report(closed.error());
    }
  }
  const auto end = said.find_last_not_of(' ');
  return said.substr(0, end == std::string::npos ? 0 : end + 1);
}

// Besides the tape, the names a finished session or a reopen may leave in
// the tape's folder.
const std::set<std::string> kMayStay = {};

// ---------------------------------------------------------------------------

enum class Scenario { MenuAdd, CliAdd, Clear, Recovery };

struct LayoutCase {
  const char* name;
  const char* tape;
  int entries_before;  // 0: the tape does not exist before the session
};

const LayoutCase kLayouts[] = {
    {"spc", "tape_zx.spc", 2},
    {"tap", "t.tap", 1},
    {"tzx", "t.tzx", 2},
    {"new_tzx", "t.tzx", 0},
};

const char* const kScenarioNames[] = {"MenuAdd", "CliAdd", "Clear", "Recovery"};

void PrintTo(Scenario s, std::ostream* os) {
  *os << kScenarioNames[static_cast<int>(s)];
}
void PrintTo(const LayoutCase& l, std::ostream* os) {
  *os << l.name;
}

constexpr std::uint16_t kMenuLine = 10;  // the autostart line of the menu's BASIC file
constexpr std::uint16_t kCliLine = 1;    // and of the command line's

// A BASIC file of `size` bytes of program and variables with an autostart line.
Bytes basic(std::string_view name, std::uint16_t size, std::uint16_t line, std::uint8_t seed) {
  return tape_test::hobeta(name, 'B', size, static_cast<std::uint16_t>(size - 100),
                           with_autostart(tape_test::pattern(size, seed), line));
}

// A screen whose upper two thirds are blank: its first 4096 bytes are zero,
// so a write torn inside them leaves data that XORs to zero ahead of a
// checksum byte read back as zero.
Bytes blank_topped_screen() {
  Bytes data(4096, 0);
  const Bytes rest = tape_test::pattern(6912 - 4096, 7);
  data.insert(data.end(), rest.begin(), rest.end());
  return tape_test::hobeta("scr", 'C', 16384, 6912, data);
}

// Counts the changes made through a RecordingSys when the session first says
// something is done.
struct Reported {
  const crash::RecordingSys* sys = nullptr;
  std::optional<std::size_t> at;
  void mark() {
    if (!at) at = sys->changes();
  }
};

// Standard output of the command line: its first "added" line is a report.
class ReportingBuf final : public std::streambuf {
 public:
  explicit ReportingBuf(Reported& reported) : reported_(reported) {}

 protected:
  int_type overflow(int_type c) override {
    reported_.mark();
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    reported_.mark();
    return n;
  }

 private:
  Reported& reported_;
};

// The menu's screen: its row-9 line is a report.
class ReportingIo final : public tape_test::FakeIo {
 public:
  explicit ReportingIo(Reported& reported) : reported_(reported) {}
  void result_line(std::string_view text, bool end_line) override {
    reported_.mark();
    FakeIo::result_line(text, end_line);
  }

 private:
  Reported& reported_;
};

// One session as it ran, and the two tapes that may come back from it.
struct Recorded {
  crash::Recording rec;
  std::optional<Bytes> before;  // nullopt: no tape before the session
  Bytes after;
  // The changes made when the session first said it was done; from then on
  // only `after` will do.
  std::size_t reported_at = std::numeric_limits<std::size_t>::max();
  // A recovery: the tape as the reopen left it when nothing cut it short. A
  // recovery cut short and then reopened must leave the same (an absent tape
  // counts as empty).
  std::optional<Bytes> settled;
};

class CrashTest : public ::testing::TestWithParam<std::tuple<Scenario, LayoutCase>> {
 protected:
  void SetUp() override {
    layout_ = std::get<1>(GetParam());
    folder_ = dir_.file("w");
    sources_ = dir_.file("src");
    tape_ = folder_ + "/" + layout_.tape;
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(sources_.c_str(), 0700), 0);
    keep_ = dir_.file("keep");
    ASSERT_EQ(::mkdir(keep_.c_str(), 0700), 0);
    std::vector<std::string> old = {
        source("old1.$C", tape_test::hobeta("old1", 'C', 32768, 3000, tape_test::pattern(3000, 3))),
        source("old2.$C",
               tape_test::hobeta("old2", 'C', 40000, 1200, tape_test::pattern(1200, 4)))};
    old.resize(static_cast<std::size_t>(layout_.entries_before));
    if (!old.empty()) {
      std::ostringstream out, err;
      ASSERT_EQ(run_cli_add(files::posix_sys(), tape_, old, out, err), 0) << err.str();
    }
    ASSERT_EQ(crash::entries(folder_),
              old.empty() ? std::vector<std::string>{} : std::vector<std::string>{layout_.tape});
  }

  std::string source(const std::string& name, const Bytes& bytes) {
    const std::string path = sources_ + "/" + name;
    tape_test::write_all(path, bytes);
    return path;
  }

  std::optional<Bytes> tape_now() const {
    if (!tape_test::exists(tape_)) return std::nullopt;
    return tape_test::read_all(tape_);
  }

  // The session finished and left the folder as it should.
  void finished(crash::RecordingSys& sys, Recorded& r) {
    r.rec = sys.recording();
    EXPECT_EQ(r.rec.outside, std::vector<std::string>{}) << "changes outside the tape's folder";
    r.after = tape_now().value_or(Bytes{});
    std::vector<std::string> left = crash::entries(folder_);
    std::erase_if(left,
                  [&](const std::string& n) { return n == layout_.tape || kMayStay.count(n); });
    EXPECT_EQ(left, std::vector<std::string>{}) << "left behind by the finished session";
  }

  // The tape's header blocks as libspectrum reads them.
  std::vector<tape_test::HeaderFields> headers(const Bytes& image) const {
    std::vector<tape_test::HeaderFields> out;
    const auto blocks = tape_test::read_tape(image, layout_.tape);
    for (std::size_t i = 0; i < blocks.size(); i += 2)
      out.push_back(tape_test::header_fields(blocks[i]));
    EXPECT_EQ(blocks.size() % 2, 0u);
    return out;
  }

  Recorded record_menu_add() {
    const std::string game = source("game.$B", basic("game", 6000, kMenuLine, 5));
    Recorded r;
    r.before = tape_now();
    Reported reported;
    crash::RecordingSys sys(folder_, files::posix_sys());
    reported.sys = &sys;
    ReportingIo io(reported);
    io.picked = {0, game};
    io.keys = {U'n'};  // keeps the line: the header is rewritten in place
    EXPECT_TRUE(run_menu_add(sys, io, tape_));
    finished(sys, r);
    r.reported_at = reported.at.value_or(r.rec.ops.size());
    EXPECT_EQ(io.questions.size(), 1u);
    EXPECT_EQ(io.lines, std::vector<std::string>{std::string(menu::kOkLine)});
    const auto h = headers(r.after);
    EXPECT_EQ(h.size(), static_cast<std::size_t>(layout_.entries_before) + 1);
    if (!h.empty()) {
      EXPECT_EQ(h.back().param1, kMenuLine);
    }
    return r;
  }

  Recorded record_cli_add() {
    const std::vector<std::string> paths = {
        source("scr.$C", blank_topped_screen()),
        source("tiny.$C", tape_test::hobeta("tiny", 'C', 30000, 300, tape_test::pattern(300, 6))),
        source("boot.$B", basic("boot", 2500, kCliLine, 8)),
    };
    Recorded r;
    r.before = tape_now();
    Reported reported;
    crash::RecordingSys sys(folder_, files::posix_sys());
    reported.sys = &sys;
    ReportingBuf buf(reported);
    std::ostream out(&buf);
    std::ostringstream err;
    EXPECT_EQ(run_cli_add(sys, tape_, paths, out, err), 0) << err.str();
    finished(sys, r);
    r.reported_at = reported.at.value_or(r.rec.ops.size());
    EXPECT_EQ(err.str(), "");
    const auto h = headers(r.after);
    EXPECT_EQ(h.size(), static_cast<std::size_t>(layout_.entries_before) + 3);
    if (!h.empty()) {
      EXPECT_EQ(h.back().param1, kCliLine);
    }
    return r;
  }

  Recorded record_clear() {
    Recorded r;
    r.before = tape_now();
    crash::RecordingSys sys(folder_, files::posix_sys());
    EXPECT_EQ(run_clear(sys, tape_), "");
    finished(sys, r);
    r.reported_at = r.rec.ops.size();
    EXPECT_EQ(r.after, Bytes{});
    return r;
  }

  // The recovery of an interrupted add: every crash state of the command-line
  // run that leaves something beside the tape (its journal) is a start; the
  // reopen that finds it is recorded and crashed at every change in turn.
  // Before and after are the interrupted run's (a start from after the run
  // said it was done must come back as after), and a recovery cut short must
  // end where the one that was not ends.
  void replay_every_recovery() {
    const Recorded run = record_cli_add();
    shown_ = run.rec.ops;
    shown_label_ = "the changes of the run that was cut off";
    crash::Stage stage(run.rec, keep_);
    std::unordered_set<std::uint64_t> seen;
    for (std::size_t k = 0; k <= run.rec.ops.size(); ++k) {
      const bool done = k >= run.reported_at;
      for (const crash::CrashState& s : crash::crash_states(run.rec, k).states) {
        if (s.files.size() <= s.files.count(layout_.tape)) continue;  // nothing to recover from
        if (!seen.insert(crash::fingerprint(s.files) ^ (done ? 0x5bd1e995u : 0u)).second) continue;
        stage.put(s.files);
        crash::RecordingSys sys(folder_, files::posix_sys());
        (void)reopen(sys, tape_);
        Recorded recovery;
        recovery.rec = sys.recording();
        recovery.settled = tape_now().value_or(Bytes{});
        EXPECT_EQ(recovery.rec.outside, std::vector<std::string>{}) << "changes outside the folder";
        recovery.before = run.before;
        recovery.after = run.after;
        if (done) recovery.reported_at = 0;
        ++tally_.starts;
        replay_every_crash(recovery, "from the run cut off " + where(run.rec, k, done) + ", " +
                                         (s.lost.empty() ? "everything on disk" : s.lost) + ": ");
      }
    }
    EXPECT_GT(tally_.starts, 0u) << "the run never leaves its journal behind";
  }

  static std::string where(const crash::Recording& rec, std::size_t k, bool done) {
    return (k == 0 ? std::string("at the start") : "after " + crash::describe(rec.ops[k - 1])) +
           (done ? " (reported done)" : "");
  }

  // What is wrong with the folder after a reopen; empty when nothing is.
  std::string judge(const Recorded& r, bool done, const std::string& said,
                    std::string& detail) const {
    std::string verdict;
    const std::optional<Bytes> tape = tape_now();
    const bool is_after = tape && *tape == r.after;
    const bool is_before = r.before ? tape && *tape == *r.before : !tape || tape->empty();
    const Bytes none;
    const Bytes& before = r.before ? *r.before : none;
    if (is_after) {
      // What the session made: right wherever the crash came.
    } else if (is_before) {
      if (done) verdict = "the session had said it was done, but the tape came back as before";
    } else if (!tape) {
      verdict = "the tape is gone";
    } else {
      const Bytes& t = *tape;
      const bool on_old =
          t.size() >= before.size() && std::equal(before.begin(), before.end(), t.begin());
      const bool cut_short =
          t.size() < r.after.size() && std::equal(t.begin(), t.end(), r.after.begin());
      if (!on_old) {
        verdict = "the tape as it was before the session is changed";
      } else if (cut_short) {
        verdict = "in between: a part of the session's bytes kept";
      } else if (t.size() == r.after.size()) {
        verdict = "in between: the session's bytes kept, some of them not as it wrote them last";
      } else {
        verdict = "in between: other bytes kept behind the tape as it was";
      }
      std::size_t diff = 0;
      while (diff < t.size() && diff < r.after.size() && t[diff] == r.after[diff]) ++diff;
      detail = "tape " + std::to_string(t.size()) + " bytes, before " +
               std::to_string(before.size()) + ", after " + std::to_string(r.after.size()) +
               ", first byte unlike the after at " + std::to_string(diff);
    }
    if (r.settled && tape.value_or(Bytes{}) != *r.settled) {
      verdict +=
          std::string(verdict.empty() ? "" : "; ") + "unlike the recovery that was not cut short";
    }
    std::string left;
    for (const std::string& n : crash::entries(folder_)) {
      if (n != layout_.tape && !kMayStay.count(n)) left += (left.empty() ? "" : ", ") + n;
    }
    std::string out = verdict;
    auto also = [&](const std::string& what) { out += (out.empty() ? "" : "; ") + what; };
    if (!said.empty()) also("the reopen said \"" + said + "\"");
    if (!left.empty()) also("left in the folder: " + left);
    return out;
  }

  // Every crash state of `r`, written into the folder and reopened; what was
  // wrong goes to tally_.
  void replay_every_crash(const Recorded& r, const std::string& start = "") {
    crash::Stage stage(r.rec, keep_);
    std::unordered_set<std::uint64_t> seen;
    const std::size_t changes = r.rec.ops.size();
    tally_.changes += changes;
    tally_.points += changes + 1;
    for (std::size_t k = 0; k <= changes; ++k) {
      const bool done = k >= r.reported_at;
      crash::CrashStates found = crash::crash_states(r.rec, k);
      tally_.sampled = tally_.sampled || found.sampled;
      tally_.built += found.states.size();
      for (const crash::CrashState& s : found.states) {
        if (!seen.insert(crash::fingerprint(s.files) ^ (done ? 0x5bd1e995u : 0u)).second) continue;
        ++tally_.states;
        stage.put(s.files);
        const std::string said = reopen(crash::no_sync_sys(), tape_);
        std::string detail;
        const std::string wrong = judge(r, done, said, detail);
        if (wrong.empty()) continue;
        ++tally_.failed;
        Tally::Failure& f = tally_.failures[wrong];
        if (f.count++ > 0) continue;
        f.example = start + where(r.rec, k, done) + ", " +
                    (s.lost.empty() ? std::string("everything reached the disk") : s.lost) +
                    (detail.empty() ? "" : " [" + detail + "]");
      }
    }
  }

  // One line of counts, and one failure for each way the tape came back wrong.
  void report() {
    const Tally& t = tally_;
    std::cout << "[ crash    ] ";
    if (t.starts > 0) std::cout << t.starts << " interrupted states recovered from, ";
    std::cout << t.changes << " changes, " << t.points << " crash points, " << t.built
              << " crash states built, " << t.states << " distinct"
              << (t.sampled ? " (sampled)" : "") << ", " << t.failed << " wrong\n";
    RecordProperty("crash_states", static_cast<int>(t.states));
    RecordProperty("wrong_states", static_cast<int>(t.failed));
    if (!t.failures.empty()) {
      std::cout << "[ crash    ] " << shown_label_ << ":\n";
      for (const crash::DiskOp& op : shown_) {
        std::cout << "               " << crash::describe(op) << "\n";
      }
    }
    for (const auto& [wrong, f] : t.failures) {
      ADD_FAILURE() << wrong << ": " << f.count << " of " << t.states << " crash states, e.g. "
                    << f.example;
    }
  }

  struct Tally {
    struct Failure {
      std::size_t count = 0;
      std::string example;
    };
    std::size_t starts = 0, changes = 0, points = 0, built = 0, states = 0, failed = 0;
    bool sampled = false;
    std::map<std::string, Failure> failures;  // by what was wrong
  };

  tape_test::TempDir dir_;
  LayoutCase layout_{};
  std::string folder_, sources_, tape_, keep_;
  Tally tally_;
  std::vector<crash::DiskOp> shown_;  // the changes listed with the failures
  std::string shown_label_ = "the session's changes";
};

TEST_P(CrashTest, EveryPowerCutLeavesTheTapeAsBeforeOrAsAfter) {
  Recorded r;
  switch (std::get<0>(GetParam())) {
    case Scenario::MenuAdd:
      r = record_menu_add();
      break;
    case Scenario::CliAdd:
      r = record_cli_add();
      break;
    case Scenario::Clear:
      r = record_clear();
      break;
    case Scenario::Recovery:
      replay_every_recovery();
      report();
      return;
  }
  shown_ = r.rec.ops;
  replay_every_crash(r);
  report();
}

std::string case_name(const ::testing::TestParamInfo<CrashTest::ParamType>& info) {
  return std::string(kScenarioNames[static_cast<int>(std::get<0>(info.param))]) + "_" +
         std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Sessions, CrashTest,
                         ::testing::Combine(::testing::Values(Scenario::MenuAdd, Scenario::CliAdd,
                                                              Scenario::Clear, Scenario::Recovery),
                                            ::testing::ValuesIn(kLayouts)),
                         case_name);

}  // namespace
