// The power-cut model under the crash tests (tests/support/crash_sys.h): a
// fault here would let the crash tests pass without looking, so the states
// it builds for a few hand-made runs are spelled out in full.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "support/crash_sys.h"
#include "support/tape_test_support.h"

namespace {

using Files = std::map<std::string, std::string>;

Files as_text(const crash::FolderState& state) {
  Files out;
  for (const auto& [name, f] : state) out[name] = std::string(f.bytes.begin(), f.bytes.end());
  return out;
}

std::set<Files> states_after(const crash::Recording& rec, std::size_t after) {
  std::set<Files> out;
  for (const crash::CrashState& s : crash::crash_states(rec, after).states) {
    out.insert(as_text(s.files));
  }
  return out;
}

std::string text(std::size_t n, char c) {
  return std::string(n, c);
}

class CrashModel : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.file("w");
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
  }
  std::string path(const char* name) const { return folder_ + "/" + name; }
  void write(files::Sys& sys, int fd, const std::string& bytes) {
    ASSERT_EQ(sys.write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void sync_folder(files::Sys& sys) {
    const int fd = sys.open(folder_.c_str(), O_RDONLY | O_DIRECTORY, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sys.fsync(fd), 0);
    EXPECT_EQ(sys.close(fd), 0);
  }

  tape_test::TempDir dir_;
  std::string folder_;
};

// A write since the file's last flush: lost, kept, torn at the page boundary
// it crosses (the rest lost, or the rest zeros), or kept as zeros.
TEST_F(CrashModel, AnUnflushedWriteIsLostKeptTornOrZeros) {
  const std::string a = text(5000, 'A');
  tape_test::write_all(path("a"), tape_test::Bytes(a.begin(), a.end()));
  crash::RecordingSys sys(folder_, files::posix_sys());
  const int fd = sys.open(path("a").c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(sys.lseek(fd, 4000, SEEK_SET), 4000);
  write(sys, fd, text(200, 'B'));
  const crash::Recording& rec = sys.recording();
  ASSERT_EQ(rec.ops.size(), 1u);
  EXPECT_EQ(rec.ops[0].offset, 4000);

  EXPECT_EQ(states_after(rec, 0), (std::set<Files>{{{"a", a}}}));
  EXPECT_EQ(states_after(rec, 1),
            (std::set<Files>{
                {{"a", a}},
                {{"a", text(4000, 'A') + text(200, 'B') + text(800, 'A')}},
                {{"a", text(4000, 'A') + text(96, 'B') + text(904, 'A')}},
                {{"a", text(4000, 'A') + text(96, 'B') + text(104, '\0') + text(800, 'A')}},
                {{"a", text(4000, 'A') + text(200, '\0') + text(800, 'A')}},
            }));

  // Past the cap, every plain prefix is still there.
  const crash::CrashStates few = crash::crash_states(rec, 1, 3);
  EXPECT_TRUE(few.sampled);
  std::set<Files> sampled;
  for (const crash::CrashState& s : few.states) sampled.insert(as_text(s.files));
  EXPECT_TRUE(sampled.count({{"a", a}}));
  EXPECT_TRUE(sampled.count({{"a", text(4000, 'A') + text(200, 'B') + text(800, 'A')}}));
  EXPECT_FALSE(crash::crash_states(rec, 1).sampled);

  // Flushed, the write is all there is; a truncate behind it is lost or kept.
  ASSERT_EQ(sys.fsync(fd), 0);
  ASSERT_EQ(sys.ftruncate(fd, 10), 0);
  EXPECT_EQ(sys.close(fd), 0);
  const std::string written = text(4000, 'A') + text(200, 'B') + text(800, 'A');
  EXPECT_EQ(states_after(rec, 2), (std::set<Files>{{{"a", written}}}));
  EXPECT_EQ(states_after(rec, 3), (std::set<Files>{{{"a", written}}, {{"a", text(10, 'A')}}}));
}

// Writes since the last flush are lost in order: a later one is never kept
// without the one before, and only the last kept one is torn.
TEST_F(CrashModel, WritesAreLostInOrder) {
  tape_test::write_all(path("a"), {});
  crash::RecordingSys sys(folder_, files::posix_sys());
  const int fd = sys.open(path("a").c_str(), O_WRONLY, 0);
  ASSERT_GE(fd, 0);
  write(sys, fd, "xy");
  write(sys, fd, "z");
  EXPECT_EQ(sys.close(fd), 0);
  EXPECT_EQ(states_after(sys.recording(), 2), (std::set<Files>{{{"a", ""}},
                                                               {{"a", "xy"}},
                                                               {{"a", "xyz"}},
                                                               {{"a", std::string("\0\0", 2)}},
                                                               {{"a", std::string("xy\0", 3)}}}));
}

// Folder entries added or removed since the folder's last flush are lost in
// order; a file whose entry is lost is absent, a removed one comes back.
TEST_F(CrashModel, FolderEntriesComeAndGoUntilTheFolderIsFlushed) {
  tape_test::write_all(path("a"), {'A'});
  crash::RecordingSys sys(folder_, files::posix_sys());
  const int fd = sys.open(path("j").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  write(sys, fd, "xyz");
  ASSERT_EQ(sys.fsync(fd), 0);
  EXPECT_EQ(sys.close(fd), 0);
  ASSERT_EQ(sys.unlink(path("a").c_str()), 0);
  const crash::Recording& rec = sys.recording();
  EXPECT_EQ(states_after(rec, rec.ops.size()),
            (std::set<Files>{{{"a", "A"}}, {{"a", "A"}, {"j", "xyz"}}, {{"j", "xyz"}}}));

  sync_folder(sys);
  EXPECT_EQ(states_after(rec, rec.ops.size()), (std::set<Files>{{{"j", "xyz"}}}));

  // A file whose entry is on disk but whose bytes are not.
  const int k = sys.open(path("k").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(k, 0);
  write(sys, k, "hi");
  EXPECT_EQ(sys.close(k), 0);
  sync_folder(sys);
  EXPECT_EQ(states_after(rec, rec.ops.size()),
            (std::set<Files>{{{"j", "xyz"}, {"k", ""}},
                             {{"j", "xyz"}, {"k", "hi"}},
                             {{"j", "xyz"}, {"k", std::string(2, '\0')}}}));
  EXPECT_EQ(crash::as_written(rec, rec.ops.size()).at("k").bytes, (tape_test::Bytes{'h', 'i'}));
}

// A state put into the folder gives every file its recorded inode back, also
// one that was gone from the folder in between, and nothing else is left.
TEST_F(CrashModel, StagedFilesKeepTheirInodes) {
  tape_test::write_all(path("a"), {'A'});
  crash::RecordingSys sys(folder_, files::posix_sys());
  const int fd = sys.open(path("b").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  write(sys, fd, "B");
  EXPECT_EQ(sys.close(fd), 0);
  const crash::Recording& rec = sys.recording();
  auto inode_of = [&](const char* name) {
    struct stat st {};
    EXPECT_EQ(::stat(path(name).c_str(), &st), 0);
    return st.st_ino;
  };
  const std::string keep = dir_.file("keep");
  ASSERT_EQ(::mkdir(keep.c_str(), 0700), 0);
  crash::Stage stage(rec, keep);
  const crash::FolderState written = crash::as_written(rec, rec.ops.size());

  crash::FolderState only_b = written;
  only_b.erase("a");
  stage.put(only_b);
  EXPECT_EQ(crash::entries(folder_), (std::vector<std::string>{"b"}));
  tape_test::write_all(path("stray"), {'s'});
  stage.put(written);
  EXPECT_EQ(as_text(crash::snapshot(folder_)), (Files{{"a", "A"}, {"b", "B"}}));
  EXPECT_EQ(inode_of("a"), rec.inodes[static_cast<std::size_t>(written.at("a").inode)].host);
  EXPECT_EQ(inode_of("b"), rec.inodes[static_cast<std::size_t>(written.at("b").inode)].host);
}

}  // namespace
