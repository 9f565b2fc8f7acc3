// The command line's add and list against the least the same work can cost.
//
// BM_AddManyFiles/N  one `zxreel add` of N code files of 300 bytes each (1,000,
//                    and the 255 files of BM_AddImage) into a new tape image,
//                    as the program runs it.
// BM_AddImage        one `zxreel add` of an SCL image holding the same 255
//                    files as BM_AddManyFiles/255: against that, the cost of
//                    taking files out of an image rather than from files.
// BM_CatBaseline     the same bytes moved the plainest way: each source opened,
//                    read once and closed, all the entries written by one write
//                    and one fsync, with the journal steps done once (write
//                    and flush the journal and its folder, remove it after and
//                    flush the folder again).
// BM_ListTape/N      `zxreel list` of a tape image of N entries (10,000 and
//                    1,000,000, in one run so the heap is warm for both).
// BM_ListTapeFloor/N the least a streaming lister of the same tape costs: the
//                    file read in the same pieces, a plain loop that parses
//                    each block's length, checks its checksum and formats the
//                    same line into a buffer, written out in the same pieces.
// BM_ReadTapeBaseline/N one open, read and close of the same tape image.
// The figures that matter: AddManyFiles / CatBaseline, AddImage /
// AddManyFiles/255, ListTape / ListTapeFloor at each N.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "cli/cli.h"
#include "files/file.h"
#include "tape/formats.h"

namespace {

constexpr int kFiles = 1000;
constexpr std::uint16_t kFileLength = 300;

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

std::vector<std::string> make_sources(const BenchDir& dir, int count = kFiles) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back(dir.file("f" + std::to_string(i) + ".$c"));
    put_file(paths.back(), code_file(i));
  }
  return paths;
}

void BM_AddManyFiles(benchmark::State& state) {
  BenchDir dir;
  const std::string tape = dir.file("tape_zx.spc");
  std::vector<std::string> args = {"add", "-t", tape};
  for (auto& p : make_sources(dir, static_cast<int>(state.range(0)))) args.push_back(std::move(p));
  bench::add_run(state, tape, args, state.range(0));
}

// An SCL image of the files make_sources(dir, 255) writes: each file's header
// (less its checksum), then every file's sectors, then the sum.
void BM_AddImage(benchmark::State& state) {
  BenchDir dir;
  const std::string tape = dir.file("tape_zx.spc");
  const std::string image = dir.file("files.scl");
  constexpr int kImageFiles = 255;
  std::vector<std::uint8_t> scl = {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', kImageFiles};
  for (int i = 0; i < kImageFiles; ++i) {
    const auto f = code_file(i);
    scl.insert(scl.end(), f.begin(), f.begin() + 13);
    scl.push_back(f[14]);
  }
  for (int i = 0; i < kImageFiles; ++i) {
    const auto f = code_file(i);
    scl.insert(scl.end(), f.begin() + 17, f.end());
  }
  std::uint32_t sum = 0;
  for (const auto b : scl) sum += b;
  for (int i = 0; i < 4; ++i) scl.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
  put_file(image, scl);
  bench::add_run(state, tape, {"add", "-t", tape, image}, kImageFiles);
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
  std::uint8_t x = 0;
  for (int i = 0; i < 100; ++i) {
    entry.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    x ^= entry.back();
  }
  entry.push_back(x);
  std::vector<std::uint8_t> tape;
  for (std::int64_t i = 0; i < entries; ++i) tape.insert(tape.end(), entry.begin(), entry.end());
  put_file(path, tape);
}

void BM_ListTape(benchmark::State& state) {
  BenchDir dir;
  const std::string tape = dir.file("tape_zx.spc");
  make_tape(tape, state.range(0));
  const std::vector<std::string> args = {"list", tape};
  bench::Discard discard;
  std::ostream out(&discard);
  for (auto _ : state) {
    if (cli::run(args, files::posix_sys(), out, out) != 0) state.SkipWithError("list failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Appends `n` right-aligned in `width` columns.
char* put_number(char* to, std::uint64_t n, std::size_t width) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  const auto count = static_cast<std::size_t>(end - digits);
  for (std::size_t i = count; i < width; ++i) *to++ = ' ';
  std::memcpy(to, digits, count);
  return to + count;
}

char* put_text(char* to, std::string_view text, std::size_t width) {
  std::memcpy(to, text.data(), text.size());
  to += text.size();
  for (std::size_t i = text.size(); i < width; ++i) *to++ = ' ';
  return to;
}

// A streaming lister of an SPC tape of whole entries, as plain as it comes:
// 1 MiB pieces of the file, each header and data block parsed and checked
// where they stand, the same line formatted, 64 KiB of lines at a time.
void BM_ListTapeFloor(benchmark::State& state) {
  BenchDir dir;
  const std::string tape = dir.file("tape_zx.spc");
  make_tape(tape, state.range(0));
  bench::Discard discard;
  std::ostream out(&discard);
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::vector<std::uint8_t> buf(kPiece);
  std::vector<char> lines(64 * 1024 + 256);
  for (auto _ : state) {
    const int fd = ::open(tape.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    std::size_t have = 0, entries = 0, bad = 0;
    char* line = lines.data();
    for (;;) {
      const ssize_t got = ::read(fd, buf.data() + have, kPiece - have);
      if (got < 0) std::abort();
      have += static_cast<std::size_t>(got);
      std::size_t at = 0;
      // An entry: the header block (2 + 1 + 17 + 1), then the data block.
      while (have - at >= 21 + 4) {
        const std::uint8_t* h = buf.data() + at;
        const std::size_t data_length = h[21] | h[22] << 8;
        const std::size_t size = 21 + 2 + 1 + data_length + 1;
        if (have - at < size) break;
        const bool ok = tape::xor_checksum({h + 3, 17}) == h[20] &&
                        tape::xor_checksum({h + 24, data_length}) == h[24 + data_length];
        bad += !ok;
        line = put_number(line, ++entries, 5);
        line = put_text(line, "  Bytes", 19);
        line = put_text(line, std::string_view(reinterpret_cast<const char*>(h + 4), 10), 11);
        line = put_number(line, h[14] | h[15] << 8, 6);
        std::memcpy(line, "  start ", 8);
        line = put_number(line + 8, h[16] | h[17] << 8, 0);
        line = put_text(line, "", 3);
        line = put_text(line, ok ? "ok\n" : "damaged\n", 0);
        if (line - lines.data() >= 64 * 1024) {
          out.write(lines.data(), line - lines.data());
          line = lines.data();
        }
        at += size;
      }
      std::memmove(buf.data(), buf.data() + at, have - at);
      have -= at;
      if (got == 0) break;
    }
    out.write(lines.data(), line - lines.data());
    ::close(fd);
    benchmark::DoNotOptimize(bad);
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

BENCHMARK(BM_AddManyFiles)->Arg(1000)->Arg(255)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatBaseline)->Unit(benchmark::kMillisecond);
// With --benchmark_repetitions, the least of the runs as well: on a machine
// that other work shares, the run that was disturbed least.
double least(const std::vector<double>& runs) {
  return *std::min_element(runs.begin(), runs.end());
}

BENCHMARK(BM_ListTape)
    ->Arg(10000)
    ->Arg(1000000)
    ->ComputeStatistics("min", least)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListTapeFloor)
    ->Arg(10000)
    ->Arg(1000000)
    ->ComputeStatistics("min", least)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadTapeBaseline)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
