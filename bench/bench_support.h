// What the benchmarks share: a scratch folder of their own and a file written
// in one go. Any failure aborts: a benchmark that cannot set up has nothing to
// measure.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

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

}  // namespace bench
