// The trace of machine-code loaders and what it makes of them: fixtures made
// with pasmo and zmakebas, and the corpus image whose boot reads the disk
// through TR-DOS.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/disk_images.h"
#include "support/mc_fixtures.h"
#include "support/sample_corpus.h"
#include "tape/formats.h"
#include "trdos/convert.h"
#include "trdos/disk_image.h"
#include "trdos/source.h"

namespace {

using tape_test::Bytes;
using tape_test::CodeIn;
using tape_test::McFixture;

struct Converted {
  trdos::DiskImage image;
  trdos::McLoader loader;
};

// The image's first file (the boot) traced and converted.
Converted convert(const std::string& path) {
  auto loaded = trdos::load_disk_image(files::posix_sys(), path);
  if (!loaded || !*loaded) {
    ADD_FAILURE() << path << " does not read as an image";
    return {};
  }
  Converted c{std::move(**loaded), {}};
  const trdos::ImageFile& boot = c.image.files.at(0);
  c.loader =
      trdos::convert_mc_loader(c.image, boot, trdos::image_source(path + "/boot.B", c.image, boot));
  return c;
}

std::uint16_t word(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// The offsets in `data` where CALL nn names `target`.
std::vector<std::size_t> calls_of(const Bytes& data, std::uint16_t target) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i + 2 < data.size(); ++i) {
    if (data[i] == 0xCD && word(data, i + 1) == target) at.push_back(i);
  }
  return at;
}

// The fixture's image, made in `dir`, traced and converted.
Converted convert_fixture(const McFixture& f, const tape_test::TempDir& dir) {
  std::string why;
  const auto image = tape_test::mc_fixture_image(f, dir.path(), why);
  EXPECT_TRUE(image) << why;
  const std::string path = dir.file(std::string(f.name) + ".trd");
  tape_test::write_all(path, image.value_or(Bytes{}));
  return convert(path);
}

const McFixture kInRem{"inrem", "reads_screen.asm",
                       "10 REM @\n20 RANDOMIZE USR (PEEK 23635+256*PEEK 23636+5)\n30 PAUSE 0\n",
                       CodeIn::Rem, 10};
const McFixture kInVariables{"invars", "reads_screen.asm",
                             "10 RANDOMIZE USR (PEEK 23627+256*PEEK 23628): PAUSE 0\n",
                             CodeIn::Variables, 10};
const McFixture kFixed{"fixed", "reads_screen.asm",
                       "1 REM @\n2 LET a=VAL \"23872\": RANDOMIZE USR a\n3 PAUSE 0\n", CodeIn::Rem,
                       1};

TEST(McLoaderTrace, TheReadsOfEachFixtureAreFoundPatchedAndPutOnTheTapeInOrder) {
  tape_test::TempDir dir;
  const Bytes screen = tape_test::fixture_screen();
  for (const McFixture& f : {kInRem, kInVariables, kFixed}) {
    SCOPED_TRACE(f.name);
    const Converted c = convert_fixture(f, dir);
    const trdos::Trace& t = c.loader.trace;
    EXPECT_TRUE(t.problems.empty());
    ASSERT_EQ(t.reads.size(), 2u);
    // The boot lies at track 1, sector 0; its program fits in one sector,
    // and the reads go on from there, the second where the first left off.
    EXPECT_EQ(t.reads[0].track, 1);
    EXPECT_EQ(t.reads[0].sector, 1);
    EXPECT_EQ(t.reads[0].count, 8);
    EXPECT_EQ(t.reads[0].address, 16384);
    EXPECT_EQ(t.reads[1].track, 1);
    EXPECT_EQ(t.reads[1].sector, 9);
    EXPECT_EQ(t.reads[1].count, 19);
    EXPECT_EQ(t.reads[1].address, 18432);
    EXPECT_EQ(t.reads[0].site + 13, t.reads[1].site);
    if (f.code_in == CodeIn::Rem) {
      EXPECT_EQ(t.reads[0].site, 23867 + 5 + 10);  // behind the REM, at the disk machine's place
    }
    EXPECT_EQ(t.ended.kind, trdos::Ending::Kind::ProgramEnds);
    // A USR of 23872 written out relies on the disk machine's layout; one
    // from PEEKs of PROG or VARS does not.
    EXPECT_EQ(t.fixed_entry,
              f.name == std::string("fixed") ? std::optional<std::uint16_t>(23872) : std::nullopt);
    EXPECT_EQ(c.loader.patched, 2u);
    EXPECT_EQ(c.loader.left_off_bytes, 0u);
    EXPECT_EQ(c.loader.resident, 0x5B00);

    // starter, routines, the boot, two reads.
    const auto& tape = c.loader.tape;
    ASSERT_EQ(tape.size(), 5u);
    EXPECT_EQ(tape[1].bytes[9] | tape[1].bytes[10] << 8, 0x5B00);  // the routines' start
    const auto code = trdos::resident_code();
    EXPECT_TRUE(std::equal(code.begin(), code.end(), tape[1].bytes.begin() + 17));
    const auto read_next = static_cast<std::uint16_t>(0x5B00 + trdos::resident_read_next());
    const Bytes boot(tape[2].bytes.begin() + 17, tape[2].bytes.end());
    EXPECT_EQ(calls_of(boot, 0x3D13).size(), 0u);
    EXPECT_EQ(calls_of(boot, read_next).size(), 2u);
    // The reads, as the screen they load.
    Bytes loaded(tape[3].bytes.begin() + 17, tape[3].bytes.end());
    loaded.insert(loaded.end(), tape[4].bytes.begin() + 17, tape[4].bytes.end());
    EXPECT_EQ(loaded, screen);
    EXPECT_EQ(word(tape[3].bytes, 9), 16384);
    EXPECT_EQ(word(tape[4].bytes, 9), 18432);
  }
}

TEST(McLoaderTrace, ALoaderAtAFixedAddressInItsProgramGetsTheRoomWithoutReads) {
  tape_test::TempDir dir;
  const McFixture f{"border", "border.asm", "1 REM @\n2 RANDOMIZE USR VAL \"23872\"\n", CodeIn::Rem,
                    1};
  const Converted c = convert_fixture(f, dir);
  EXPECT_TRUE(c.loader.trace.reads.empty());
  EXPECT_EQ(c.loader.trace.fixed_entry, 23872);
  // starter, routines, the boot as it was.
  ASSERT_EQ(c.loader.tape.size(), 3u);
  EXPECT_EQ(c.loader.tape[2].bytes,
            trdos::image_source("border.trd/boot.B", c.image, c.image.files[0]).bytes);
}

TEST(McLoaderTrace, PagingIsFoundInBasicAndInTheCode) {
  tape_test::TempDir dir;
  struct Row {
    McFixture fixture;
    std::optional<std::uint16_t> line;  // the BASIC line that pages
    bool code;                          // the code pages
  };
  const Row rows[] = {
      {{"basic", "border.asm", "10 BORDER 0: OUT 32765,16\n20 PAUSE 0\n", CodeIn::Rem, 10},
       10,
       false},
      {{"code", "pages_128k.asm", "10 REM @\n20 RANDOMIZE USR (PEEK 23635+256*PEEK 23636+5)\n",
        CodeIn::Rem, 10},
       std::nullopt,
       true},
      {{"none", "border.asm", "10 OUT 254,2\n", CodeIn::Rem, 10}, std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fixture.name);
    const Converted c = convert_fixture(row.fixture, dir);
    EXPECT_EQ(c.loader.trace.paging_line, row.line);
    EXPECT_EQ(c.loader.trace.pages_128k.has_value(), row.code);
    // Paged memory from #C000 up is no place for the routine.
    if (row.code) {
      EXPECT_LT(c.loader.resident, 0xC000);
    }
  }
}

TEST(McLoaderTrace, ACallThatCannotBeServedOrPatchedIsSaidWithItsPlace) {
  tape_test::TempDir dir;
  struct Row {
    McFixture fixture;
    trdos::Problem::Kind kind;
    std::size_t reads;
  };
  const Row rows[] = {
      {{"writes", "writes.asm", "10 REM @\n20 RANDOMIZE USR (PEEK 23635+256*PEEK 23636+5)\n",
        CodeIn::Rem, 10},
       trdos::Problem::Kind::Function,
       0},
      {{"runtime", "made_at_run_time.asm",
        "10 REM @\n20 RANDOMIZE USR (PEEK 23635+256*PEEK 23636+5)\n", CodeIn::Rem, 10},
       trdos::Problem::Kind::MadeAtRunTime,
       1},
      {{"streams", "streams.asm", "10 REM @\n20 RANDOMIZE USR (PEEK 23635+256*PEEK 23636+5)\n",
        CodeIn::Rem, 10},
       trdos::Problem::Kind::Streams,
       4097},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fixture.name);
    const trdos::Trace t = convert_fixture(row.fixture, dir).loader.trace;
    ASSERT_EQ(t.problems.size(), 1u);
    EXPECT_EQ(t.problems[0].kind, row.kind);
    EXPECT_EQ(t.reads.size(), row.reads);
  }
}

// Delay loops pass at once, but as much Spectrum time passes as they take:
// a read 3 seconds on is found, one 5 seconds after that is not; and the
// loop's last round leaves below the stack what it would.
TEST(McLoaderTrace, DelayLoopsTakeTheirTimeAndLeaveTheirLastRound) {
  tape_test::TempDir dir;
  const McFixture f{"delays", "delays.asm",
                    "10 REM @\n20 RANDOMIZE USR (PEEK 23635+256*PEEK 23636+5)\n", CodeIn::Rem, 10};
  const trdos::Trace t = convert_fixture(f, dir).loader.trace;
  EXPECT_TRUE(t.problems.empty());
  ASSERT_EQ(t.reads.size(), 2u);
  EXPECT_EQ(t.reads[0].count, 8);
  EXPECT_EQ(t.reads[1].count, 19);
  EXPECT_EQ(t.ended.kind, trdos::Ending::Kind::RanOn);
}

TEST(McLoaderTraceCorpus, PacmanReadsTheRestOfItsBootInTwoReads) {
  ZXREEL_NEED_CORPUS(std::string(ZXREEL_CORPUS_DIR) + "/images");
  const Converted c = convert(std::string(ZXREEL_CORPUS_DIR) + "/images/mz_pacman.scl");
  const trdos::Trace& t = c.loader.trace;
  // LD BC,#0805: LD HL,40000: CALL #3D13, then #25 sectors to 24576; the
  // code runs copied to #F800, and is patched where it was copied from.
  ASSERT_EQ(t.reads.size(), 2u);
  EXPECT_EQ(t.reads[0].count, 8);
  EXPECT_EQ(t.reads[0].address, 40000);
  EXPECT_EQ(t.reads[0].site, 0xF80A);
  EXPECT_EQ(t.reads[1].count, 0x25);
  EXPECT_EQ(t.reads[1].address, 24576);
  EXPECT_EQ(c.loader.patched, 2u);
  ASSERT_TRUE(t.reads[0].patch);
  EXPECT_EQ(t.reads[0].patch->block, trdos::Origin::kProgram);
  EXPECT_EQ(c.loader.left_off_bytes, 0u);
  EXPECT_FALSE(t.pages_128k);
}

}  // namespace
