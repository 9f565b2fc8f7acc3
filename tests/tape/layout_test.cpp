// The three tape layouts: the name that chooses them, the bytes they write
// (against hand-written rows and against libspectrum, which reads them by
// extension and writes them with its own writer), and the reader that splits
// a tape image back into blocks.
#include "tape/layout.h"

#include <gtest/gtest.h>
#include <libspectrum.h>

#include <string>
#include <vector>

#include "support/tape_test_support.h"
#include "trdos/tape_header.h"

namespace {

using tape::Layout;
using tape::ReadProblem;
using tape_test::Bytes;

trdos::BETAHEADER beta_of(const Bytes& b) {
  return tape::from_bytes<trdos::BETAHEADER>(std::span<const std::uint8_t, 17>(b.data(), 17));
}

Bytes entry(const Layout& layout, const tape::TAPEHEADER& record, const Bytes& payload,
            bool first) {
  Bytes out = {0xAA};  // replaced, not appended to
  layout.encode_entry(record, payload, first, out);
  EXPECT_EQ(out.size(), layout.entry_size(payload.size(), first));
  return out;
}

// A code file of 3 bytes at 512, and a BASIC program of 300 bytes (250 without
// variables) that starts at line 10.
const Bytes kCodeData = {0x10, 0x20, 0x33};
const Bytes kBasicData = tape_test::pattern(300, 5);

tape::TAPEHEADER code_record() {
  return trdos::MAKETAPEHEADER(beta_of(tape_test::beta_header("GAME", 'C', 512, 3, 1)));
}

tape::TAPEHEADER basic_record() {
  tape::TAPEHEADER t =
      trdos::MAKETAPEHEADER(beta_of(tape_test::beta_header("loader", 'B', 300, 250, 2)));
  t.BG.STADR.set(10);
  t.CB = tape::header_checksum(t);
  return t;
}

// A tape of the code entry and then the BASIC entry.
Bytes two_entries(const Layout& layout) {
  Bytes tape = entry(layout, code_record(), kCodeData, true);
  const Bytes second = entry(layout, basic_record(), kBasicData, false);
  tape.insert(tape.end(), second.begin(), second.end());
  return tape;
}

const Layout* const kLayouts[] = {&tape::kSpcLayout, &tape::kTapLayout, &tape::kTzxLayout};

std::string file_name(const Layout& layout) {
  std::string ext(layout.name);
  for (char& c : ext) c = static_cast<char>(c - 'A' + 'a');
  return "tape." + ext;
}

TEST(LayoutFor, TheNameEndingChooses) {
  struct Row {
    const char* name;
    std::string_view layout;
  };
  const Row rows[] = {
      {"tape_zx.spc", "SPC"},  {"game.tap", "TAP"},     {"GAME.TAP", "TAP"},  {"Game.Tzx", "TZX"},
      {"dir/game.tzx", "TZX"}, {"game.tap.bak", "SPC"}, {"game.tapx", "SPC"}, {"tap", "SPC"},
      {"gametap", "SPC"},      {"a.tzx/b", "SPC"},      {"", "SPC"},          {".tap", "TAP"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(tape::layout_for(row.name).name, row.layout) << row.name;
  }
}

TEST(LayoutEncode, GoldenCodeEntry) {
  // The header block's 17 bytes and their XOR, the same in every layout.
  const Bytes bg = {0x03,                                                     // bytes
                    'G',  'A',  'M', 'E', ' ', ' ', ' ', ' ', ' ', ' ',       // name
                    0x03, 0x00,                                               // length 3
                    0x00, 0x02,                                               // start 512
                    0x03, 0x00};                                              // length again
  const std::uint8_t cb = 0x03 ^ 'G' ^ 'A' ^ 'M' ^ 'E' ^ 0x03 ^ 0x02 ^ 0x03;  // 0x0F
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Row {
    const Layout* layout;
    bool first;
    Bytes expected;
  };
  const Row rows[] = {
      // SPC: lengths count the payload, checksums leave the flag out.
      {&tape::kSpcLayout, true,
       cat({{0x11, 0x00, 0x00}, bg, {cb}, {0x03, 0x00, 0xFF}, kCodeData, {0x03}})},
      // TAP: lengths count flag and checksum, the data checksum takes in 0xFF.
      {&tape::kTapLayout, true,
       cat({{0x13, 0x00, 0x00}, bg, {cb}, {0x05, 0x00, 0xFF}, kCodeData, {0xFC}})},
      // TZX on an empty file: the signature, then TAP blocks behind 0x10 and
      // a pause of 1000 ms.
      {&tape::kTzxLayout, true,
       cat({{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 0x01, 0x14},
            {0x10, 0xE8, 0x03, 0x13, 0x00, 0x00},
            bg,
            {cb},
            {0x10, 0xE8, 0x03, 0x05, 0x00, 0xFF},
            kCodeData,
            {0xFC}})},
      // TZX behind other entries: no signature.
      {&tape::kTzxLayout, false,
       cat({{0x10, 0xE8, 0x03, 0x13, 0x00, 0x00},
            bg,
            {cb},
            {0x10, 0xE8, 0x03, 0x05, 0x00, 0xFF},
            kCodeData,
            {0xFC}})},
  };
  ASSERT_EQ(code_record().CB, cb);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.layout->name) + (row.first ? " first" : " later"));
    EXPECT_EQ(entry(*row.layout, code_record(), kCodeData, row.first), row.expected);
  }
  // In SPC the head is the record's own 24 bytes.
  const auto record = tape::to_bytes(code_record());
  EXPECT_EQ(Bytes(rows[0].expected.begin(), rows[0].expected.begin() + 24),
            Bytes(record.begin(), record.end()));
}

TEST(LayoutEncode, LibspectrumReadsEveryLayoutByItsName) {
  for (const Layout* layout : kLayouts) {
    SCOPED_TRACE(layout->name);
    tape_test::expect_code_then_basic(
        tape_test::read_tape(two_entries(*layout), file_name(*layout)), "loader    ", kBasicData,
        250);
  }
}

TEST(LayoutEncode, LibspectrumWritesTheSameTapAndTzxFromTheSpcTape) {
  const Bytes spc = two_entries(tape::kSpcLayout);
  EXPECT_EQ(tape_test::rewrite_tape(spc, "tape.spc", LIBSPECTRUM_ID_TAPE_TAP),
            two_entries(tape::kTapLayout));
  EXPECT_EQ(tape_test::rewrite_tape(spc, "tape.spc", LIBSPECTRUM_ID_TAPE_TZX),
            two_entries(tape::kTzxLayout));
}

TEST(ReadTape, AGoodTapeOfEachLayout) {
  for (const Layout* layout : kLayouts) {
    SCOPED_TRACE(layout->name);
    const Bytes image = two_entries(*layout);
    const auto reading = tape_test::walk_tape(*layout, image);
    EXPECT_TRUE(reading.clean());
    ASSERT_EQ(reading.blocks.size(), 4u);
    // Each block begins where the one before it ends, the first behind the signature.
    std::uint64_t at = layout->signature.size();
    const std::size_t sizes[] = {17, 3, 17, 300};
    const std::uint8_t flags[] = {0x00, 0xFF, 0x00, 0xFF};
    for (std::size_t i = 0; i < 4; ++i) {
      const auto& b = reading.blocks[i];
      EXPECT_EQ(b.offset, at) << "block " << i;
      EXPECT_EQ(b.size, layout->block_head_size() + sizes[i] + 1) << "block " << i;
      EXPECT_EQ(b.flag, flags[i]);
      EXPECT_EQ(b.payload.size(), sizes[i]);
      at += b.size;
    }
    EXPECT_EQ(at, image.size());
    EXPECT_EQ(Bytes(reading.blocks[3].payload.begin(), reading.blocks[3].payload.end()),
              kBasicData);
    EXPECT_TRUE(tape_test::walk_tape(*layout, {}).clean());
  }
}

TEST(ReadTape, DamageIsFoundWithItsOffset) {
  struct Problem {
    bool any;
    ReadProblem::Kind kind;
    std::uint64_t offset;
  };
  struct Row {
    const char* name;
    // Changes the good two-entry tape; gets the layout and the offsets of the 4 blocks.
    void (*damage)(Bytes& image, const Layout& layout);
    std::size_t blocks;  // blocks read
    int bad_checksum;    // block index, or -1
    int bad_length;      // block index, or -1
    Problem problem;     // CutShort: offset = the last block's payload and checksum
  };
  const Row rows[] = {
      {"a data byte changed",
       [](Bytes& t, const Layout& l) { t[l.signature.size() + l.head_size(false)] ^= 0x01; },
       4,
       1,
       -1,
       {false, {}, 0}},
      {"a header checksum changed",
       [](Bytes& t, const Layout& l) { t[l.signature.size() + l.block_head_size() + 17] ^= 0x80; },
       4,
       0,
       -1,
       {false, {}, 0}},
      {"the last block cut short by one byte",
       [](Bytes& t, const Layout&) { t.pop_back(); },
       3,
       -1,
       -1,
       {true, ReadProblem::Kind::CutShort, 300 + 1}},
      {"one stray byte behind the last block",
       [](Bytes& t, const Layout&) { t.push_back(0x10); },
       4,
       -1,
       -1,
       {true, ReadProblem::Kind::StrayBytes, 0}},
  };
  for (const Layout* layout : kLayouts) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(layout->name) + ": " + row.name);
      const Bytes good = two_entries(*layout);
      Bytes image = good;
      row.damage(image, *layout);
      const auto reading = tape_test::walk_tape(*layout, image);
      EXPECT_FALSE(reading.clean());
      ASSERT_EQ(reading.blocks.size(), row.blocks);
      for (std::size_t i = 0; i < reading.blocks.size(); ++i) {
        EXPECT_EQ(reading.blocks[i].checksum_ok, static_cast<int>(i) != row.bad_checksum) << i;
        EXPECT_EQ(reading.blocks[i].length_ok, static_cast<int>(i) != row.bad_length) << i;
      }
      if (!row.problem.any) {
        EXPECT_TRUE(reading.problems.empty());
        continue;
      }
      ASSERT_EQ(reading.problems.size(), 1u);
      // In TZX a stray 0x10 is the ID of a standard speed block, cut short.
      const bool id = layout->block_ids && row.problem.kind == ReadProblem::Kind::StrayBytes;
      EXPECT_EQ(reading.problems[0].kind, id ? ReadProblem::Kind::CutShort : row.problem.kind);
      // The cut block begins its head and payload and checksum before the end.
      const std::uint64_t expected =
          row.problem.kind == ReadProblem::Kind::CutShort
              ? good.size() - row.problem.offset - layout->block_head_size()
              : good.size();
      EXPECT_EQ(reading.problems[0].offset, expected);
    }
  }
}

TEST(ReadTape, LengthsThatDisagree) {
  // A header that promises 4 bytes in front of a data block of 3.
  tape::TAPEHEADER lying = code_record();
  lying.BG.FLENGTH.set(4);
  lying.CB = tape::header_checksum(lying);
  for (const Layout* layout : kLayouts) {
    SCOPED_TRACE(layout->name);
    const auto reading = tape_test::walk_tape(*layout, entry(*layout, lying, kCodeData, true));
    ASSERT_EQ(reading.blocks.size(), 2u);
    EXPECT_TRUE(reading.blocks[0].length_ok);
    EXPECT_FALSE(reading.blocks[1].length_ok);
    EXPECT_TRUE(reading.blocks[1].checksum_ok);
    EXPECT_TRUE(reading.problems.empty());
  }
  // TAP and TZX: a length word below 2 leaves no room for flag and checksum;
  // the block is wrong but the tape goes on behind it.
  for (const Layout* layout : {&tape::kTapLayout, &tape::kTzxLayout}) {
    SCOPED_TRACE(layout->name);
    Bytes image(layout->signature.begin(), layout->signature.end());
    image.insert(image.end(), layout->block_lead.begin(), layout->block_lead.end());
    image.insert(image.end(), {0x01, 0x00, 0xFF});
    const Bytes rest = entry(*layout, code_record(), kCodeData, false);
    image.insert(image.end(), rest.begin(), rest.end());
    const auto reading = tape_test::walk_tape(*layout, image);
    ASSERT_EQ(reading.blocks.size(), 3u);
    EXPECT_FALSE(reading.blocks[0].length_ok);
    EXPECT_FALSE(reading.blocks[0].checksum_ok);
    EXPECT_TRUE(reading.blocks[1].length_ok && reading.blocks[1].checksum_ok);
    EXPECT_TRUE(reading.blocks[2].length_ok && reading.blocks[2].checksum_ok);
    EXPECT_TRUE(reading.problems.empty());
  }
}

TEST(ReadTape, TzxSignatureAndBlockKinds) {
  const Bytes good = two_entries(tape::kTzxLayout);
  // A TAP tape under a .tzx name: no signature, nothing read.
  const auto tap = tape_test::walk_tape(tape::kTzxLayout, two_entries(tape::kTapLayout));
  EXPECT_TRUE(tap.blocks.empty());
  ASSERT_EQ(tap.problems.size(), 1u);
  EXPECT_EQ(tap.problems[0].kind, ReadProblem::Kind::BadSignature);
  EXPECT_EQ(tap.problems[0].offset, 0u);
  // Cut inside the signature.
  EXPECT_EQ(tape_test::walk_tape(tape::kTzxLayout, Bytes(good.begin(), good.begin() + 9))
                .problems[0]
                .kind,
            ReadProblem::Kind::BadSignature);
  // The signature alone is an empty tape.
  EXPECT_TRUE(
      tape_test::walk_tape(tape::kTzxLayout, Bytes(good.begin(), good.begin() + 10)).clean());
  // Another minor version is still TZX; another major version is not.
  Bytes minor = good;
  minor[9] = 13;
  EXPECT_TRUE(tape_test::walk_tape(tape::kTzxLayout, minor).clean());
  Bytes major = good;
  major[8] = 2;
  EXPECT_EQ(tape_test::walk_tape(tape::kTzxLayout, major).problems.size(), 1u);
  // A block of another kind (here a text description) is walked over by its
  // length; an ID that no TZX version defines stops the reading there.
  Bytes text = good;
  text.insert(text.end(), {0x30, 0x05, 'h', 'e', 'l', 'l', 'o', 0x42, 0x10});
  const auto stopped = tape_test::walk_tape(tape::kTzxLayout, text);
  ASSERT_EQ(stopped.blocks.size(), 5u);
  EXPECT_FALSE(stopped.blocks[4].data);
  EXPECT_EQ(stopped.blocks[4].id, 0x30);
  EXPECT_EQ(stopped.blocks[4].size, 7u);
  ASSERT_EQ(stopped.problems.size(), 1u);
  EXPECT_EQ(stopped.problems[0].kind, ReadProblem::Kind::UnknownBlock);
  EXPECT_EQ(stopped.problems[0].offset, good.size() + 7);
  EXPECT_EQ(stopped.problems[0].id, 0x42);
  // Only the ID is checked: any pause is read.
  Bytes pause = good;
  pause[11] = 0x00;
  pause[12] = 0x00;
  EXPECT_TRUE(tape_test::walk_tape(tape::kTzxLayout, pause).clean());
}

TEST(ReadTape, BlocksAcrossTheWindowAndLargerThanIt) {
  // Small blocks over several windows, then blocks larger than a window: a
  // turbo data block (its checksum right, then wrong) and a generalized data
  // block, passed over.
  Bytes image(tape::kTzxLayout.signature.begin(), tape::kTzxLayout.signature.end());
  std::vector<std::uint64_t> starts;
  const Bytes small = tape_test::pattern(100, 3);
  const std::size_t kSmall = 3 * tape::TapeWalker::kWindow / 100;
  for (std::size_t i = 0; i < kSmall; ++i) {
    starts.push_back(image.size());
    Bytes b(tape::kTzxLayout.block_head_size());  // ID, pause, length, flag
    tape::kTzxLayout.encode_block_head(0x55, small.size(), b);
    image.insert(image.end(), b.begin(), b.end());
    image.insert(image.end(), small.begin(), small.end());
    image.push_back(tape::kTzxLayout.block_checksum(0x55, tape::xor_checksum(small)));
  }
  const Bytes large = tape_test::pattern(3 * tape::TapeWalker::kWindow + 7, 9);
  for (const int wrong : {0, 1}) {
    starts.push_back(image.size());
    const std::size_t n = large.size() + 2;
    const Bytes head = {0x11,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        8,
                        0,
                        0,
                        static_cast<std::uint8_t>(n),
                        static_cast<std::uint8_t>(n >> 8),
                        static_cast<std::uint8_t>(n >> 16),
                        0xFF};
    image.insert(image.end(), head.begin(), head.end());
    image.insert(image.end(), large.begin(), large.end());
    image.push_back(static_cast<std::uint8_t>(tape::xor_checksum(large, 0xFF) ^ wrong));
  }
  starts.push_back(image.size());
  const std::size_t other = 2 * tape::TapeWalker::kWindow;
  image.insert(image.end(),
               {0x19, static_cast<std::uint8_t>(other), static_cast<std::uint8_t>(other >> 8),
                static_cast<std::uint8_t>(other >> 16), 0});
  image.resize(image.size() + other, 0);
  starts.push_back(image.size());
  image.insert(image.end(), {0x20, 0, 0});

  const auto reading = tape_test::walk_tape(tape::kTzxLayout, image);
  EXPECT_TRUE(reading.problems.empty());
  ASSERT_EQ(reading.blocks.size(), starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    ASSERT_EQ(reading.blocks[i].offset, starts[i]) << i;
    const bool wrong = i == kSmall + 1;
    ASSERT_EQ(reading.blocks[i].checksum_ok, !wrong) << i;
  }
  EXPECT_EQ(Bytes(reading.blocks[kSmall].payload.begin(), reading.blocks[kSmall].payload.end()),
            large);
  EXPECT_FALSE(reading.blocks[kSmall + 2].data);
  EXPECT_EQ(reading.blocks.back().offset + reading.blocks.back().size, image.size());
}

TEST(LayoutTakes, OnlyATzxFileNeedsItsSignature) {
  const Bytes tzx = two_entries(tape::kTzxLayout);
  const Bytes tap = two_entries(tape::kTapLayout);
  const std::span<const std::uint8_t> tzx_start(tzx.data(), 10);
  const std::span<const std::uint8_t> tap_start(tap.data(), 10);
  EXPECT_TRUE(tape::kTzxLayout.takes({}, 0));
  EXPECT_TRUE(tape::kTzxLayout.takes(tzx_start, tzx.size()));
  EXPECT_FALSE(tape::kTzxLayout.takes(tap_start, tap.size()));
  EXPECT_FALSE(tape::kTzxLayout.takes(tzx_start.first(9), 9));
  EXPECT_TRUE(tape::kTapLayout.takes({}, tzx.size()));
  EXPECT_TRUE(tape::kSpcLayout.takes(tap_start, tap.size()));
}

// How many of `bytes` (the file's contents from byte `base` on) are whole
// entries, one after another from the first byte, as the walker sees them: a
// header block and its data block of the header's length, both standard
// speed blocks with right checksums.
std::size_t whole_entries(const Layout& layout, std::span<const std::uint8_t> bytes,
                          std::uint64_t base) {
  tape::SpanBytes source(bytes);
  tape::TapeWalker walker(layout, source, base);
  std::size_t whole = 0;
  tape::TapeBlock head, data;
  for (;;) {
    if (!walker.next(head).value() || !walker.next(data).value()) break;
    const bool ok = head.id == 0x10 && head.is_header() && head.checksum_ok && head.length_ok &&
                    data.id == 0x10 && data.data && data.flag == 0xFF &&
                    data.payload_size == head.header().FLENGTH.get() && data.checksum_ok;
    if (!ok) break;
    whole = static_cast<std::size_t>(data.offset + data.size - base);
  }
  return whole;
}

TEST(WholeEntries, AnAddCutAtEveryByte) {
  for (const Layout* layout : kLayouts) {
    SCOPED_TRACE(layout->name);
    const Bytes first = entry(*layout, code_record(), kCodeData, true);
    const Bytes second = entry(*layout, basic_record(), kBasicData, false);
    const Bytes both = two_entries(*layout);
    for (std::size_t cut = 0; cut <= both.size(); ++cut) {
      const std::span<const std::uint8_t> image(both.data(), cut);
      const std::size_t expected = cut == both.size()    ? both.size()
                                   : cut >= first.size() ? first.size()
                                                         : 0;
      ASSERT_EQ(whole_entries(*layout, image, 0), expected) << "cut at " << cut;
      // The same seen from where the second entry begins.
      if (cut >= first.size()) {
        ASSERT_EQ(whole_entries(*layout, image.subspan(first.size()), first.size()),
                  expected - first.size())
            << "cut at " << cut;
      }
    }
    // A changed byte anywhere in the second entry makes it not whole, but
    // for the TZX pauses, which are not checked.
    const std::size_t data_block = layout->block_head_size() + 17 + 1;
    for (std::size_t at = 0; at < second.size(); ++at) {
      const bool pause = !layout->block_lead.empty() &&
                         (at == 1 || at == 2 || at == data_block + 1 || at == data_block + 2);
      if (pause) continue;
      Bytes bad = both;
      bad[first.size() + at] ^= 0x40;
      const std::size_t whole = whole_entries(*layout, bad, 0);
      EXPECT_TRUE(whole == first.size()) << "byte " << at << " of the second entry: " << whole;
    }
  }
}

}  // namespace
