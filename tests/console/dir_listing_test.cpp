#include "console/dir_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "files/file.h"
#include "support/pass_sys.h"
#include "temp_tree.h"

namespace console {

void PrintTo(const DirEntry& e, std::ostream* os) {
  *os << '"' << e.name << (e.is_dir ? "/\"" : "\"");
}

namespace {

namespace fs = std::filesystem;

using TempDir = testing::TempTree;

DirEntry D(const char* name) {
  return {name, true};
}
DirEntry F(const char* name) {
  return {name, false};
}

TEST(DirListing, FoldersFirstThenFilesEachInByteOrder) {
  TempDir t;
  t.dir("sub");
  t.dir(".hdir");
  t.dir("Music");
  for (const char* name : {"b", "a", ".hidden", "Zed", "\xC3\xA9t\xC3\xA9", "GAME.$C"})
    t.file(name);
  fs::create_directory_symlink("sub", t.path() / "linkdir");
  fs::create_symlink("a", t.path() / "linkfile");
  fs::create_symlink("nowhere", t.path() / "dangling");
  fs::create_symlink("loop", t.path() / "loop");
  ASSERT_EQ(mkfifo((t.path() / "fifo").c_str(), 0600), 0);

  DirListing listing = list_directory(files::posix_sys(), t.str());

  EXPECT_EQ(listing.error, 0);
  const std::vector<DirEntry> expected = {
      D(".."),                 // the parent, as the other folders sort it ('.' < 'M')
      D(".hdir"),              // hidden folders are listed
      D("Music"),              // case kept; upper case sorts before lower case
      D("linkdir"),            // a link to a folder is a folder
      D("sub"),                //
      F(".hidden"),            // hidden files are listed
      F("GAME.$C"),            // spelled as the file system spells it
      F("Zed"),                //
      F("a"),                  //
      F("b"),                  //
      F("dangling"),           // a link to nothing is a file
      F("fifo"),               // so is every other kind of entry
      F("linkfile"),           // and a link to a file
      F("loop"),               // and a link that cannot be followed
      F("\xC3\xA9t\xC3\xA9"),  // bytes above 0x7F sort last
  };
  EXPECT_EQ(listing.entries, expected);
  EXPECT_EQ(listing.dir_count, 5u);
}

TEST(DirListing, RootHasNoParentAndNeverDot) {
  DirListing listing = list_directory(files::posix_sys(), "/");
  ASSERT_EQ(listing.error, 0);
  ASSERT_FALSE(listing.entries.empty());
  for (const DirEntry& e : listing.entries) {
    EXPECT_NE(e.name, "..");
    EXPECT_NE(e.name, ".");
  }
}

TEST(DirListing, FiveHundredEntriesAtMostFilesBeforeFolders) {
  struct Row {
    const char* name;
    int files;
    int folders;
    std::size_t dir_count;    // folders kept, the parent among them
    const char* last_folder;  // the last folder kept, if any
    std::size_t file_count;
    const char* last_file;
  };
  const Row rows[] = {
      {"room for all", 10, 3, 4, "d2", 10, "f009"},
      {"498 files leave room for the parent and one folder", 498, 3, 2, "d0", 498, "f497"},
      {"500 files drop every folder, the parent too", 500, 3, 0, nullptr, 500, "f499"},
      {"of 700 files the first 500 by name stay", 700, 3, 0, nullptr, 500, "f499"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    t.files(row.files, "f%03d");
    t.dirs(row.folders);

    DirListing listing = list_directory(files::posix_sys(), t.str());

    ASSERT_EQ(listing.error, 0);
    ASSERT_EQ(listing.dir_count, row.dir_count);
    ASSERT_EQ(listing.entries.size(), row.dir_count + row.file_count);
    if (row.dir_count > 0) {
      EXPECT_EQ(listing.entries.front(), D(".."));
      EXPECT_EQ(listing.entries[row.dir_count - 1], D(row.last_folder));
    }
    EXPECT_EQ(listing.entries[row.dir_count], F("f000"));
    EXPECT_EQ(listing.entries.back(), F(row.last_file));
    EXPECT_TRUE(std::is_sorted(
        listing.entries.begin() + static_cast<long>(row.dir_count), listing.entries.end(),
        [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; }));
  }
}

TEST(DirListing, MaskChoosesFilesButNeverFolders) {
  TempDir t;
  t.dir("games.trd");
  t.dir("other");
  t.file("a.trd");
  t.file("b.tap");

  DirListing listing = list_directory(files::posix_sys(), t.str(), "*.trd");

  EXPECT_EQ(listing.entries,
            (std::vector<DirEntry>{D(".."), D("games.trd"), D("other"), F("a.trd")}));
}

TEST(DirListing, FailedOpenGivesItsErrno) {
  TempDir t;
  t.file("plain");
  struct Row {
    const char* name;
    std::string path;
    int error;
  };
  const Row rows[] = {
      {"missing folder", t.str() + "/missing", ENOENT},
      {"a file, not a folder", t.str() + "/plain", ENOTDIR},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DirListing listing = list_directory(files::posix_sys(), row.path);
    EXPECT_EQ(listing.error, row.error);
    EXPECT_TRUE(listing.entries.empty());
  }
}

// The real calls, except that every call named `fail` gives -1 (or nullptr)
// with EIO; the names of all calls are kept.
class FailOneCall final : public support::PassSys {
 public:
  explicit FailOneCall(std::string_view fail) : fail_(fail) {}
  std::vector<std::string> calls;

 protected:
  bool go(const char* call) override {
    calls.emplace_back(call);
    if (call != fail_) return true;
    errno = EIO;
    return false;
  }

 private:
  std::string_view fail_;
};

TEST(DirListing, AFailedFolderCallGivesItsErrnoAndReleasesTheFolder) {
  TempDir t;
  t.file("a");
  struct Row {
    const char* fail;
    const char* release;  // the last call made: what frees the folder, if it was open
  };
  const Row rows[] = {
      {"open", "open"},
      {"fdopendir", "close"},
      {"readdir", "closedir"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fail);
    FailOneCall sys(row.fail);
    DirListing listing = list_directory(sys, t.str());
    EXPECT_EQ(listing.error, EIO);
    EXPECT_TRUE(listing.entries.empty());
    ASSERT_FALSE(sys.calls.empty());
    EXPECT_EQ(sys.calls.back(), row.release);
  }
}

}  // namespace
}  // namespace console
