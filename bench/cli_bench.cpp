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
// BM_InfoImage/trd   `zxreel info` of a full TRD image: 640 KiB, its 128
//                    catalogue entries all code files of 19 sectors.
// BM_InfoImage/scl   `zxreel info` of the SCL image of BM_AddImage (255 files).
// BM_InfoImageFloor/trd, /scl  a catalogue reader written for these images:
//                    the image read whole in one read, the catalogue walked,
//                    (SCL) the sum checked, and the same lines built with
//                    plain copies into one buffer, written at once. Before
//                    timing, it must print what zxreel prints.
// The figures that matter: AddManyFiles / CatBaseline, AddImage /
// AddManyFiles/255, ListTape / ListTapeFloor at each N, InfoImage /
// InfoImageFloor for each image.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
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

constexpr int kImageFiles = 255;

// An SCL image of the files make_sources(dir, 255) writes: each file's header
// (less its checksum), then every file's sectors, then the sum.
std::string make_scl(const BenchDir& dir) {
  const std::string image = dir.file("files.scl");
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
  return image;
}

void BM_AddImage(benchmark::State& state) {
  BenchDir dir;
  const std::string tape = dir.file("tape_zx.spc");
  bench::add_run(state, tape, {"add", "-t", tape, make_scl(dir)}, kImageFiles);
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

// A full TRD image: 128 code files of 19 sectors, its free sectors and label
// set as TR-DOS keeps them.
std::string make_full_trd(const BenchDir& dir) {
  constexpr int kEntries = 128;
  constexpr std::size_t kSectors = 19;
  std::vector<bench::ImageEntry> entries;
  for (int i = 0; i < kEntries; ++i) {
    std::vector<std::uint8_t> data(kSectors * 256);
    for (std::size_t k = 0; k < data.size(); ++k)
      data[k] = static_cast<std::uint8_t>(k * 7 + static_cast<std::size_t>(i));
    entries.push_back({"f" + std::to_string(i), 'C', 32768, static_cast<std::uint16_t>(data.size()),
                       std::move(data)});
  }
  auto disk = bench::trd_image(entries);
  const std::size_t free_sectors = 2544 - kEntries * kSectors;
  disk[8 * 256 + 0xE5] = static_cast<std::uint8_t>(free_sectors & 0xFF);
  disk[8 * 256 + 0xE6] = static_cast<std::uint8_t>(free_sectors >> 8);
  std::memcpy(disk.data() + 8 * 256 + 0xF5, "FULLDISK", 8);
  const std::string image = dir.file("full.trd");
  put_file(image, disk);
  return image;
}

std::string make_image(const BenchDir& dir, std::string_view kind) {
  return kind == "trd" ? make_full_trd(dir) : make_scl(dir);
}

char* put_chars(char* to, std::string_view text) {
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

char* put_decimal(char* to, std::uint64_t n) {
  return std::to_chars(to, to + 24, n).ptr;
}

// What `zxreel info` prints for the image at `path`, knowing that it is a
// TRD or SCL of code files whose names are printable.
void floor_info(const std::string& path, std::ostream& out) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) std::abort();
  const auto size = static_cast<std::size_t>(st.st_size);
  const auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  if (::read(fd, bytes.get(), size) != static_cast<ssize_t>(size)) std::abort();
  ::close(fd);
  const std::uint8_t* b = bytes.get();
  const bool scl = std::memcmp(b, "SINCLAIR", 8) == 0;
  const std::size_t count = scl ? b[8] : 0;
  // The catalogue entries, 16 bytes (TRD) or 14 (SCL) apart.
  std::vector<const std::uint8_t*> entries;
  if (scl) {
    for (std::size_t i = 0; i < count; ++i) entries.push_back(b + 9 + 14 * i);
  } else {
    for (std::size_t i = 0; i < 128 && b[16 * i] != 0; ++i) entries.push_back(b + 16 * i);
  }
  const auto text = std::make_unique_for_overwrite<char[]>(1024 + 512 * entries.size());
  char* to = text.get();
  to = put_chars(to, path);
  to = put_chars(to, scl ? "\n  image      SCL disk image, " : "\n  image      TRD disk image, ");
  to = put_decimal(to, size);
  to = put_chars(to, " bytes\n");
  if (!scl) {
    std::size_t label = 8;
    while (label > 0 && (b[0x8F5 + label - 1] == ' ' || b[0x8F5 + label - 1] == 0)) --label;
    to = put_chars(to, "  label      \"");
    to = put_chars(to, {reinterpret_cast<const char*>(b) + 0x8F5, label});
    to = put_chars(to, "\"\n  free       ");
    to = put_decimal(to, static_cast<unsigned>(b[0x8E5] | b[0x8E6] << 8));
    to = put_chars(to, " sectors\n");
  }
  to = put_chars(to, "  files      ");
  to = put_decimal(to, entries.size());
  *to++ = '\n';
  if (scl) {
    std::size_t end = 9 + 14 * count;
    for (const auto* e : entries) end += e[13] * std::size_t{256};
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < end; ++i) sum += b[i];
    std::uint32_t want;
    std::memcpy(&want, b + end, 4);
    to = put_chars(to, sum == want ? "  sum        right\n" : "  sum        wrong\n");
  }
  // How many files so far of each name and type (the second is "#2", ...),
  // in a table of twice as many slots as files, keyed by the 9 bytes.
  struct Seen {
    const std::uint8_t* key = nullptr;
    unsigned count = 0;
  };
  std::vector<Seen> seen(512);
  std::size_t data_at = 9 + 14 * count;  // an SCL's next file
  for (const auto* e : entries) {
    const auto start = static_cast<unsigned>(e[9] | e[10] << 8);
    const auto length = static_cast<unsigned>(e[11] | e[12] << 8);
    const unsigned sectors = e[13];
    std::uint32_t hash = 2166136261u;
    for (int i = 0; i < 9; ++i) hash = (hash ^ e[i]) * 16777619u;
    std::size_t at = hash & 511;
    while (seen[at].key != nullptr && std::memcmp(seen[at].key, e, 9) != 0) at = (at + 1) & 511;
    seen[at].key = e;
    const unsigned same = ++seen[at].count;
    std::size_t name = 8;
    while (name > 0 && e[name - 1] == ' ') --name;
    to = put_chars(to, "\n");
    to = put_chars(to, path);
    *to++ = '/';
    to = put_chars(to, {reinterpret_cast<const char*>(e), name});
    *to++ = '.';
    *to++ = static_cast<char>(e[8]);
    if (same > 1) {
      *to++ = '#';
      to = put_decimal(to, same);
    }
    to = put_chars(to, "\n  name       \"");
    to = put_chars(to, {reinterpret_cast<const char*>(e), 8});
    to = put_chars(to, "\"\n  type       C (code)\n  start      ");
    to = put_decimal(to, start);
    to = put_chars(to, "\n  length     ");
    to = put_decimal(to, length);
    to = put_chars(to, "\n  sectors    ");
    to = put_decimal(to, sectors);
    to = put_chars(to, "\n  checksum   right\n  data       ");
    to = put_decimal(to, 256 * sectors);
    to = put_chars(to, " bytes at offset ");
    to = put_decimal(to, scl ? data_at : 256 * (16 * std::size_t{e[15]} + e[14]));
    to = put_chars(to, 256 * sectors >= length ? " of the image, as long as its header says ("
                                               : " of the image, shorter than its header says (");
    to = put_decimal(to, length);
    data_at += 256 * std::size_t{sectors};
    to = put_chars(to, " needed)\n  add        takes it\n");
  }
  out.write(text.get(), to - text.get());
}

void BM_InfoImage(benchmark::State& state, std::string_view kind) {
  BenchDir dir;
  const std::vector<std::string> args = {"info", make_image(dir, kind)};
  bench::Discard discard;
  std::ostream out(&discard);
  for (auto _ : state) {
    if (cli::run(args, files::posix_sys(), out, out) != 0) state.SkipWithError("info failed");
  }
}

void BM_InfoImageFloor(benchmark::State& state, std::string_view kind) {
  BenchDir dir;
  const std::string image = make_image(dir, kind);
  std::ostringstream zxreel, floor, err;
  if (cli::run({"info", image}, files::posix_sys(), zxreel, err) != 0 || !err.str().empty()) {
    state.SkipWithError("info failed");
    return;
  }
  floor_info(image, floor);
  if (floor.str() != zxreel.str()) {
    state.SkipWithError("the floor does not print what zxreel prints");
    return;
  }
  bench::Discard discard;
  std::ostream out(&discard);
  for (auto _ : state) floor_info(image, out);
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
BENCHMARK_CAPTURE(BM_InfoImage, trd, "trd")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_InfoImage, scl, "scl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_InfoImageFloor, trd, "trd")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_InfoImageFloor, scl, "scl")->Unit(benchmark::kMicrosecond);
