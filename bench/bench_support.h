// What the benchmarks share: a scratch folder of their own and a file written
// in one go. Any failure aborts: a benchmark that cannot set up has nothing to
// measure.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

inline void put_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::abort();
  ::close(fd);
}

}  // namespace bench
