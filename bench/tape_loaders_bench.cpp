// zxreel add of a whole disk image, with and without --tape-loaders.
//
// BM_AddLoaderImage       one `zxreel add` of a TRD image of 64 BASIC loaders
//                         (each some 1 KiB, calling TR-DOS to load its code)
//                         and their 64 code files of 4 KiB, into a new tape.
//                         (BM_AddImage, the 255-file SCL, is in cli_bench.cpp.)
// BM_AddImageTapeLoaders  the same with --tape-loaders: every loader read,
//                         rewritten and the tape ordered.
// The figure that matters: AddImageTapeLoaders / AddLoaderImage (at most 1.1).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cli/cli.h"
#include "files/file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kLoaders = 64;
constexpr std::size_t kCodeLength = 4096;

void put_line(Bytes& program, std::uint16_t number, const std::string& text) {
  program.push_back(static_cast<std::uint8_t>(number >> 8));
  program.push_back(static_cast<std::uint8_t>(number & 0xFF));
  const std::size_t length = text.size() + 1;
  program.push_back(static_cast<std::uint8_t>(length & 0xFF));
  program.push_back(static_cast<std::uint8_t>(length >> 8));
  program.insert(program.end(), text.begin(), text.end());
  program.push_back(0x0D);
}

// A loader as the disk images have them, with some REM lines of its own.
Bytes loader_program(int n) {
  Bytes p;
  // CLEAR 24999, as the editor stores it (digits, then the hidden form).
  put_line(p, 10,
           std::string("\xFD"
                       "24999\x0E\x00\x00\xA7\x61\x00",
                       12));
  for (std::uint16_t k = 0; k < 24; ++k) {
    put_line(p, static_cast<std::uint16_t>(11 + k),
             "\xEA this loader was written for the disk, line " + std::to_string(k));
  }
  const std::string call = std::string(
      "\xF9\xC0"
      "15619\x0E\x00\x00\x03\x3D\x00",
      13);
  put_line(p, 40, call + ":\xEA: LOAD \"c" + std::to_string(n) + "\" CODE 25000");
  put_line(p, 50,
           std::string("\xF9\xC0"
                       "25000\x0E\x00\x00\xA8\x61\x00",
                       13));
  return p;
}

std::string make_image(const bench::BenchDir& dir) {
  std::vector<bench::ImageEntry> entries;
  for (int n = 0; n < kLoaders; ++n) {
    Bytes program = loader_program(n);
    const auto length = static_cast<std::uint16_t>(program.size());
    program.insert(program.end(), {0x80, 0xAA, 10, 0});
    entries.push_back({"l" + std::to_string(n), 'B', length, length, program});
    Bytes code(kCodeLength);
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 7 + n);
    entries.push_back(
        {"c" + std::to_string(n), 'C', 25000, static_cast<std::uint16_t>(kCodeLength), code});
  }
  const std::string path = dir.file("game.trd");
  bench::put_file(path, bench::trd_image(entries));
  return path;
}

void add_image(benchmark::State& state, bool tape_loaders) {
  bench::BenchDir dir;
  const std::string image = make_image(dir);
  const std::string tape = dir.file("game.tap");
  std::vector<std::string> args = {"add", "-t", tape};
  if (tape_loaders) args.push_back("--tape-loaders");
  args.push_back(image);
  bench::add_run(state, tape, args, 2 * kLoaders);
}

void BM_AddLoaderImage(benchmark::State& state) {
  add_image(state, false);
}
void BM_AddImageTapeLoaders(benchmark::State& state) {
  add_image(state, true);
}

}  // namespace

BENCHMARK(BM_AddLoaderImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddImageTapeLoaders)->Unit(benchmark::kMillisecond);
