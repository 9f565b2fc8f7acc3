// What a file whose header is refused turns out to be: a tape image by its
// bytes (the TZX signature, a clean walk as TAP or SPC) or its name, a disk
// image by its bytes, or nothing zxreel knows.
#include "trdos/file_kind.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/disk_images.h"
#include "support/tape_test_support.h"

namespace {

using tape_test::Bytes;
using trdos::KnownKind;

// One block: SPC counts the payload in its length word and XORs the payload
// alone; TAP counts flag and checksum too and XORs the flag in.
Bytes block(bool tap, std::uint8_t flag, const Bytes& payload) {
  const std::size_t length = payload.size() + (tap ? 2 : 0);
  Bytes out = {static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8),
               flag};
  std::uint8_t x = tap ? flag : 0;
  for (std::uint8_t b : payload) {
    out.push_back(b);
    x ^= b;
  }
  out.push_back(x);
  return out;
}

// A Bytes entry "screen" of 3 bytes at 16384: its header block, then its data.
Bytes tape_entry(bool tap) {
  const Bytes head = {3, 's', 'c', 'r', 'e', 'e', 'n', ' ', ' ', ' ', ' ', 3, 0, 0, 0x40, 3, 0};
  return tape_test::concat(block(tap, 0x00, head), block(tap, 0xFF, {1, 2, 3}));
}

TEST(KnownKind, ByBytesThenByName) {
  using Kind = KnownKind::Kind;
  const Bytes not_a_tape = tape_test::pattern(300);
  Bytes damaged_tap = tape_entry(true);
  damaged_tap.back() ^= 1;
  Bytes tzx = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
  tzx = tape_test::concat(tzx, {0x10, 0xE8, 0x03});
  tzx = tape_test::concat(tzx, tape_entry(true));
  const Bytes game = tape_test::hobeta("game", 'C', 32768, 300, tape_test::pattern(300));
  struct Row {
    const char* name;
    const char* file;
    Bytes bytes;
    std::optional<Kind> kind;
    trdos::ImageKind image = trdos::ImageKind::Trd;
  };
  const Row rows[] = {
      {"TZX signature, any name", "game.dat", tzx, Kind::TapeImage},
      {"a clean TAP, any name", "game.bin", tape_entry(true), Kind::TapeImage},
      {"a clean SPC, any name", "game.bin", tape_entry(false), Kind::TapeImage},
      {"two clean TAP entries", "x", tape_test::concat(tape_entry(true), tape_entry(true)),
       Kind::TapeImage},
      {"a TAP with a wrong checksum is not known by its bytes", "game.bin", damaged_tap,
       std::nullopt},
      {"... but by its name", "GAME.TAP", damaged_tap, Kind::TapeImage},
      {".tzx in any case", "x.Tzx", not_a_tape, Kind::TapeImage},
      {".spc", "x.spc", not_a_tape, Kind::TapeImage},
      {"a stray byte behind a clean TAP", "x.bin", tape_test::concat(tape_entry(true), {0}),
       std::nullopt},
      {"a TRD image, another name", "disk.img", tape_test::trd_image({game}), Kind::DiskImage},
      {"an SCL image, another name", "disk", tape_test::scl_image({game}), Kind::DiskImage,
       trdos::ImageKind::Scl},
      {"anything else", "notes.txt", not_a_tape, std::nullopt},
      {"empty, no name of a tape", "empty", {}, std::nullopt},
  };
  support::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir.file(row.file);
    tape_test::write_all(path, row.bytes);
    auto source = trdos::read_source(files::posix_sys(), path, trdos::ShortSource::Refused);
    ASSERT_TRUE(source.ok());
    const std::optional<KnownKind> known = trdos::known_kind(files::posix_sys(), *source);
    ASSERT_EQ(known.has_value(), row.kind.has_value());
    if (!known) continue;
    EXPECT_EQ(known->kind, *row.kind);
    if (known->kind == Kind::DiskImage) {
      EXPECT_EQ(known->image, row.image);
    }
    std::remove(path.c_str());
  }
}

}  // namespace
