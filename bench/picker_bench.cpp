// The picker's listing of one large folder against a plain directory read.
//
// The folder (95,000 files and 5,000 subdirectories, as a big software
// collection keeps them) is made once in a temporary folder on first use and
// removed at exit. BM_ListDirectory is everything the picker does before it
// draws: read, classify, choose the 500 entries and order them.
// BM_ReaddirBaseline reads the same folder and keeps every name and type,
// nothing more. The goal is BM_ListDirectory within 1.5 x the baseline.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "console/dir_listing.h"
#include "files/file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 95'000;
constexpr int kFolders = 5'000;

class BigFolder {
 public:
  BigFolder() : dir_("zxreel-picker-bench"), path_(dir_.path()) {
    char name[64];
    // Interleaved, so that neither kind comes first in the directory's own order.
    for (int i = 0; i < kFiles; ++i) {
      std::snprintf(name, sizeof name, "/game_%05d.trd", (i * 7919) % kFiles);
      int fd = open((path_ + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) throw std::runtime_error("cannot create " + path_ + name);
      close(fd);
      if (i % (kFiles / kFolders) == 0) {
        std::snprintf(name, sizeof name, "/collection_%04d", i / (kFiles / kFolders));
        fs::create_directory(path_ + name);
      }
    }
  }
  BigFolder(const BigFolder&) = delete;
  BigFolder& operator=(const BigFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  support::TempDir dir_;
  std::string path_;
};

const std::string& big_folder() {
  static BigFolder folder;
  return folder.path();
}

void BM_ListDirectory(benchmark::State& state) {
  const std::string& dir = big_folder();
  for (auto _ : state) {
    console::DirListing listing = console::list_directory(files::posix_sys(), dir);
    if (listing.error != 0 || listing.entries.size() != console::kMaxListedEntries) {
      state.SkipWithError("unexpected listing");
      break;
    }
    benchmark::DoNotOptimize(listing);
  }
  state.SetItemsProcessed(state.iterations() * (kFiles + kFolders));
}
BENCHMARK(BM_ListDirectory)->Unit(benchmark::kMillisecond);

void BM_ReaddirBaseline(benchmark::State& state) {
  const std::string& dir = big_folder();
  for (auto _ : state) {
    std::vector<std::pair<std::string, unsigned char>> entries;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
      state.SkipWithError("opendir failed");
      break;
    }
    while (const dirent* e = readdir(d)) entries.emplace_back(e->d_name, e->d_type);
    closedir(d);
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations() * (kFiles + kFolders));
}
BENCHMARK(BM_ReaddirBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
