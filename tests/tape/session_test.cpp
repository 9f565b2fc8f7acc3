// How a held tape ends: commit keeps what the session appended, rollback and
// the destructor keep none of it, and a tape the session made goes with it
// unless the holder keeps it.
#include "tape/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "files/file.h"
#include "support/tape_test_support.h"
#include "tape/formats.h"

namespace {

using tape_test::Bytes;

// A 3-byte code file as an entry: 24 + 3 + 1 bytes on an SPC tape.
tape::Entry code_entry(const Bytes& data) {
  tape::Entry e;
  e.record.M1 = {0x11, 0x00, 0x00};
  e.record.BG.FTYPE = 3;
  e.record.BG.FNAME = {'c', 'o', 'd', 'e', ' ', ' ', ' ', ' ', ' ', ' '};
  e.record.BG.FLENGTH.set(static_cast<std::uint16_t>(data.size()));
  e.record.BG.STADR.set(32768);
  e.record.BG.PLENGTH.set(static_cast<std::uint16_t>(data.size()));
  e.record.CB = tape::header_checksum(e.record);
  e.record.FL.set(static_cast<std::uint16_t>(data.size()));
  e.record.M2 = 0xFF;
  e.data = data;
  return e;
}

enum class Ending { Commit, Rollback, Destructor };

TEST(SessionEnding, WhatIsLeftOfTheTape) {
  const Bytes data = {1, 2, 3};
  const Bytes earlier = tape_test::pattern(100);
  struct Row {
    const char* name;
    std::optional<Bytes> before;  // nullopt: no tape yet
    bool keep_made;
    bool append;
    Ending ending;
    std::optional<std::size_t> after;  // the tape's length; nullopt: no tape
  };
  const Row rows[] = {
      {"made, appended, committed", std::nullopt, false, true, Ending::Commit, 28},
      {"made, appended, rolled back", std::nullopt, false, true, Ending::Rollback, std::nullopt},
      {"made, nothing appended, rolled back", std::nullopt, false, false, Ending::Rollback,
       std::nullopt},
      {"made, appended, never ended", std::nullopt, false, true, Ending::Destructor, std::nullopt},
      {"made and kept, appended, rolled back", std::nullopt, true, true, Ending::Rollback, 0},
      {"made and kept, never ended", std::nullopt, true, true, Ending::Destructor, 0},
      {"there before, appended, committed", earlier, false, true, Ending::Commit, 128},
      {"there before, appended, rolled back", earlier, false, true, Ending::Rollback, 100},
      {"there before, appended, never ended", earlier, false, true, Ending::Destructor, 100},
      {"empty before, rolled back", Bytes{}, false, true, Ending::Rollback, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tape_test::TempDir dir;
    const std::string tape = dir.file("t.spc");
    if (row.before) tape_test::write_all(tape, *row.before);
    {
      auto session = tape_test::hold(tape);
      ASSERT_TRUE(session);
      EXPECT_EQ(session->tape().made, !row.before);
      if (row.keep_made) session->keep_made_tape();
      if (row.append) {
        tape::FixedAutostart keep(true);
        ASSERT_EQ(session->append(code_entry(data), keep).kind, tape::Appended::Kind::Added);
      }
      if (row.ending == Ending::Commit) {
        EXPECT_TRUE(session->commit().ok());
      } else if (row.ending == Ending::Rollback) {
        EXPECT_TRUE(session->rollback().ok());
      }
      // A second ending finds the session over and changes nothing.
      if (row.ending != Ending::Destructor) {
        EXPECT_TRUE(session->rollback().ok());
      }
    }
    EXPECT_EQ(tape_test::exists(tape), row.after.has_value());
    if (row.after) {
      const Bytes now = tape_test::read_all(tape);
      EXPECT_EQ(now.size(), *row.after);
      if (row.before) {
        EXPECT_TRUE(std::equal(row.before->begin(), row.before->end(), now.begin()));
      }
    }
    EXPECT_FALSE(tape_test::exists(tape + "-journal"));
  }
}

// A commit whose flush of the tape fails rolls the session back: a tape the
// session made goes as a rollback takes it, and stays, emptied, when kept.
TEST(SessionEnding, AFailedCommitRollsBack) {
  const Bytes data = {1, 2, 3};
  for (const bool keep_made : {false, true}) {
    SCOPED_TRACE(keep_made ? "kept" : "not kept");
    tape_test::TempDir dir;
    const std::string tape = dir.file("t.spc");
    const auto commit_with = [&](files::Sys& sys) {
      auto opened = tape::open_tape(sys, tape);
      EXPECT_TRUE(opened.ok() && opened->kind == tape::Opened::Kind::Held);
      if (!opened.ok() || !opened->session) return files::Status(files::Ok{});
      if (keep_made) opened->session->keep_made_tape();
      tape::FixedAutostart keep(true);
      EXPECT_EQ(opened->session->append(code_entry(data), keep).kind, tape::Appended::Kind::Added);
      return opened->session->commit();
    };
    tape_test::FailingSys counting;
    ASSERT_TRUE(commit_with(counting).ok());
    std::remove(tape.c_str());
    // The tape's own flush: the first after the entry's write.
    const auto wrote = std::find(counting.log.rbegin(), counting.log.rend(), "write");
    const auto at = std::find(wrote.base(), counting.log.end(), "fsync");
    ASSERT_NE(at, counting.log.end());
    tape_test::FailingSys failing(static_cast<int>(at - counting.log.begin()) + 1, EIO);
    const files::Status committed = commit_with(failing);
    ASSERT_FALSE(committed.ok());
    EXPECT_EQ(committed.error().place, "flush " + tape);
    EXPECT_EQ(tape_test::exists(tape), keep_made);
    if (keep_made) {
      EXPECT_EQ(tape_test::read_all(tape).size(), 0u);
    }
    EXPECT_FALSE(tape_test::exists(tape + "-journal"));
  }
}

}  // namespace
