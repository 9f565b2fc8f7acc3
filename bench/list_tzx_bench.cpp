// `zxreel list` of a TZX tape whose blocks are not all standard speed data,
// against the least the same listing can cost.
//
// BM_ListTzxBlocks      `zxreel list` of a TZX of 1,000,000 groups of four
//                       blocks: a code header in a turbo speed block (0x11),
//                       its 64 bytes in a pure data block (0x14), a text
//                       description (0x30) and an archive info of three texts
//                       (0x32). Each group lists as one entry line and two
//                       block lines.
// BM_ListTzxBlocksFloor a lister written for this tape alone: the file read in
//                       1 MiB pieces, each block's length parsed and its
//                       checksum checked where it stands, the same lines
//                       built with plain copies into a buffer and written in
//                       64 KiB pieces. Before timing, both list a small tape
//                       of the same groups and must print the same bytes.
// The figure that matters: ListTzxBlocks / ListTzxBlocksFloor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "cli/cli.h"
#include "files/file.h"
#include "tape/formats.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kGroups = 1'000'000;
constexpr std::size_t kDataLength = 64;
constexpr std::string_view kText = "Side A";
// The archive info's texts: ID and text.
constexpr std::pair<std::uint8_t, std::string_view> kArchive[] = {
    {0x00, "Game"}, {0x01, "Maker"}, {0x03, "1985"}};

void put_word(Bytes& to, unsigned w, int bytes) {
  for (int i = 0; i < bytes; ++i) to.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
}

// Flag, payload, and the XOR of both, as TAP and TZX keep a block.
void put_tap_block(Bytes& to, std::uint8_t flag, const Bytes& payload) {
  to.push_back(flag);
  to.insert(to.end(), payload.begin(), payload.end());
  to.push_back(static_cast<std::uint8_t>(flag ^ tape::xor_checksum(payload)));
}

// One group of the four blocks.
Bytes group() {
  Bytes header = {3, 'g', 'a', 'm', 'e', ' ', ' ', ' ', ' ', ' ', ' '};
  put_word(header, kDataLength, 2);
  put_word(header, 32768, 2);
  put_word(header, kDataLength, 2);
  Bytes data(kDataLength);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);

  Bytes g = {0x11};
  for (const unsigned w : {2168u, 667u, 735u, 855u, 1710u, 3223u}) put_word(g, w, 2);
  g.push_back(8);
  put_word(g, 1000, 2);
  put_word(g, 19, 3);
  put_tap_block(g, 0x00, header);

  g.push_back(0x14);
  for (const unsigned w : {855u, 1710u}) put_word(g, w, 2);
  g.push_back(8);
  put_word(g, 1000, 2);
  put_word(g, static_cast<unsigned>(kDataLength + 2), 3);
  put_tap_block(g, 0xFF, data);

  g.push_back(0x30);
  g.push_back(static_cast<std::uint8_t>(kText.size()));
  g.insert(g.end(), kText.begin(), kText.end());

  Bytes archive = {static_cast<std::uint8_t>(std::size(kArchive))};
  for (const auto& [id, text] : kArchive) {
    archive.push_back(id);
    archive.push_back(static_cast<std::uint8_t>(text.size()));
    archive.insert(archive.end(), text.begin(), text.end());
  }
  g.push_back(0x32);
  put_word(g, static_cast<unsigned>(archive.size()), 2);
  g.insert(g.end(), archive.begin(), archive.end());
  return g;
}

void make_tzx(const std::string& path, std::int64_t groups) {
  const Bytes g = group();
  Bytes tape = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
  tape.reserve(tape.size() + g.size() * static_cast<std::size_t>(groups));
  for (std::int64_t i = 0; i < groups; ++i) tape.insert(tape.end(), g.begin(), g.end());
  bench::put_file(path, tape);
}

std::uint32_t le(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes; i > 0; --i) v = v << 8 | p[i - 1];
  return v;
}

char* put_text(char* to, std::string_view text) {
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

char* put_blanks(char* to, std::size_t n) {
  std::memset(to, ' ', n);
  return to + n;
}

// `n` right-aligned in `width` columns.
char* put_right(char* to, std::uint64_t n, std::size_t width) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  const auto count = static_cast<std::size_t>(end - digits);
  if (count < width) to = put_blanks(to, width - count);
  std::memcpy(to, digits, count);
  return to + count;
}

// Text from a block, quoted, anything but printable ASCII as "?".
char* put_quoted(char* to, const std::uint8_t* text, std::size_t n) {
  *to++ = '"';
  for (std::size_t i = 0; i < n; ++i)
    to[i] = text[i] >= 0x20 && text[i] < 0x7F ? static_cast<char>(text[i]) : '?';
  to += n;
  *to++ = '"';
  return to;
}

// Lists the tape at `path` as zxreel does, knowing it holds only the groups
// above, every block right (it aborts otherwise).
void floor_list(const std::string& path, const std::string& shown, std::ostream& out) {
  static constexpr std::string_view kFields[] = {"title", "publisher", "author", "year"};
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::vector<std::uint8_t> buf(kPiece);
  std::vector<char> lines(64 * 1024 + 1024);
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  out << "    #  kind             name       length  start         blocks\n";
  std::uint64_t entries = 0, blocks = 0, size = 0;
  std::size_t have = 0, at = 10;
  bool signature = false;
  char* line = lines.data();
  const std::uint8_t* header = nullptr;  // a turbo block's header, waiting for its data
  std::uint8_t held[17];
  for (;;) {
    const ssize_t got = ::read(fd, buf.data() + have, kPiece - have);
    if (got < 0) std::abort();
    have += static_cast<std::size_t>(got);
    size += static_cast<std::uint64_t>(got);
    if (!signature) {
      if (have < 10 || std::memcmp(buf.data(), "ZXTape!\x1A", 8) != 0) std::abort();
      signature = true;
    }
    for (;;) {
      if (have - at < 20) break;
      const std::uint8_t* b = buf.data() + at;
      std::size_t whole = 0;
      switch (b[0]) {
        case 0x11:
        case 0x14: {
          const std::size_t head = b[0] == 0x11 ? 18 : 10;
          const std::size_t length = le(b + 1 + head - 3, 3);
          whole = 1 + head + length;
          if (have - at < whole) break;
          const std::uint8_t* d = b + 1 + head;
          if (tape::xor_checksum({d, length}) != 0) std::abort();
          if (d[0] == 0x00 && length == 19) {
            std::memcpy(held, d + 1, 17);
            header = held;
          } else {
            if (header == nullptr) std::abort();
            line = put_right(line, ++entries, 5);
            line = put_text(line, "  Bytes            ");
            for (int i = 0; i < 10; ++i) {
              const std::uint8_t c = header[1 + i];
              *line++ = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
            }
            *line++ = ' ';
            line = put_right(line, le(header + 11, 2), 6);
            line = put_text(line, "  start ");
            const char* param = line;
            line = put_right(line, le(header + 13, 2), 0);
            line = put_blanks(line, 7 - static_cast<std::size_t>(line - param));
            line = put_text(line, " ok\n");
            header = nullptr;
          }
          break;
        }
        case 0x30: {
          whole = 2 + b[1];
          if (have - at < whole) break;
          line = put_text(line, "       TZX block 0x30   text description ");
          line = put_quoted(line, b + 2, b[1]);
          *line++ = '\n';
          break;
        }
        case 0x32: {
          whole = 3 + le(b + 1, 2);
          if (have - at < whole) break;
          line = put_text(line, "       TZX block 0x32   archive info");
          std::size_t t = 4;
          for (unsigned n = b[3]; n > 0; --n) {
            line = put_text(line, t == 4 ? ": " : ", ");
            line = put_text(line, kFields[b[t]]);
            *line++ = ' ';
            line = put_quoted(line, b + t + 2, b[t + 1]);
            t += 2 + b[t + 1];
          }
          *line++ = '\n';
          break;
        }
        default:
          std::abort();
      }
      if (have - at < whole) break;
      ++blocks;
      at += whole;
      if (line - lines.data() >= 64 * 1024) {
        out.write(lines.data(), line - lines.data());
        line = lines.data();
      }
    }
    std::memmove(buf.data(), buf.data() + at, have - at);
    have -= at;
    at = 0;
    if (got == 0) break;
  }
  ::close(fd);
  if (have != 0) std::abort();
  out.write(lines.data(), line - lines.data());
  out << shown << ": TZX, " << entries << " entries, " << blocks << " blocks, " << size
      << " bytes; every block whole and right\n";
}

// zxreel's listing and the floor's of a small tape of the same groups.
bool floor_prints_what_zxreel_prints(const bench::BenchDir& dir) {
  const std::string small = dir.file("small.tzx");
  make_tzx(small, 3000);
  std::ostringstream zxreel, floor, err;
  if (cli::run({"list", small}, files::posix_sys(), zxreel, err) != 0) return false;
  floor_list(small, small, floor);
  return zxreel.str() == floor.str();
}

void BM_ListTzxBlocks(benchmark::State& state) {
  bench::BenchDir dir;
  const std::string tape = dir.file("tape.tzx");
  make_tzx(tape, kGroups);
  const std::vector<std::string> args = {"list", tape};
  bench::Discard discard;
  std::ostream out(&discard);
  for (auto _ : state) {
    if (cli::run(args, files::posix_sys(), out, out) != 0) state.SkipWithError("list failed");
  }
  state.SetItemsProcessed(state.iterations() * kGroups);
}

void BM_ListTzxBlocksFloor(benchmark::State& state) {
  bench::BenchDir dir;
  if (!floor_prints_what_zxreel_prints(dir)) {
    state.SkipWithError("the floor does not print what zxreel prints");
    return;
  }
  const std::string tape = dir.file("tape.tzx");
  make_tzx(tape, kGroups);
  bench::Discard discard;
  std::ostream out(&discard);
  for (auto _ : state) floor_list(tape, tape, out);
  state.SetItemsProcessed(state.iterations() * kGroups);
}

}  // namespace

BENCHMARK(BM_ListTzxBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListTzxBlocksFloor)->Unit(benchmark::kMillisecond);
