// A temporary folder for the listing and picker tests (support/temp_dir.h),
// with ways to fill it.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace console::testing {

class TempTree {
 public:
  explicit TempTree(const char* prefix = "zxreel_tree") : dir_(prefix), path_(dir_.path()) {}
  // For a test that goes on as another user (support::TempDir::reachable_by_others).
  struct ForOtherUsers {};
  explicit TempTree(ForOtherUsers)
      : dir_(support::TempDir::reachable_by_others("zxreel_tree")), path_(dir_.path()) {}
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::string at(const std::string& name) const { return (path_ / name).string(); }

  void file(const std::string& name) const {
    int fd = ::open(at(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + name);
    ::close(fd);
  }
  void dir(const std::string& name) const { std::filesystem::create_directory(path_ / name); }
  // Folders d0, d1, ...
  void dirs(int count) const {
    char name[16];
    for (int i = 0; i < count; ++i) {
      std::snprintf(name, sizeof name, "d%d", i);
      dir(name);
    }
  }
  // Files named by a printf format with one int, e.g. "f%03d".
  void files(int count, const char* format = "f%03d") const {
    char name[64];
    for (int i = 0; i < count; ++i) {
      std::snprintf(name, sizeof name, format, i);
      file(name);
    }
  }

 private:
  support::TempDir dir_;
  std::filesystem::path path_;
};

}  // namespace console::testing
