// Machine-code loaders: the corpus Pac-Man and Captain Drexx, whose boots
// read the disk through TR-DOS, traced in the Z80 and converted.
//
// BM_AddMcImage      one `zxreel add` of mz_pacman.scl into a new tape.
// BM_ConvertMcImage  the same with --tape-loaders: the boot traced, patched,
//                    and put on the tape with the routines and its reads.
// BM_AddDrexxImage, BM_ConvertDrexxImage
//                    the same pair for cd_cptdrexx.trd (8 reads, 128K).
// BM_ConvertJobs/N   `zxreel convert -j N` of 64 copies of the image into a
//                    new folder (wall-clock time: the jobs run in threads).
// The figures that matter: ConvertMcImage / AddMcImage (at most 2.0), and
// ConvertJobs/8 / ConvertJobs/1 (at most 0.3, on a machine with 8 cores to
// spare).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cli/cli.h"
#include "files/file.h"

namespace {

const std::string kImages = std::string(ZXREEL_CORPUS_DIR) + "/images/";
const std::string kImage = kImages + "mz_pacman.scl";
const std::string kDrexx = kImages + "cd_cptdrexx.trd";

bool have_image(benchmark::State& state, const std::string& image = kImage) {
  if (std::filesystem::exists(image)) return true;
  state.SkipWithError(("no " + image + " (the sample corpus)").c_str());
  return false;
}

void add_mc(benchmark::State& state, bool tape_loaders, const std::string& from = kImage) {
  if (!have_image(state, from)) return;
  bench::BenchDir dir;
  const std::string image = dir.file(std::filesystem::path(from).filename().string());
  std::filesystem::copy_file(from, image);
  const std::string tape = dir.file("out.tap");
  std::vector<std::string> args = {"add", "-t", tape};
  if (tape_loaders) args.push_back("--tape-loaders");
  args.push_back(image);
  bench::add_run(state, tape, args, 1);
}

void BM_AddMcImage(benchmark::State& state) {
  add_mc(state, false);
}
void BM_ConvertMcImage(benchmark::State& state) {
  add_mc(state, true);
}
void BM_AddDrexxImage(benchmark::State& state) {
  add_mc(state, false, kDrexx);
}
void BM_ConvertDrexxImage(benchmark::State& state) {
  add_mc(state, true, kDrexx);
}

void BM_ConvertJobs(benchmark::State& state) {
  if (!have_image(state)) return;
  bench::BenchDir dir;
  std::vector<std::string> args = {"convert", "-f",           "-j", std::to_string(state.range(0)),
                                   "-d",      dir.file("out")};
  std::filesystem::create_directory(dir.file("out"));
  for (int i = 0; i < 64; ++i) {
    const std::string copy = dir.file("pacman" + std::to_string(i) + ".scl");
    std::filesystem::copy_file(kImage, copy);
    args.push_back(copy);
  }
  bench::Discard discard;
  std::ostream out(&discard);
  for (auto _ : state) {
    if (cli::run(args, files::posix_sys(), out, out) != 0) state.SkipWithError("convert failed");
  }
  state.SetItemsProcessed(state.iterations() * 64);
}

}  // namespace

BENCHMARK(BM_AddMcImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertMcImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddDrexxImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertDrexxImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertJobs)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
