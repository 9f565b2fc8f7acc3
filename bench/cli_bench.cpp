// The command line's add and list against the least the same work can cost.
//
// BM_AddManyFiles    one `zxreel add` of 1,000 code files of 300 bytes each
//                    into a new tape image, as the program runs it.
// BM_CatBaseline     the same bytes moved the plainest way: each source opened,
//                    read once and closed, all the entries written by one write
//                    and one fsync, with the journal steps done once (write
//                    and flush the journal and its folder, remove it after and
//                    flush the folder again).
// BM_ListTape/N      `zxreel list` of a tape image of N entries (1,000, 10,000
//                    and 100,000: the time must grow in line with N once the
//                    tape no longer fits the caches).
// BM_ReadTapeBaseline/N one open, read and close of the same tape image.
// The figures that matter: AddManyFiles / CatBaseline, ListTape / ReadTapeBaseline.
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
#include <vector>

#include "bench_support.h"
#include "cli/cli.h"
#include "files/file.h"

namespace {

constexpr int kFiles = 1000;
constexpr std::uint16_t kFileLength = 300;

// Takes the output the way a terminal or a pipe would, and throws it away.
class Discard : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

using bench::BenchDir;
using bench::put_file;

// A Hobeta code file of kFileLength bytes, its header checksum right.
std::vector<std::uint8_t> code_file(int n) {
  std::vector<std::uint8_t> f = {'f',
                                 'i',
                                 'l',
                                 'e',
                                 ' ',
                                 ' ',
                                 ' ',
                                 ' ',
                                 'C',
                                 0x00,
                                 0x80,
                                 kFileLength & 0xFF,
                                 kFileLength >> 8,
                                 0x00,
                                 2};
  unsigned sum = 0;
  for (unsigned i = 0; i < 15; ++i) sum += 257u * f[i] + i;
  f.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  f.push_back(static_cast<std::uint8_t>((sum >> 8) & 0xFF));
  for (std::size_t i = 0; i < 512; ++i)
    f.push_back(static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(n)));
  return f;
}

std::vector<std::string> make_sources(const BenchDir& dir) {
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i) {
    paths.push_back(dir.file("f" + std::to_string(i) + ".$c"));
    put_file(paths.back(), code_file(i));
  }
  return paths;
}

void BM_AddManyFiles(benchmark::State& state) {
  BenchDir dir;
  const std::string tape = dir.file("tape_zx.spc");
  std::vector<std::string> args = {"add", "-t", tape};
  for (auto& p : make_sources(dir)) args.push_back(std::move(p));
  Discard discard;
  std::ostream out(&discard);
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(tape.c_str());
    state.ResumeTiming();
    if (cli::run(args, files::posix_sys(), out, out) != 0) state.SkipWithError("add failed");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_CatBaseline(benchmark::State& state) {
  BenchDir dir;
  const std::string tape = dir.file("tape_zx.spc");
  const std::string journal = tape + "-journal";
  const std::vector<std::string> sources = make_sources(dir);
  std::vector<std::uint8_t> in(17 + 512);
  std::vector<std::uint8_t> entries;
  entries.reserve(kFiles * (25 + kFileLength));
  const std::uint8_t journal_bytes[96] = {'z', 'x', 'r', 'e', 'e', 'l', '-', 'j'};
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(tape.c_str());
    state.ResumeTiming();
    entries.clear();
    for (const std::string& source : sources) {
      const int fd = ::open(source.c_str(), O_RDONLY);
      if (fd < 0 || ::read(fd, in.data(), in.size()) != static_cast<ssize_t>(in.size()))
        std::abort();
      ::close(fd);
      // The record is not worked out: the least is a copy of the bytes.
      entries.insert(entries.end(), in.begin(), in.begin() + 24);
      entries.insert(entries.end(), in.begin() + 17, in.begin() + 17 + kFileLength + 1);
    }
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    const int t = ::open(tape.c_str(), O_RDWR | O_CREAT, 0666);
    const int j = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (folder < 0 || t < 0 || j < 0 || ::write(j, journal_bytes, sizeof journal_bytes) != 96 ||
        ::fsync(j) != 0 || ::close(j) != 0 || ::fsync(folder) != 0)
      std::abort();
    // The commit: the tape on disk, then the journal's removal on disk.
    if (::write(t, entries.data(), entries.size()) != static_cast<ssize_t>(entries.size()) ||
        ::fsync(t) != 0 || ::unlink(journal.c_str()) != 0 || ::fsync(folder) != 0 ||
        ::close(t) != 0)
      std::abort();
    ::close(folder);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// A tape image of `entries` SPC entries of 100 bytes each.
void make_tape(const std::string& path, std::int64_t entries) {
  std::vector<std::uint8_t> entry = {0x11, 0,   0,   3,   'e', 'n', 't', 'r',  'y', ' ',
                                     ' ',  ' ', ' ', ' ', 100, 0,   0,   0x80, 100, 0};
  std::uint8_t cb = 0;
  for (std::size_t i = 3; i < entry.size(); ++i) cb ^= entry[i];
  entry.insert(entry.end(), {cb, 100, 0, 0xFF});
  for (int i = 0; i < 100; ++i) entry.push_back(0);
  entry.push_back(0);
  std::vector<std::uint8_t> tape;
  for (std::int64_t i = 0; i < entries; ++i) tape.insert(tape.end(), entry.begin(), entry.end());
  put_file(path, tape);
}

void BM_ListTape(benchmark::State& state) {
  BenchDir dir;
  const std::string tape = dir.file("tape_zx.spc");
  make_tape(tape, state.range(0));
  const std::vector<std::string> args = {"list", tape};
  Discard discard;
  std::ostream out(&discard);
  for (auto _ : state) {
    if (cli::run(args, files::posix_sys(), out, out) != 0) state.SkipWithError("list failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadTapeBaseline(benchmark::State& state) {
  BenchDir dir;
  const std::string tape = dir.file("tape_zx.spc");
  make_tape(tape, state.range(0));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)) * 125);
  for (auto _ : state) {
    const int fd = ::open(tape.c_str(), O_RDONLY);
    if (fd < 0 || ::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      std::abort();
    ::close(fd);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_AddManyFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListTape)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadTapeBaseline)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
