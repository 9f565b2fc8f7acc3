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
  explicit TempDir(std::string_view prefix = "zxreel") : TempDir(prefix, own_base()) {}

  // A folder that a process of another user, one who is "others" to every
  // folder on the way, can reach (once the test opens the folder itself to
  // them): under $TMPDIR when every folder on the way there lets others
  // through, else under /tmp. Root reached through su or sudo may have a
  // $TMPDIR of its own that no one else may enter.
  static TempDir reachable_by_others(std::string_view prefix = "zxreel") {
    std::string base = own_base();
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::path p = fs::canonical(base, ec); !ec; p = p.parent_path()) {
      const fs::perms perms = fs::status(p, ec).permissions();
      if (ec || (perms & fs::perms::others_exec) == fs::perms::none) {
        base = "/tmp";
        break;
      }
      if (p == p.root_path()) break;
    }
    if (ec) base = "/tmp";
    return TempDir(prefix, base);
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
  TempDir(std::string_view prefix, const std::string& base) {
    std::string pattern = base + "/" + std::string(prefix) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    std::error_code ec;
    const auto real = std::filesystem::canonical(pattern, ec);
    path_ = ec ? pattern : real.string();
  }
  static std::string own_base() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
  }

  std::string path_;
};

}  // namespace support
