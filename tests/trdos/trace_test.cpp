// The trace of machine-code loaders and what it makes of them: fixtures made
// with pasmo and zmakebas, on disk images and as Hobeta files alone, and the
// corpus image whose boot reads the disk through TR-DOS.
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

const McFixture kInRem{"inrem", "reads_screen.asm", tape_test::kCodeInRem, CodeIn::Rem, 10};
const McFixture kInVariables{"invars", "reads_screen.asm",
                             "10 RANDOMIZE USR (PEEK 23627+256*PEEK 23628): PAUSE 0\n",
                             CodeIn::Variables, 10};
const McFixture kFixed{"fixed", "reads_screen.asm",
                       "1 REM @\n2 LET a=VAL \"23872\": RANDOMIZE USR a\n3 PAUSE 0\n", CodeIn::Rem,
                       1};

// Loaders that take files by name: TR-DOS's file functions (#13 the name
// into the descriptor, #0A find, #08 the entry), then the file loaded (#0E,
// to HL and to its own address) or its sectors read (C = 5) from the entry.
const McFixture kByName{"byname",
                        "loads_by_name.asm",
                        "1 REM @\n2 RANDOMIZE USR VAL \"23872\"\n3 PAUSE 0\n",
                        CodeIn::Rem,
                        1,
                        tape_test::ScreenIn::Files};
const McFixture kByDescriptor{"bydesc",
                              "reads_by_descriptor.asm",
                              "1 REM @\n2 RANDOMIZE USR VAL \"23872\"\n3 PAUSE 0\n",
                              CodeIn::Rem,
                              1,
                              tape_test::ScreenIn::Files};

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

// The bytes of the files a conversion puts on the tape, in order.
std::vector<Bytes> tape_bytes(const trdos::McLoader& l) {
  std::vector<Bytes> files;
  for (const trdos::Source& s : l.tape) files.push_back(s.bytes);
  return files;
}

// Traces that share one memory, one after another, each come out as they
// do alone: what one trace changed is put back before the next.
TEST(McLoaderTrace, TracesInOneMemoryComeOutAsEachAlone) {
  tape_test::TempDir dir;
  std::vector<Converted> alone;
  for (const McFixture& f : {kInRem, kInVariables, kFixed, kByName})
    alone.push_back(convert_fixture(f, dir));
  trdos::TraceMemory memory;
  for (const std::size_t i : {0, 1, 3, 2, 1, 0, 3, 2}) {
    SCOPED_TRACE(i);
    const Converted& c = alone[i];
    const trdos::ImageFile& boot = c.image.files.at(0);
    const trdos::McLoader again =
        trdos::convert_mc_loader(c.image, trdos::disk_of(c.image), boot,
                                 trdos::image_source("again/boot.B", c.image, boot), memory);
    EXPECT_EQ(again.trace.reads.size(), c.loader.trace.reads.size());
    EXPECT_EQ(again.trace.busy, c.loader.trace.busy);
    EXPECT_EQ(tape_bytes(again), tape_bytes(c.loader));
    // and the next trace starts from the memory a new one has.
    EXPECT_TRUE(memory.fresh() == trdos::TraceMemory().fresh());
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

// Each 128K bank holds its own bytes: the routine copied into page 1 is
// there again when page 1 comes back, though page 3 had other code at
// #C000 in between. Its calls are patched where the copy came from.
TEST(McLoaderTrace, CodeInA128KBankRunsWhenItsBankIsPagedBack) {
  tape_test::TempDir dir;
  const McFixture banked{"banked", "reads_from_a_bank.asm", tape_test::kCodeInRem, CodeIn::Rem, 10};
  const Converted c = convert_fixture(banked, dir);
  const trdos::Trace& t = c.loader.trace;
  ASSERT_EQ(t.reads.size(), 2u);
  for (const trdos::Read& r : t.reads) {
    EXPECT_GE(r.site, 0xC000);
    ASSERT_TRUE(r.patch);
    EXPECT_EQ(r.patch->block, trdos::Origin::kProgram);
  }
  EXPECT_EQ(t.reads[1].count, 19);
  EXPECT_EQ(c.loader.patched, 2u);
  EXPECT_TRUE(t.pages_128k);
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
      {{"noentry", "entry_past_catalogue.asm",
        "10 REM @\n20 RANDOMIZE USR (PEEK 23635+256*PEEK 23636+5)\n", CodeIn::Rem, 10},
       trdos::Problem::Kind::NoEntry,
       0},
      {{"mode", "load_mode.asm", "1 REM @\n2 RANDOMIZE USR VAL \"23872\"\n", CodeIn::Rem, 1,
        tape_test::ScreenIn::Files},
       trdos::Problem::Kind::LoadMode,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fixture.name);
    const trdos::Trace t = convert_fixture(row.fixture, dir).loader.trace;
    ASSERT_EQ(t.problems.size(), 1u);
    EXPECT_EQ(t.problems[0].kind, row.kind);
    EXPECT_EQ(t.reads.size(), row.reads);
    // A call that cannot be served ends the trace there; one that cannot
    // be patched does not.
    if (row.kind != trdos::Problem::Kind::MadeAtRunTime) {
      EXPECT_EQ(t.ended.kind, trdos::Ending::Kind::Unserved);
      EXPECT_EQ(t.ended.address, t.problems[0].place);
    }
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

// A fixture's boot as a Hobeta file.
Bytes fixture_boot(const McFixture& f, const tape_test::TempDir& dir) {
  std::string why;
  const auto boot = tape_test::mc_fixture_boot(f, dir.path(), why);
  EXPECT_TRUE(boot) << why;
  return boot.value_or(Bytes{});
}

// A Hobeta file alone, traced and converted through `converter`.
trdos::McLoader convert_alone(Bytes hobeta, trdos::McConverter& converter) {
  auto loader = converter.convert(trdos::Source{"boot.$B", std::move(hobeta)});
  EXPECT_TRUE(loader) << "not traced";
  return loader.value_or(trdos::McLoader{});
}
trdos::McLoader convert_alone(Bytes hobeta) {
  trdos::McConverter converter;
  return convert_alone(std::move(hobeta), converter);
}

// What the reads took: where from, to where, from which call, and the bytes.
void expect_same_reads(const trdos::Trace& got, const trdos::Trace& want) {
  ASSERT_EQ(got.reads.size(), want.reads.size());
  for (std::size_t k = 0; k < got.reads.size(); ++k) {
    SCOPED_TRACE(k);
    const trdos::Read& g = got.reads[k];
    const trdos::Read& w = want.reads[k];
    EXPECT_EQ(g.site, w.site);
    EXPECT_EQ(g.address, w.address);
    EXPECT_EQ(g.track, w.track);
    EXPECT_EQ(g.sector, w.sector);
    EXPECT_EQ(g.count, w.count);
    EXPECT_TRUE(g.data == w.data);
  }
}

const McFixture kElsewhere{"elsewhere", "reads_elsewhere.asm", tape_test::kCodeInRem, CodeIn::Rem,
                           10};

// A Hobeta boot alone lies on a disk of its own as the one file of an empty
// disk: the reads of its own sectors are those its image makes, and so is
// the tape, byte for byte.
TEST(LoneBootTrace, AHobetaBootReadsAndConvertsAsOnADiskOfItsOwn) {
  tape_test::TempDir dir;
  for (const McFixture& f : {kInRem, kInVariables, kFixed}) {
    SCOPED_TRACE(f.name);
    const Converted on_image = convert_fixture(f, dir);
    const trdos::McLoader alone = convert_alone(fixture_boot(f, dir));
    EXPECT_TRUE(alone.trace.problems.empty());
    ASSERT_EQ(alone.trace.reads.size(), 2u);
    EXPECT_EQ(alone.trace.reads[0].track, 1);
    EXPECT_EQ(alone.trace.reads[0].sector, 1);
    expect_same_reads(alone.trace, on_image.loader.trace);
    EXPECT_EQ(alone.patched, 2u);
    EXPECT_EQ(alone.left_off_bytes, 0u);
    ASSERT_EQ(alone.tape.size(), 5u);
    EXPECT_EQ(tape_bytes(alone), tape_bytes(on_image.loader));
  }
}

// A loader that looks its files up reads the catalogue TR-DOS would have
// written: the file as entry 0 at track 1, sector 0, and the disk's
// description behind it.
TEST(LoneBootTrace, TheCatalogueOfTheDiskOfItsOwnNamesTheFile) {
  tape_test::TempDir dir;
  const McFixture f{"catalogue", "reads_catalogue.asm", tape_test::kCodeInRem, CodeIn::Rem, 10};
  const Bytes boot = fixture_boot(f, dir);
  const trdos::McLoader alone = convert_alone(boot);
  EXPECT_TRUE(alone.trace.problems.empty());
  ASSERT_EQ(alone.trace.reads.size(), 1u);
  const Bytes& c = alone.trace.reads[0].data;
  ASSERT_EQ(c.size(), 9u * 256);
  // The entry: the header's first 14 bytes as they stand (name, type,
  // lengths, NSECT in place of the header's zero), then sector and track.
  const Bytes entry = {'b', 'o',     'o',      't',      ' ',      ' ',      ' ', ' ',
                       'B', boot[9], boot[10], boot[11], boot[12], boot[14], 0,   1};
  EXPECT_EQ(Bytes(c.begin(), c.begin() + 16), entry);
  EXPECT_EQ(boot[14], 28);
  EXPECT_EQ(c[16], 0);      // the end of the catalogue
  EXPECT_EQ(c[0x8E1], 12);  // the first free sector: 16 + 28 = track 2, sector 12
  EXPECT_EQ(c[0x8E2], 2);
  EXPECT_EQ(c[0x8E3], 0x16);             // 80 tracks, two sides
  EXPECT_EQ(c[0x8E4], 1);                // one file
  EXPECT_EQ(word(c, 0x8E5), 2544 - 44);  // free sectors
  EXPECT_EQ(c[0x8E7], 0x10);             // the TR-DOS mark
  EXPECT_EQ(alone.tape.size(), 4u);      // the catalogue read goes on the tape as it is
}

// The disk of a Hobeta file holds nothing past its own sectors: a read
// there would put zeros on the tape in place of another file of its disk,
// or of sectors the file lost. The boot stays as it is, and the problem
// says where the call is and what it wanted.
TEST(LoneBootTrace, AReadPastTheFileLeavesTheBootAsItIs) {
  tape_test::TempDir dir;
  Bytes cut = fixture_boot(kInRem, dir);
  cut.resize(17 + 256);  // its program's sector alone; the header still says 28
  struct Row {
    const char* name;
    Bytes hobeta;
    std::size_t reads;  // before the one outside
    std::uint8_t track, sector;
    std::size_t left_off;
  };
  const Row rows[] = {
      // 8 of the 27 sectors behind the program read, then track 5, sector 0:
      // the boot stays as it is, and all 27 are left off.
      {"another file of its disk", fixture_boot(kElsewhere, dir), 1, 5, 0, 27 * 256},
      {"sectors the file does not hold", cut, 0, 1, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const trdos::McLoader alone = convert_alone(row.hobeta);
    const trdos::Trace& t = alone.trace;
    EXPECT_EQ(t.reads.size(), row.reads);
    ASSERT_EQ(t.problems.size(), 1u);
    const trdos::Problem& p = t.problems[0];
    EXPECT_EQ(p.kind, trdos::Problem::Kind::OutsideFile);
    EXPECT_EQ(p.track, row.track);
    EXPECT_EQ(p.sector, row.sector);
    EXPECT_EQ(p.count, 8);
    EXPECT_EQ(p.address, 16384);
    EXPECT_EQ(t.ended.kind, trdos::Ending::Kind::Unserved);
    EXPECT_EQ(t.ended.address, p.place);
    EXPECT_TRUE(alone.tape.empty());
    EXPECT_EQ(alone.patched, 0u);
    EXPECT_EQ(alone.left_off_bytes, row.left_off);
    EXPECT_EQ(alone.left_off_read, row.reads > 0);
  }
  // The second call, 12 bytes behind the first.
  const trdos::McLoader elsewhere = convert_alone(rows[0].hobeta);
  EXPECT_EQ(elsewhere.trace.problems[0].place, elsewhere.trace.reads[0].site + 12);
}

// Only a BASIC program add takes is traced alone.
TEST(LoneBootTrace, OtherFilesAreNotTraced) {
  Bytes wrong_sum = tape_test::hobeta("boot", 'B', 4, 4, {0, 10, 0, 0, 0x80, 0xAA, 10, 0});
  wrong_sum[15] ^= 1;
  const struct {
    const char* name;
    Bytes hobeta;
  } rows[] = {
      {"code", tape_test::hobeta("code", 'C', 32768, 3, {0xC9, 0, 0})},
      {"wrong checksum", wrong_sum},
      {"shorter than its header says", tape_test::hobeta("boot", 'B', 300, 300, Bytes(10, 0))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(trdos::convert_mc_loader(trdos::Source{"f", row.hobeta}));
  }
}

// One converter for a run of image boots and lone Hobeta files: each lone
// file is traced on its own disk, never on the last one's nor an image's.
TEST(LoneBootTrace, OneConverterTracesEachFileOnItsOwnDisk) {
  tape_test::TempDir dir;
  const Converted image = convert_fixture(kInRem, dir);
  const Bytes own = fixture_boot(kInRem, dir);
  const Bytes elsewhere = fixture_boot(kElsewhere, dir);
  trdos::McConverter converter;
  const trdos::ImageFile& boot = image.image.files.at(0);
  const trdos::Source image_boot = trdos::image_source("i/boot.B", image.image, boot);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(tape_bytes(converter.convert(image.image, boot, image_boot)),
              tape_bytes(image.loader));
    EXPECT_TRUE(convert_alone(elsewhere, converter).tape.empty());
    EXPECT_EQ(tape_bytes(convert_alone(own, converter)), tape_bytes(image.loader));
  }
}

TEST(McLoaderTrace, FilesTakenByNameAreFoundLoadedAndAnsweredOnTheTapeFromATable) {
  tape_test::TempDir dir;
  const Bytes screen = tape_test::fixture_screen();
  struct Row {
    McFixture fixture;
    unsigned function;  // what reads the files
    std::uint8_t count[2];
    std::vector<unsigned> calls;  // the other calls, in order
    std::size_t sites;            // of them
  };
  // The drive set up; then for each file its name in, found, its entry read
  // (and taken out), at the same sites both times: the loader's one routine.
  const Row rows[] = {
      {kByName, 0x0E, {24, 3}, {0x00, 0x01, 0x18, 0x13, 0x0A, 0x08, 0x13, 0x0A, 0x08}, 6},
      {kByDescriptor, 0x05, {24, 3}, {0x13, 0x0A, 0x08, 0x14, 0x13, 0x0A, 0x08, 0x14}, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fixture.name);
    const Converted c = convert_fixture(row.fixture, dir);
    const trdos::Trace& t = c.loader.trace;
    EXPECT_TRUE(t.problems.empty());
    EXPECT_EQ(t.ended.kind, trdos::Ending::Kind::ProgramEnds);
    // The catalogue: boot (track 1, sector 0), pic from sector 1 on, attr
    // behind its 24 sectors.
    ASSERT_EQ(t.reads.size(), 2u);
    const std::uint16_t to[] = {16384, 22528};
    const std::uint8_t track[] = {1, 2}, sector[] = {1, 9};
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(t.reads[k].function, row.function);
      EXPECT_EQ(t.reads[k].address, to[k]);
      EXPECT_EQ(t.reads[k].track, track[k]);
      EXPECT_EQ(t.reads[k].sector, sector[k]);
      EXPECT_EQ(t.reads[k].count, row.count[k]);
      EXPECT_TRUE(t.reads[k].patch);
    }
    ASSERT_EQ(t.calls.size(), row.calls.size());
    std::vector<std::uint16_t> sites;
    for (std::size_t k = 0; k < row.calls.size(); ++k) {
      EXPECT_EQ(t.calls[k].function, row.calls[k]);
      EXPECT_TRUE(t.calls[k].patch);
      if (std::find(sites.begin(), sites.end(), t.calls[k].site) == sites.end())
        sites.push_back(t.calls[k].site);
    }
    EXPECT_EQ(sites.size(), row.sites);
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[0].number, 1);
    EXPECT_EQ(t.entries[1].number, 2);
    for (const trdos::CatalogueEntry& e : t.entries) {
      const Bytes on_disk(c.image.bytes.begin() + 16 * e.number,
                          c.image.bytes.begin() + 16 * e.number + 16);
      EXPECT_EQ(Bytes(e.bytes.begin(), e.bytes.end()), on_disk);
    }

    // starter, routines and table, the boot, two files: the screen.
    const auto& tape = c.loader.tape;
    ASSERT_EQ(tape.size(), 5u);
    EXPECT_EQ(c.loader.patched, t.reads.size() + t.calls.size());
    const Bytes loaded = tape_test::concat(Bytes(tape[3].bytes.begin() + 17, tape[3].bytes.end()),
                                           Bytes(tape[4].bytes.begin() + 17, tape[4].bytes.end()));
    EXPECT_EQ(Bytes(loaded.begin(), loaded.begin() + 6912), screen);
    const auto serve = static_cast<std::uint16_t>(c.loader.resident + trdos::resident_serve());
    const Bytes boot(tape[2].bytes.begin() + 17, tape[2].bytes.end());
    EXPECT_EQ(calls_of(boot, 0x3D13).size(), 0u);
    EXPECT_EQ(calls_of(boot, serve).size(), row.sites + 1);  // and the one that reads
    // The table behind the routines: number and entry, each; #FF.
    const std::size_t length = word(tape[1].bytes, 11);
    const Bytes block(tape[1].bytes.begin() + 17, tape[1].bytes.begin() + 17 + length);
    Bytes table;
    for (const trdos::CatalogueEntry& e : t.entries) {
      table.push_back(e.number);
      table.insert(table.end(), e.bytes.begin(), e.bytes.end());
    }
    table.push_back(0xFF);
    ASSERT_GT(block.size(), table.size());
    EXPECT_EQ(Bytes(block.end() - static_cast<std::ptrdiff_t>(table.size()), block.end()), table);
  }
}

TEST(McLoaderTrace, AFileNotOnTheDiskIsSaidAndTheLoaderGoesOnWithout) {
  tape_test::TempDir dir;
  McFixture missing = kByName;
  missing.name = "missing";
  missing.screen_in = tape_test::ScreenIn::Boot;  // no "pic" in the catalogue
  const Converted c = convert_fixture(missing, dir);
  const trdos::Trace& t = c.loader.trace;
  ASSERT_EQ(t.problems.size(), 1u);
  EXPECT_EQ(t.problems[0].kind, trdos::Problem::Kind::NotFound);
  ASSERT_EQ(t.calls.size(), 5u);  // the drive set up, the name in, the find
  EXPECT_EQ(t.calls[4].function, 0x0Au);
  EXPECT_EQ(t.problems[0].place, t.calls[4].site);
  const std::string name(t.problems[0].file.begin(), t.problems[0].file.end());
  EXPECT_EQ(name, "pic     C");
  // The loader takes the way it has for that, back to BASIC.
  EXPECT_TRUE(t.reads.empty());
  EXPECT_EQ(t.ended.kind, trdos::Ending::Kind::ProgramEnds);
  EXPECT_TRUE(c.loader.tape.empty());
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

// The same boot as a Hobeta file alone (as collections keep it): the same
// reads, and the same tape.
TEST(McLoaderTraceCorpus, PacmanAsAHobetaFileConvertsAsItsImageDoes) {
  ZXREEL_NEED_CORPUS(std::string(ZXREEL_CORPUS_DIR) + "/images");
  const Converted c = convert(std::string(ZXREEL_CORPUS_DIR) + "/images/mz_pacman.scl");
  const trdos::McLoader alone =
      convert_alone(trdos::image_file_bytes(c.image, c.image.files.at(0)));
  EXPECT_TRUE(alone.trace.problems.empty());
  ASSERT_EQ(alone.trace.reads.size(), 2u);
  expect_same_reads(alone.trace, c.loader.trace);
  EXPECT_EQ(alone.patched, 2u);
  EXPECT_EQ(tape_bytes(alone), tape_bytes(c.loader));
}

}  // namespace
