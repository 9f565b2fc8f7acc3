/*
 * Builds the byte images the tape tests feed in, reads tapes back for comparison, and stages
 * failures and leftovers of a dead session. Inputs are put together byte by byte here, the header
 * checksum included, so a mistake in the program's encoders cannot hide in the expected data.
 * Results go through two separate readers: libspectrum, as an outside judge, and the project's own
 * walker over bytes in memory. FailingSys counts calls across one object's lifetime, so a test
 * picks the failing call by its position in the sequence. Many helpers report through gtest and
 * then return an empty value, so the calling test keeps running.
 */
#include "support/tape_test_support.h"

#include <gtest/gtest.h>
#include <libspectrum.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/journal.h"
#include "tape/session.h"

namespace tape_test {

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A file that cannot be opened fails the test without stopping it, and the caller gets empty
// bytes.
Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the old content whole. The ASSERT leaves only this function; the calling test goes on
// unless it checks for a fatal failure.
void write_all(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// Words are stored low byte first, and a name longer than 8 characters is cut. For "GAME", 'C',
// 512, 3, 1 the first 15 bytes add up to 483, so the sum is 257 * 483 + 105 = 124236, which is
// 0xE54C in 16 bits: h[15] is 0x4C and h[16] is 0xE5.
Bytes beta_header(std::string_view name, char type, std::uint16_t stadr, std::uint16_t flength,
                  std::uint8_t nsect, int cw_delta) {
  Bytes h(17, 0);
  for (std::size_t i = 0; i < 8; ++i)
    h[i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ';
  h[8] = static_cast<std::uint8_t>(type);
  h[9] = static_cast<std::uint8_t>(stadr & 0xFF);
  h[10] = static_cast<std::uint8_t>(stadr >> 8);
  h[11] = static_cast<std::uint8_t>(flength & 0xFF);
  h[12] = static_cast<std::uint8_t>(flength >> 8);
  h[13] = 0;
  h[14] = nsect;
  // Written out independently of the program's checksum routine.
  unsigned sum = 0;
  for (unsigned i = 0; i < 15; ++i) sum += 257u * h[i] + i;
  // A negative delta works too: the cast wraps modulo the width of unsigned and the mask brings
  // the sum back to 16 bits, so 105 with a delta of -1 gives 104.
  sum = (sum + static_cast<unsigned>(cw_delta)) & 0xFFFF;
  h[15] = static_cast<std::uint8_t>(sum & 0xFF);
  h[16] = static_cast<std::uint8_t>(sum >> 8);
  return h;
}

// `flength` goes into the header as given and is not compared with the size of `data`, so a test
// can make the two disagree.
Bytes hobeta(std::string_view name, char type, std::uint16_t stadr, std::uint16_t flength,
             const Bytes& data) {
  // Rounds up to whole 256-byte sectors: 0 bytes give 0, 3 and 256 give 1, 257 gives 2. The data
  // itself is not padded to the sector end.
  const auto nsect = static_cast<std::uint8_t>((data.size() + 255) / 256);
  Bytes f = beta_header(name, type, stadr, flength, nsect);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// A linear congruential generator on wrapping 32-bit arithmetic: the same seed gives the same
// bytes on each run, and a shorter pattern is the beginning of a longer one.
Bytes pattern(std::size_t count, std::uint8_t seed) {
  Bytes b(count);
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (auto& byte : b) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very few
    // steps.
    byte = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

// The call is logged before the decision, so the failing one is the last log entry at that moment.
// Only equality fails: with fail_at 3, calls 1 and 2 pass, 3 fails, and 4 onwards pass again. The
// count is at least 1 when compared, so 0 never matches.
bool FailingSys::fails(const char* name) {
  log.emplace_back(name);
  if (++calls_ == fail_at_) {
    errno = err_;
    return true;
  }
  return false;
}

// PassSys asks this before handing a call on; false means the inner call is not made at all. The
// short circuit also keeps stat and lstat out of the log.
bool FailingSys::go(const char* call) {
  // stat and lstat are not counted and never fail.
  const std::string_view name(call);
  return name == "stat" || name == "lstat" || !fails(call);
}

// Asks fails directly instead of going through PassSys::close, which would skip the inner close on
// a failure and leak the descriptor.
int FailingSys::close(int fd) {
  // A failing close still releases the descriptor, as on Linux.
  const bool fail = fails("close");
  const int rc = inner().close(fd);
  if (fail) {
    // Set again because the inner close ran after fails and may have changed errno.
    errno = err_;
    return -1;
  }
  return rc;
}

// Same order as close: the inner call frees the DIR even when a failure is reported, so the caller
// must not use or close it again.
int FailingSys::closedir(DIR* dir) {
  const bool fail = fails("closedir");
  const int rc = inner().closedir(dir);
  if (fail) {
    errno = err_;
    return -1;
  }
  return rc;
}

namespace {

// The tape image read by libspectrum, its kind chosen by the name; nullptr
// (and a test failure) when it cannot be read.
libspectrum_tape* libspectrum_read(const Bytes& image, const std::string& name) {
  // A function-local static, so this function initialises the library once, on its first call.
  static const bool ready = libspectrum_init() == LIBSPECTRUM_ERROR_NONE;
  EXPECT_TRUE(ready);
  libspectrum_id_t type = LIBSPECTRUM_ID_UNKNOWN;
  libspectrum_class_t kind = LIBSPECTRUM_CLASS_UNKNOWN;
  EXPECT_EQ(
      libspectrum_identify_file_with_class(&type, &kind, name.c_str(), image.data(), image.size()),
      LIBSPECTRUM_ERROR_NONE);
  EXPECT_EQ(kind, LIBSPECTRUM_CLASS_TAPE) << name << " is not taken for a tape image";
  libspectrum_tape* tape = libspectrum_tape_alloc();
  const libspectrum_error err =
      libspectrum_tape_read(tape, image.data(), image.size(), type, name.c_str());
  EXPECT_EQ(err, LIBSPECTRUM_ERROR_NONE) << "libspectrum cannot read the tape image " << name;
  // On success the caller owns the tape and must free it.
  if (err == LIBSPECTRUM_ERROR_NONE) return tape;
  libspectrum_tape_free(tape);
  return nullptr;
}

}  // namespace

Bytes rewrite_tape(const Bytes& image, const std::string& name, int as) {
  libspectrum_tape* tape = libspectrum_read(image, name);
  if (tape == nullptr) return {};
  libspectrum_byte* buffer = nullptr;
  std::size_t length = 0;
  EXPECT_EQ(libspectrum_tape_write(&buffer, &length, tape, static_cast<libspectrum_id_t>(as)),
            LIBSPECTRUM_ERROR_NONE);
  Bytes out(buffer, buffer + length);
  // The library allocated this buffer, so its own free function releases it, after the bytes have
  // been copied out.
  libspectrum_free(buffer);
  libspectrum_tape_free(tape);
  return out;
}

std::vector<Block> read_tape(const Bytes& image, const std::string& name) {
  std::vector<Block> blocks;
  libspectrum_tape* tape = libspectrum_read(image, name);
  const libspectrum_error err = tape ? LIBSPECTRUM_ERROR_NONE : LIBSPECTRUM_ERROR_CORRUPT;
  // An empty tape stands in after a failed read, so that the single free at the end serves both
  // paths; the result is then an empty list.
  if (tape == nullptr) tape = libspectrum_tape_alloc();
  if (err == LIBSPECTRUM_ERROR_NONE) {
    libspectrum_tape_iterator it;
    for (libspectrum_tape_block* b = libspectrum_tape_iterator_init(&it, tape); b != nullptr;
         b = libspectrum_tape_iterator_next(&it)) {
      EXPECT_EQ(libspectrum_tape_block_type(b), LIBSPECTRUM_TAPE_BLOCK_ROM);
      const libspectrum_byte* data = libspectrum_tape_block_data(b);
      const std::size_t n = libspectrum_tape_block_data_length(b);
      Block block;
      // Flag and checksum need two bytes; with fewer, the payload range below would end before it
      // starts. Exactly two bytes give an empty payload.
      if (n < 2) {
        ADD_FAILURE() << "block of " << n << " bytes";
        continue;
      }
      // A ROM block holds the flag, the payload and a checksum over both.
      block.flag = data[0];
      block.payload.assign(data + 1, data + n - 1);
      std::uint8_t x = 0;
      // The stored checksum is the XOR of all bytes before it, so including it must give zero:
      // 0xFF, 0x10, 0x20, 0x33 make 0xFC, and 0xFC ^ 0xFC is 0.
      for (std::size_t i = 0; i < n; ++i) x ^= data[i];
      block.checksum_ok = x == 0;
      blocks.push_back(std::move(block));
    }
  }
  libspectrum_tape_free(tape);
  return blocks;
}

// On false `types` is left empty, whatever it held before. Unlike libspectrum_read, a file that
// cannot be identified or read does not fail the test.
bool libspectrum_block_types(const Bytes& image, const std::string& name, std::vector<int>& types) {
  types.clear();
  static const bool ready = libspectrum_init() == LIBSPECTRUM_ERROR_NONE;
  EXPECT_TRUE(ready);
  libspectrum_id_t type = LIBSPECTRUM_ID_UNKNOWN;
  if (libspectrum_identify_file(&type, name.c_str(), image.data(), image.size()) !=
      LIBSPECTRUM_ERROR_NONE) {
    return false;
  }
  libspectrum_tape* tape = libspectrum_tape_alloc();
  // A refusal is an answer here, not a failure (libspectrum still prints it).
  if (libspectrum_tape_read(tape, image.data(), image.size(), type, name.c_str()) !=
      LIBSPECTRUM_ERROR_NONE) {
    libspectrum_tape_free(tape);
    return false;
  }
  libspectrum_tape_iterator it;
  for (libspectrum_tape_block* b = libspectrum_tape_iterator_init(&it, tape); b != nullptr;
       b = libspectrum_tape_iterator_next(&it)) {
    types.push_back(static_cast<int>(libspectrum_tape_block_type(b)));
  }
  libspectrum_tape_free(tape);
  return true;
}

// A payload of the wrong size fails the test and yields zeros and an empty name. Words are low
// byte first: 0x00, 0x02 reads as 512.
HeaderFields header_fields(const Block& block) {
  HeaderFields f{};
  if (block.payload.size() != 17) {
    ADD_FAILURE() << "header block of " << block.payload.size() << " bytes";
    return f;
  }
  const auto& p = block.payload;
  f.type = p[0];
  f.name.assign(p.begin() + 1, p.begin() + 11);
  f.length = static_cast<std::uint16_t>(p[11] | p[12] << 8);
  f.param1 = static_cast<std::uint16_t>(p[13] | p[14] << 8);
  f.param2 = static_cast<std::uint16_t>(p[15] | p[16] << 8);
  return f;
}

std::vector<std::string> entry_names(const std::vector<Block>& blocks) {
  std::vector<std::string> names;
  // Written as i + 1 < size so that an empty list does not underflow and a last header without its
  // data block is left out: five blocks give two names.
  for (std::size_t i = 0; i + 1 < blocks.size(); i += 2)
    names.push_back(header_fields(blocks[i]).name);
  return names;
}

}  // namespace tape_test

namespace tape_test {

std::optional<Bytes> snapshot(const std::string& path) {
  // Checked first because read_all would fail the test on a missing file.
  if (!exists(path)) return std::nullopt;
  return read_all(path);
}

void restore(const std::string& path, const std::optional<Bytes>& content) {
  // Results are ignored, since either file may be absent. The journal has to go as well, or it
  // would lie beside content it was not written for.
  std::remove(path.c_str());
  std::remove((path + "-journal").c_str());
  if (content) write_all(path, *content);
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// `n` must not exceed the image's size; equal to it gives empty bytes.
Bytes tail_after(const Bytes& image, std::size_t n) {
  return Bytes(image.begin() + static_cast<std::ptrdiff_t>(n), image.end());
}

Bytes with_autostart(Bytes file, std::uint16_t line) {
  return concat(std::move(file), {0x80, 0xAA, static_cast<std::uint8_t>(line & 0xFF),
                                  static_cast<std::uint8_t>(line >> 8)});
}

// The tape must exist, since realpath resolves it, links included, and the journal is placed and
// named after the real file. Only the journal is written; with empty `bytes` it holds the head
// alone.
void leave_journal(const std::string& tape, std::int64_t start, const Bytes& bytes) {
  char* real = ::realpath(tape.c_str(), nullptr);
  ASSERT_NE(real, nullptr) << tape;
  const std::string real_path = real;
  std::free(real);
  files::Journal head;
  head.start = start;
  head.tape_name = real_path.substr(real_path.find_last_of('/') + 1);
  std::vector<std::uint8_t> journal = files::encode_journal_head(head);
  if (!bytes.empty()) files::encode_piece(start, bytes, std::nullopt, journal);
  const std::string path = files::journal_path(real_path);
  auto created = files::create_journal(files::posix_sys(), path);
  ASSERT_TRUE(created.ok()) << files::format_report(created.error());
  auto written = files::start_journal(files::posix_sys(), path, *created, journal);
  ASSERT_TRUE(written.ok()) << files::format_report(written.error());
}

// `recovered` is written only when the tape is held; on a failure it keeps its old value.
std::optional<tape::Session> hold(const std::string& tape, bool* recovered) {
  auto opened = tape::open_tape(files::posix_sys(), tape);
  if (!opened) {
    ADD_FAILURE() << files::format_report(opened.error());
    return std::nullopt;
  }
  if (opened->kind != tape::Opened::Kind::Held) {
    ADD_FAILURE() << "not held: " << static_cast<int>(opened->kind);
    return std::nullopt;
  }
  if (recovered) *recovered = opened->recovered;
  return std::move(opened->session);
}

// A reading with no blocks and no problems also counts as clean.
bool TapeReading::clean() const {
  return problems.empty() && std::all_of(blocks.begin(), blocks.end(), [](const ReadBlock& b) {
           return b.length_ok && b.checksum_ok;
         });
}

// `base` is the offset that bytes[0] stands for. The payload spans point into `bytes`, which must
// outlive the result.
TapeReading walk_tape(const tape::Layout& layout, std::span<const std::uint8_t> bytes,
                      std::uint64_t base) {
  TapeReading reading;
  tape::SpanBytes source(bytes);
  tape::TapeWalker walker(layout, source, base);
  tape::TapeBlock b;
  // Bytes in memory never fail to read.
  while (walker.next(b).value()) {
    ReadBlock r{b.offset, b.size, b.id, b.data, b.flag, {}, b.length_ok, b.checksum_ok};
    if (b.data && b.payload_size > 0) {
      // The payload sits in front of the checksum, at the block's end.
      const std::size_t end = static_cast<std::size_t>(b.offset + b.size - base) - 1;
      r.payload = bytes.subspan(end - static_cast<std::size_t>(b.payload_size),
                                static_cast<std::size_t>(b.payload_size));
    }
    reading.blocks.push_back(r);
  }
  // The loop ends both at the end of the tape and at a problem, so the walker is asked afterwards
  // which it was.
  if (walker.problem()) reading.problems.push_back(*walker.problem());
  return reading;
}

void expect_code_then_basic(const std::vector<Block>& blocks, const std::string& name,
                            const Bytes& basic, std::uint16_t program) {
  // Fatal, because the fixed indexes below need all four blocks.
  ASSERT_EQ(blocks.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(blocks[i].flag, i % 2 == 0 ? 0x00 : 0xFF) << "block " << i;
    EXPECT_TRUE(blocks[i].checksum_ok) << "block " << i;
  }
  const HeaderFields code = header_fields(blocks[0]);
  EXPECT_EQ(code.type, 3);
  EXPECT_EQ(code.name, "GAME      ");
  EXPECT_EQ(code.length, 3);
  EXPECT_EQ(code.param1, 512);
  EXPECT_EQ(blocks[1].payload, (Bytes{0x10, 0x20, 0x33}));
  const HeaderFields program_header = header_fields(blocks[2]);
  EXPECT_EQ(program_header.type, 0);
  EXPECT_EQ(program_header.name, name);
  EXPECT_EQ(program_header.length, basic.size());
  EXPECT_EQ(program_header.param1, 10);  // the autostart line
  EXPECT_EQ(program_header.param2, program);
  EXPECT_EQ(blocks[3].payload, basic);
}

}  // namespace tape_test
