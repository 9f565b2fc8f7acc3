// The add-file command against the least the same job can cost.
//
// BM_AddEntry           one whole add of a code file with a 65,535-byte payload
//                       to an empty tape image: open, lock, check, journal,
//                       append, flush, remove the journal, close.
// BM_SafeAppendBaseline the least a crash-safe append of that entry can cost,
//                       in plain system calls: write the small journal and flush
//                       it and its folder, read the source, write the 65,560-byte
//                       entry and flush it, remove the journal and flush its
//                       folder.
// BM_CopyBaseline       the same bytes moved the plainest way: one read of the
//                       whole source, one write of 25 + 65,535 bytes appended to
//                       a file, the same fsync and close; no journal.
// BM_AddEntryToLargeTape BM_AddEntry onto a sparse 1 GiB tape image.
// BM_AddEntryTap, BM_AddEntryTzx BM_AddEntry onto an empty .tap and .tzx tape
//                       (the TZX entry with its signature): against BM_AddEntry.
// BM_DataChecksum       the data checksum over a 64 KiB payload, against
// BM_ChecksumFloor      the same XOR as a compiler makes it fast: four 64-bit
//                       accumulators over the words, folded at the end, and
// BM_ScanBaseline       a plain pass over the same bytes (a sum by words).
// Compare within one run: AddEntry / SafeAppendBaseline, AddEntryToLargeTape /
// AddEntry, AddEntry / CopyBaseline and DataChecksum / ChecksumFloor are the
// figures that matter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "files/file.h"
#include "menu/add.h"
#include "tape/formats.h"

namespace {

constexpr std::uint16_t kPayload = 65535;

using bench::BenchDir;
using bench::put_file;

// A code file: header with a right checksum, then 256 sectors' worth of data.
std::vector<std::uint8_t> code_file() {
  std::vector<std::uint8_t> f = {'b',
                                 'e',
                                 'n',
                                 'c',
                                 'h',
                                 ' ',
                                 ' ',
                                 ' ',
                                 'C',
                                 0x00,
                                 0x60,  // start 0x6000
                                 kPayload & 0xFF,
                                 kPayload >> 8,  // length
                                 0x00,
                                 0x00};  // NULL, sectors (256 wraps to 0)
  unsigned sum = 0;
  for (unsigned i = 0; i < 15; ++i) sum += 257u * f[i] + i;
  f.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  f.push_back(static_cast<std::uint8_t>((sum >> 8) & 0xFF));
  for (std::size_t i = 0; i < 65536; ++i) f.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  return f;
}

class NoScreen : public menu::AddIo {
 public:
  explicit NoScreen(std::string path) : path_(std::move(path)) {}
  menu::Picked pick() override { return {0, path_}; }
  void result_line(std::string_view, bool) override {}
  char32_t ask(std::string_view) override { return U'y'; }
  void note(std::string_view) override {}

 private:
  std::string path_;
};

void add_once(benchmark::State& state, NoScreen& io, const std::string& tape) {
  const menu::AddEnd end = menu::ADDTOTAPE(files::posix_sys(), io, tape);
  if (end.kind != menu::AddEnd::Kind::Menu) state.SkipWithError("add failed");
}

void BM_CopyBaseline(benchmark::State& state) {
  BenchDir dir;
  const std::string source = dir.file("bench.$c");
  const std::string tape = dir.file("tape_zx.spc");
  const auto file = code_file();
  put_file(source, file);
  std::vector<std::uint8_t> in(file.size());
  std::vector<std::uint8_t> out(25 + kPayload);
  for (auto _ : state) {
    state.PauseTiming();
    if (::truncate(tape.c_str(), 0) != 0 && errno != ENOENT) std::abort();
    state.ResumeTiming();
    const int src = ::open(source.c_str(), O_RDONLY);
    const int dst = ::open(tape.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (src < 0 || dst < 0) std::abort();
    if (::read(src, in.data(), in.size()) != static_cast<ssize_t>(in.size())) std::abort();
    // The record and the checksum are not worked out: the least is a copy.
    std::copy(in.begin() + 17, in.begin() + 17 + kPayload, out.begin() + 24);
    if (::write(dst, out.data(), out.size()) != static_cast<ssize_t>(out.size())) std::abort();
    if (::fsync(dst) != 0) std::abort();
    ::close(src);
    if (::close(dst) != 0) std::abort();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (kPayload + 25));
}

void BM_SafeAppendBaseline(benchmark::State& state) {
  BenchDir dir;
  const std::string source = dir.file("bench.$c");
  const std::string tape = dir.file("tape_zx.spc");
  const std::string journal = tape + "-journal";
  const std::string folder = dir.file("");
  const auto file = code_file();
  put_file(source, file);
  std::vector<std::uint8_t> in(file.size());
  std::vector<std::uint8_t> out(25 + kPayload);
  const std::vector<std::uint8_t> record(96, 0x5A);
  for (auto _ : state) {
    state.PauseTiming();
    if (::truncate(tape.c_str(), 0) != 0 && errno != ENOENT) std::abort();
    state.ResumeTiming();
    const int j = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (j < 0 || ::write(j, record.data(), record.size()) != 96 || ::fsync(j) != 0) std::abort();
    if (::close(j) != 0) std::abort();
    const int d = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (d < 0 || ::fsync(d) != 0) std::abort();
    ::close(d);
    const int src = ::open(source.c_str(), O_RDONLY);
    const int dst = ::open(tape.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (src < 0 || dst < 0) std::abort();
    if (::read(src, in.data(), in.size()) != static_cast<ssize_t>(in.size())) std::abort();
    std::copy(in.begin() + 17, in.begin() + 17 + kPayload, out.begin() + 24);
    if (::write(dst, out.data(), out.size()) != static_cast<ssize_t>(out.size())) std::abort();
    if (::fsync(dst) != 0) std::abort();
    ::close(src);
    // The commit: the journal's removal flushed with its folder.
    const int d2 = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (::unlink(journal.c_str()) != 0 || d2 < 0 || ::fsync(d2) != 0) std::abort();
    ::close(d2);
    if (::close(dst) != 0) std::abort();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (kPayload + 25));
}

void BM_AddEntryToLargeTape(benchmark::State& state) {
  BenchDir dir;
  const std::string source = dir.file("bench.$c");
  const std::string tape = dir.file("tape_zx.spc");
  constexpr off_t kLarge = off_t{1} << 30;
  put_file(source, code_file());
  NoScreen io(source);
  {
    const int fd = ::open(tape.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, kLarge) != 0) std::abort();
    ::close(fd);
  }
  for (auto _ : state) {
    state.PauseTiming();
    if (::truncate(tape.c_str(), kLarge) != 0) std::abort();
    state.ResumeTiming();
    add_once(state, io, tape);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (kPayload + 25));
}

// BM_AddEntry with the tape named for another layout.
void add_entry_as(benchmark::State& state, std::string_view tape_name) {
  BenchDir dir;
  const std::string source = dir.file("bench.$c");
  const std::string tape = dir.file(tape_name);
  put_file(source, code_file());
  NoScreen io(source);
  for (auto _ : state) {
    state.PauseTiming();
    if (::truncate(tape.c_str(), 0) != 0 && errno != ENOENT) std::abort();
    state.ResumeTiming();
    add_once(state, io, tape);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (kPayload + 25));
}

void BM_AddEntry(benchmark::State& state) {
  add_entry_as(state, "tape_zx.spc");
}

void BM_AddEntryTap(benchmark::State& state) {
  add_entry_as(state, "tape.tap");
}

void BM_AddEntryTzx(benchmark::State& state) {
  add_entry_as(state, "tape.tzx");
}

std::vector<std::uint8_t> payload() {
  std::vector<std::uint8_t> p(kPayload);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return p;
}

void BM_DataChecksum(benchmark::State& state) {
  const auto data = payload();
  for (auto _ : state) {
    benchmark::DoNotOptimize(tape::xor_checksum(data));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPayload);
}

// The XOR of every byte with four independent accumulators, so that the
// loads and XORs of one word do not wait for the one before.
void BM_ChecksumFloor(benchmark::State& state) {
  const auto data = payload();
  for (auto _ : state) {
    std::uint64_t a = 0, b = 0, c = 0, d = 0;
    std::size_t i = 0;
    for (; i + 32 <= data.size(); i += 32) {
      std::uint64_t w0, w1, w2, w3;
      std::memcpy(&w0, data.data() + i, 8);
      std::memcpy(&w1, data.data() + i + 8, 8);
      std::memcpy(&w2, data.data() + i + 16, 8);
      std::memcpy(&w3, data.data() + i + 24, 8);
      a ^= w0;
      b ^= w1;
      c ^= w2;
      d ^= w3;
    }
    std::uint64_t x = a ^ b ^ c ^ d;
    x ^= x >> 32;
    x ^= x >> 16;
    x ^= x >> 8;
    auto sum = static_cast<std::uint8_t>(x);
    for (; i < data.size(); ++i) sum ^= data[i];
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPayload);
}

// One pass that touches every byte: words summed, the tail byte by byte.
void BM_ScanBaseline(benchmark::State& state) {
  const auto data = payload();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    std::size_t i = 0;
    for (; i + 8 <= data.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, data.data() + i, 8);
      sum += w;
    }
    for (; i < data.size(); ++i) sum += data[i];
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPayload);
}

}  // namespace

BENCHMARK(BM_AddEntry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SafeAppendBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddEntryToLargeTape)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddEntryTap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddEntryTzx)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DataChecksum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChecksumFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanBaseline)->Unit(benchmark::kMicrosecond);
