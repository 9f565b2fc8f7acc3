// zxreel list on a TZX tape with one block of every kind TZX 1.20 defines,
// and of the deprecated kinds a reader must still walk over, each made here
// from its layout. libspectrum reads the same tape (less the kinds it does
// not know) as the oracle of where each block ends.
#include <gtest/gtest.h>
#include <libspectrum.h>

#include <string>
#include <vector>

#include "cli/run_zxreel.h"
#include "support/tape_test_support.h"

namespace {

using tape_test::Bytes;

Bytes word(unsigned w) {
  return {static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>(w >> 8)};
}
Bytes word3(unsigned w) {
  return {static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>(w >> 8),
          static_cast<std::uint8_t>(w >> 16)};
}
Bytes dword(unsigned w) {
  return {static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>(w >> 8),
          static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
}
Bytes text(std::string_view s) {
  return Bytes(s.begin(), s.end());
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A block as TAP holds it: flag, payload, XOR of both.
Bytes tap_block(std::uint8_t flag, const Bytes& payload) {
  std::uint8_t x = flag;
  for (const auto b : payload) x ^= b;
  return cat({{flag}, payload, {x}});
}

const Bytes kSignature = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
const Bytes kHeader = cat({{3}, text("screen    "), word(6), word(32768), word(6)});
const Bytes kData = tap_block(0xFF, {1, 2, 3, 4, 5, 6});
const Bytes kPure = tap_block(0x55, {9, 9});

struct Kind {
  const char* name;
  Bytes block;       // ID and body
  bool libspectrum;  // libspectrum 1.5 reads this kind (it refuses the others)
  const char* line;  // what list prints for it ("" when the line comes with the next block)
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> k = {
      // 0x10: pause, length, then the block as in TAP (a code header).
      {"0x10 standard speed data", cat({{0x10}, word(1000), word(19), tap_block(0x00, kHeader)}),
       true, ""},
      // 0x11: pilot, sync 1, sync 2, zero, one, pilot pulses, used bits,
      // pause, 3-byte length, data: the header's data block, at turbo speed.
      {"0x11 turbo speed data",
       cat({{0x11},
            word(2168),
            word(667),
            word(735),
            word(855),
            word(1710),
            word(3223),
            {8},
            word(1000),
            word3(static_cast<unsigned>(kData.size())),
            kData}),
       true, "    1  Bytes            screen          6  start 32768   ok"},
      // 0x12: pulse length, pulse count.
      {"0x12 pure tone", cat({{0x12}, word(2168), word(100)}), true,
       "       TZX block 0x12   pure tone, 100 pulses of 2168 T-states"},
      // 0x13: count, then that many pulse lengths.
      {"0x13 pulse sequence", cat({{0x13, 2}, word(667), word(735)}), true,
       "       TZX block 0x13   pulse sequence, 2 pulses"},
      // 0x14: zero, one, used bits, pause, 3-byte length, data.
      {"0x14 pure data",
       cat({{0x14},
            word(855),
            word(1710),
            {8},
            word(0),
            word3(static_cast<unsigned>(kPure.size())),
            kPure}),
       true, "    2  headerless data                  2  flag 0x55     ok"},
      // 0x15: T-states per sample, pause, used bits, 3-byte length, samples.
      {"0x15 direct recording", cat({{0x15}, word(79), word(0), {8}, word3(4), {0xAA, 0x55, 1, 2}}),
       true, "       TZX block 0x15   direct recording, 4 bytes"},
      // 0x16 (deprecated): 4-byte length, then that many bytes.
      {"0x16 C64 ROM type data", cat({{0x16}, dword(4), text("abcd")}), false,
       "       TZX block 0x16   C64 ROM type data (deprecated), 4 bytes"},
      // 0x17 (deprecated): the same.
      {"0x17 C64 turbo tape data", cat({{0x17}, dword(2), text("ab")}), false,
       "       TZX block 0x17   C64 turbo tape data (deprecated), 2 bytes"},
      // 0x18: 4-byte length; pause, 3-byte rate, compression, 4-byte pulse
      // count, samples.
      {"0x18 CSW recording",
       cat({{0x18}, dword(13), word(0), word3(44100), {1}, dword(3), {10, 20, 30}}), false,
       "       TZX block 0x18   CSW recording, 13 bytes"},
      // 0x19: 4-byte length; pause, pilot and data symbol tables (here empty).
      {"0x19 generalized data",
       cat({{0x19}, dword(14), word(0), dword(0), {0, 0}, dword(0), {0, 0}}), true,
       "       TZX block 0x19   generalized data, 14 bytes"},
      // 0x20: the pause in ms; 0 stops the tape.
      {"0x20 pause", cat({{0x20}, word(500)}), true, "       TZX block 0x20   pause 500 ms"},
      {"0x20 stop the tape", cat({{0x20}, word(0)}), true, "       TZX block 0x20   stop the tape"},
      // 0x21: name length, name.
      {"0x21 group start", cat({{0x21, 6}, text("Side A")}), true,
       "       TZX block 0x21   group start \"Side A\""},
      {"0x22 group end", {0x22}, true, "       TZX block 0x22   group end"},
      // 0x23: a signed block offset.
      {"0x23 jump", cat({{0x23}, word(0xFFFF)}), true, "       TZX block 0x23   jump by -1 blocks"},
      // 0x24: repetitions.
      {"0x24 loop start", cat({{0x24}, word(3)}), true,
       "       TZX block 0x24   loop start, 3 repetitions"},
      {"0x25 loop end", {0x25}, true, "       TZX block 0x25   loop end"},
      // 0x26: count, then that many block offsets.
      {"0x26 call sequence", cat({{0x26}, word(2), word(1), word(2)}), false,
       "       TZX block 0x26   call sequence, 2 calls"},
      {"0x27 return from sequence", {0x27}, false, "       TZX block 0x27   return from sequence"},
      // 0x28: length; count, then offset, text length, text for each.
      {"0x28 select block", cat({{0x28}, word(8), {1}, word(1), {4}, text("Game")}), true,
       "       TZX block 0x28   select block, 1 choice"},
      // 0x2A: 4-byte length 0.
      {"0x2A stop the tape if in 48K mode", cat({{0x2A}, dword(0)}), true,
       "       TZX block 0x2A   stop the tape if in 48K mode"},
      // 0x2B: 4-byte length 1, the level.
      {"0x2B set signal level", cat({{0x2B}, dword(1), {1}}), true,
       "       TZX block 0x2B   set signal level high"},
      // 0x30: length, text; a control character in it is shown as "?".
      {"0x30 text description", cat({{0x30, 7}, text("hello\x1b!")}), true,
       "       TZX block 0x30   text description \"hello?!\""},
      // 0x31: seconds to show it, length, text.
      {"0x31 message", cat({{0x31, 2, 4}, text("stop")}), true,
       "       TZX block 0x31   message for 2 s \"stop\""},
      // 0x32: length; count, then ID, length, text for each.
      {"0x32 archive info", cat({{0x32}, word(13), {2, 0, 4}, text("Game"), {3, 4}, text("1985")}),
       true, "       TZX block 0x32   archive info: title \"Game\", year \"1985\""},
      // The other fields by name, first among them one that is not the title;
      // a comment (0xFF), an ID of no name of its own (a text), an empty text.
      {"0x32 archive info of every other field",
       cat({{0x32},    word(61),        {9},    {1, 5},           text("Maker"), {2, 0},
            {4, 7},    text("English"), {5, 4}, text("Game"),     {6, 4},        text("free"),
            {7, 3},    text("ROM"),     {8, 8}, text("Original"), {0xFF, 10},    text("by someone"),
            {0x10, 1}, text("x")}),
       true,
       "       TZX block 0x32   archive info: publisher \"Maker\", author \"\", language "
       "\"English\", type \"Game\", price \"free\", loader \"ROM\", origin \"Original\", "
       "comment \"by someone\", text \"x\""},
      // 0x33: count, then type, ID and use for each.
      {"0x33 hardware type",
       {0x33, 1, 0, 0, 1},
       true,
       "       TZX block 0x33   hardware type, 1 entry"},
      // 0x34 (deprecated): 8 bytes of emulator settings.
      {"0x34 emulation info", cat({{0x34}, Bytes(8, 0)}), false,
       "       TZX block 0x34   emulation info (deprecated)"},
      // 0x35: a 16-character ID, 4-byte length, data.
      {"0x35 custom info", cat({{0x35}, text("POKEs           "), dword(3), text("abc")}), true,
       "       TZX block 0x35   custom info \"POKEs           \", 3 bytes"},
      // 0x40 (deprecated): snapshot type, 3-byte length, snapshot.
      {"0x40 snapshot", cat({{0x40, 0}, word3(3), text("xyz")}), false,
       "       TZX block 0x40   snapshot (deprecated), 3 bytes"},
      // 0x5A: the rest of a signature, where two files were joined.
      {"0x5A glue", cat({{0x5A}, text("XTape!\x1a"), {1, 20}}), true,
       "       TZX block 0x5A   glue, TZX 1.20"},
  };
  return k;
}

// The tape of the kinds `take` picks, in table order; where each begins is
// noted in `starts`.
template <class Take>
Bytes tape_of(Take take, std::vector<std::size_t>* starts = nullptr) {
  Bytes tape = kSignature;
  for (const Kind& k : kinds()) {
    if (!take(k)) continue;
    if (starts) starts->push_back(tape.size());
    tape.insert(tape.end(), k.block.begin(), k.block.end());
  }
  return tape;
}

TEST(ListTzx, EveryBlockKindGetsItsLineAndLibspectrumAgreesWhereEachEnds) {
  tape_test::TempDir dir;
  const Bytes tape = tape_of([](const Kind&) { return true; });
  tape_test::write_all(dir.file("all.tzx"), tape);
  const auto r = cli_test::run_zxreel({"list", "all.tzx"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string expected = "    #  kind             name       length  start         blocks\n";
  for (const Kind& k : kinds()) {
    if (*k.line != '\0') expected += std::string(k.line) + "\n";
  }
  expected += "all.tzx: TZX, 2 entries, " + std::to_string(kinds().size()) + " blocks, " +
              std::to_string(tape.size()) + " bytes; every block whole and right\n";
  EXPECT_EQ(r.out, expected);

  // libspectrum refuses the kinds it does not know; without them it reads
  // every block, where list found it (a glue block joins two files and is no
  // block of its own to libspectrum).
  std::vector<int> types;
  ASSERT_FALSE(tape_test::libspectrum_block_types(tape, "all.tzx", types))
      << "libspectrum now reads every kind: drop the filter below";
  const Bytes known = tape_of([](const Kind& k) { return k.libspectrum; });
  ASSERT_TRUE(tape_test::libspectrum_block_types(known, "known.tzx", types));
  std::vector<int> ids;
  for (const Kind& k : kinds()) {
    if (k.libspectrum && k.block[0] != 0x5A) ids.push_back(k.block[0]);
  }
  EXPECT_EQ(types, ids) << "libspectrum's block types are the TZX IDs";
  tape_test::write_all(dir.file("known.tzx"), known);
  const auto listed = cli_test::run_zxreel({"list", "known.tzx"}, dir.path());
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find(", " + std::to_string(ids.size() + 1) + " blocks, "), std::string::npos)
      << listed.out;
}

TEST(ListTzx, EachKindCutShortByOneByteIsDamageAtItsOffset) {
  tape_test::TempDir dir;
  std::vector<std::size_t> starts;
  const Bytes whole = tape_of([](const Kind&) { return true; }, &starts);
  for (std::size_t i = 0; i < kinds().size(); ++i) {
    const Kind& k = kinds()[i];
    // A block that is its ID alone cannot lose a byte and stay a block.
    if (k.block.size() == 1) continue;
    SCOPED_TRACE(k.name);
    const std::size_t end = starts[i] + k.block.size();
    tape_test::write_all(dir.file("cut.tzx"), Bytes(whole.begin(), whole.begin() + end - 1));
    const auto r = cli_test::run_zxreel({"list", "cut.tzx"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("; last block cut short at " + std::to_string(starts[i]) + "\n"),
              std::string::npos)
        << r.out;
    if (*k.line != '\0') {
      EXPECT_EQ(r.out.find(std::string(k.line) + "\n"), std::string::npos)
          << "a cut block has no line";
    }
  }
}

TEST(ListTzx, ATapeZxreelAppendedToAfterOtherBlocksLists) {
  tape_test::TempDir dir;
  // A tape from elsewhere: a text and a pause, then zxreel adds a file.
  Bytes tape = cat({kSignature, {0x30, 4}, text("demo"), {0x20}, word(100)});
  tape_test::write_all(dir.file("t.tzx"), tape);
  tape_test::write_all(dir.file("game.$c"), tape_test::hobeta("game", 'C', 32768, 3, {1, 2, 3}));
  auto r = cli_test::run_zxreel({"add", "-t", "t.tzx", "game.$c"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  r = cli_test::run_zxreel({"list", "t.tzx"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("       TZX block 0x30   text description \"demo\"\n"
                       "       TZX block 0x20   pause 100 ms\n"
                       "    1  Bytes            game            3  start 32768   ok\n"
                       "t.tzx: TZX, 1 entry, 4 blocks, "),
            std::string::npos)
      << r.out;
}

TEST(ListTzx, AnIdOfNoKindStopsTheReadingAsDamage) {
  tape_test::TempDir dir;
  const Bytes tape = cat({kSignature, {0x20}, word(100), {0x42, 1, 2, 3}});
  tape_test::write_all(dir.file("odd.tzx"), tape);
  const auto r = cli_test::run_zxreel({"list", "odd.tzx"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("TZX block 0x20   pause 100 ms\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("; a block of unknown kind 0x42 at 13, read no further\n"),
            std::string::npos)
      << r.out;
}

// A generalized data block (0x19) with its counts: pause 0, TOTP pilot
// symbols of NPP pulses from an alphabet of ASP, TOTD data symbols of NPD
// pulses from ASD; `rest` is what follows the 14 bytes of counts.
Bytes generalized(unsigned length, unsigned totp, std::uint8_t npp, std::uint8_t asp, unsigned totd,
                  std::uint8_t npd, std::uint8_t asd, const Bytes& rest) {
  return cat(
      {{0x19}, dword(length), word(0), dword(totp), {npp, asp}, dword(totd), {npd, asd}, rest});
}

// Pilot: one symbol of 2 pulses (5 bytes), 2 runs of it (6 bytes); data: 2
// symbols of 2 pulses (10 bytes), 8 symbols of 1 bit (1 byte): 22 bytes
// behind the counts, 36 in all.
const Bytes kGeneralizedTables = cat({{0},
                                      word(100),
                                      word(100),
                                      {0},
                                      word(500),
                                      {0},
                                      word(200),
                                      {0},
                                      word(300),
                                      word(300),
                                      {0},
                                      word(600),
                                      word(600),
                                      {0x5A}});

struct Inside {
  const char* name;
  Bytes blocks;        // behind the signature
  const char* fault;   // "" when every block is right
  std::size_t at = 0;  // where in `blocks` the block at fault begins
};

TEST(ListTzx, CountsInsideABlockThatPromiseMoreThanItHoldsAreDamageAtItsOffset) {
  const std::vector<Inside> cases = {
      {"archive info whose texts fit", cat({{0x32}, word(7), {1, 0, 4}, text("Game")}), ""},
      {"archive info whose count promises a text more",
       cat({{0x32}, word(7), {2, 0, 4}, text("Game")}),
       "its count promises more texts than it holds"},
      {"archive info whose text runs past the block",
       cat({{0x32}, word(7), {1, 0, 5}, text("Game")}),
       "its count promises more texts than it holds"},
      {"archive info of no bytes at all", cat({{0x32}, word(0)}),
       "its length leaves no room for its own fields"},
      {"select block whose count promises a choice more",
       cat({{0x28}, word(8), {2}, word(1), {4}, text("Game")}),
       "its count promises more choices than it holds"},
      {"generalized data whose tables fit", generalized(36, 2, 2, 1, 8, 2, 2, kGeneralizedTables),
       ""},
      {"generalized data whose data runs a byte past the block",
       generalized(36, 2, 2, 1, 9, 2, 2, cat({kGeneralizedTables})),
       "its symbol tables or data run past the block"},
      {"generalized data shorter than its counts", cat({{0x19}, dword(10), Bytes(10, 0)}),
       "its length leaves no room for its own fields"},
      {"CSW recording shorter than its fields", cat({{0x18}, dword(4), Bytes(4, 0)}),
       "its length leaves no room for its own fields"},
      {"set signal level without its level", cat({{0x2B}, dword(0)}),
       "its length leaves no room for its own fields"},
      {"group end with no group open", {0x22}, "a group end with no group open"},
      {"group inside a group", cat({{0x21, 1}, text("A"), {0x21, 1}, text("B"), {0x22}}),
       "a group start inside a group", 3},
      {"loop of no repetitions", cat({{0x24}, word(0), {0x25}}), "a loop of no repetitions"},
      {"loop inside a loop", cat({{0x24}, word(2), {0x24}, word(2), {0x25}}),
       "a loop start inside a loop", 3},
      {"loop end with no loop open", cat({{0x20}, word(10), {0x25}}),
       "a loop end with no loop open", 3},
      {"a group around a loop", cat({{0x21, 1}, text("A"), {0x24}, word(2), {0x25, 0x22}}), ""},
  };
  tape_test::TempDir dir;
  for (const Inside& c : cases) {
    SCOPED_TRACE(c.name);
    tape_test::write_all(dir.file("t.tzx"), cat({kSignature, c.blocks}));
    const auto r = cli_test::run_zxreel({"list", "t.tzx"}, dir.path());
    if (*c.fault == '\0') {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_NE(r.out.find("; every block whole and right\n"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("damaged"), std::string::npos) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string said =
        "; damaged at " + std::to_string(kSignature.size() + c.at) + ": " + c.fault + "\n";
    EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("; 1 block damaged\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("every block whole and right"), std::string::npos) << r.out;
  }
}

TEST(ListTzx, AGeneralizedDataBlockLargerThanTheWindowIsWeighedByItsCounts) {
  // 1 MiB and more of data symbols of 1 bit: 8 of them to a byte.
  const unsigned data = (1u << 20) + 100;
  const Bytes symbols = cat({{0}, word(300), word(300), {0}, word(600), word(600)});
  const auto block = [&](unsigned totd) {
    Bytes b = generalized(14 + 10 + data, 0, 0, 0, totd, 2, 2, symbols);
    b.resize(b.size() + data, 0x55);
    return b;
  };
  tape_test::TempDir dir;
  tape_test::write_all(dir.file("fits.tzx"), cat({kSignature, block(8 * data)}));
  auto r = cli_test::run_zxreel({"list", "fits.tzx"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  tape_test::write_all(dir.file("over.tzx"), cat({kSignature, block(8 * data + 1)}));
  r = cli_test::run_zxreel({"list", "over.tzx"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("; damaged at 10: its symbol tables or data run past the block\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
