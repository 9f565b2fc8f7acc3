// The one temporary folder of the tests and the benchmarks: a fresh folder
// under $TMPDIR (or /tmp), removed with everything in it when it goes, also a
// folder a test made unreadable or unwritable. Header-only and free of any
// test framework, so that the benchmarks use it too.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace support {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "zxreel") {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/" + std::string(prefix) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    std::error_code ec;
    const auto real = std::filesystem::canonical(pattern, ec);
    path_ = ec ? pattern : real.string();
  }
  ~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Give back the owner's rights on every folder a test locked, so that
    // removal works.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
      }
    }
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace support
