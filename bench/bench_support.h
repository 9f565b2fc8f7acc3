// What the benchmarks share: a scratch folder of their own and a file written
// in one go. Any failure aborts: a benchmark that cannot set up has nothing to
// measure.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/cli.h"
#include "files/file.h"
#include "support/temp_dir.h"

namespace bench {

// The scratch folder the tests use too (tests/support/temp_dir.h).
class BenchDir : public support::TempDir {
 public:
  BenchDir() : support::TempDir("zxreel-bench") {}
};

// Takes the output the way a terminal or a pipe would, and throws it away.
class Discard : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// One `zxreel add` with `args` per iteration, into a tape removed before each
// (outside the timing); `files` is what the run adds, for the items counted.
inline void add_run(benchmark::State& state, const std::string& tape,
                    const std::vector<std::string>& args, std::int64_t files) {
  Discard discard;
  std::ostream out(&discard);
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(tape.c_str());
    state.ResumeTiming();
    if (cli::run(args, files::posix_sys(), out, out) != 0) state.SkipWithError("add failed");
  }
  state.SetItemsProcessed(state.iterations() * files);
}

inline void put_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::abort();
  ::close(fd);
}

// A file to lay out on a disk image.
struct ImageEntry {
  std::string name;
  char type;
  std::uint16_t start, length;
  std::vector<std::uint8_t> data;
};

// A TRD image of `entries`, laid out one behind the other from track 1.
inline std::vector<std::uint8_t> trd_image(const std::vector<ImageEntry>& entries) {
  std::vector<std::uint8_t> disk(655360, 0);
  std::size_t next = 16;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ImageEntry& e = entries[i];
    std::uint8_t* c = disk.data() + 16 * i;
    for (std::size_t k = 0; k < 8; ++k)
      c[k] = k < e.name.size() ? static_cast<std::uint8_t>(e.name[k]) : ' ';
    c[8] = static_cast<std::uint8_t>(e.type);
    c[9] = static_cast<std::uint8_t>(e.start & 0xFF);
    c[10] = static_cast<std::uint8_t>(e.start >> 8);
    c[11] = static_cast<std::uint8_t>(e.length & 0xFF);
    c[12] = static_cast<std::uint8_t>(e.length >> 8);
    const std::size_t sectors = (e.data.size() + 255) / 256;
    c[13] = static_cast<std::uint8_t>(sectors);
    c[14] = static_cast<std::uint8_t>(next % 16);
    c[15] = static_cast<std::uint8_t>(next / 16);
    std::copy(e.data.begin(), e.data.end(), disk.begin() + static_cast<std::ptrdiff_t>(next * 256));
    next += sectors;
  }
  std::uint8_t* info = disk.data() + 8 * 256;
  info[0xE3] = 0x16;
  info[0xE4] = static_cast<std::uint8_t>(entries.size());
  info[0xE7] = 0x10;  // TR-DOS
  return disk;
}

}  // namespace bench
