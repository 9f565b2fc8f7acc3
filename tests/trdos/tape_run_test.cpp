// What a run of --tape-loaders puts on the tape and in which order: a traced
// machine-code loader with the files it brings, a rewritten BASIC loader
// before it, and which loaders make the tape one for a 128K Spectrum. The
// boots are the trace's fixtures (pasmo and zmakebas).
#include "trdos/tape_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/mc_fixtures.h"
#include "support/tape_test_support.h"
#include "trdos/basic.h"
#include "trdos/disk_image.h"
#include "trdos/source.h"

namespace {

using tape_test::Bytes;
using tape_test::CodeIn;
using tape_test::McFixture;

// A run of Hobeta files `before`, the fixture's boot (a file of its image),
// and Hobeta files `after`, planned.
struct Planned {
  trdos::DiskImage image;
  std::vector<trdos::Source> gathered;
  trdos::TapeRun run;
};
void plan(Planned& p, const McFixture& f, const tape_test::TempDir& dir,
          const std::vector<trdos::Source>& before, const std::vector<trdos::Source>& after) {
  std::string why;
  const auto bytes = tape_test::mc_fixture_image(f, dir.path(), why);
  ASSERT_TRUE(bytes) << why;
  const std::string path = dir.file(std::string(f.name) + ".trd");
  tape_test::write_all(path, *bytes);
  auto loaded = trdos::load_disk_image(files::posix_sys(), path);
  ASSERT_TRUE(loaded && *loaded);
  p.image = std::move(**loaded);
  const trdos::ImageFile& boot = p.image.files.at(0);
  p.gathered = before;
  p.gathered.push_back(trdos::image_source(std::string(f.name) + ".trd/boot.B", p.image, boot));
  p.gathered.insert(p.gathered.end(), after.begin(), after.end());
  std::vector<trdos::InImage> where(p.gathered.size());
  where[before.size()] = {&p.image, &boot};
  p.run = trdos::plan_tape_run(p.gathered, where);
}

std::vector<std::string> tape_names(const Planned& p) {
  std::vector<std::string> names;
  for (const auto& piece : p.run.pieces)
    names.push_back(trdos::piece_name(p.run, piece, p.gathered));
  return names;
}

// 10 RANDOMIZE USR 15619: REM : LOAD "code" CODE
trdos::Source basic_loader() {
  namespace b = trdos::basic;
  Bytes text = {b::kRandomize, b::kUsr, '1', '5', '6', '1', '9', b::kNumberMark};
  const auto form = b::number_form(15619);
  text.insert(text.end(), form.begin(), form.end());
  text.insert(text.end(), {':', b::kRem, ':', b::kLoad, '"', 'c', 'o', 'd', 'e', '"', b::kCode});
  const auto length = static_cast<std::uint16_t>(text.size() + 1);
  Bytes data = {0, 10, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
  for (const std::uint8_t c : text) data.push_back(c);
  data.push_back(b::kLineEnd);
  const auto program = static_cast<std::uint16_t>(data.size());
  const auto record = trdos::autostart_record(10);
  data.insert(data.end(), record.begin(), record.end());
  return {"ldr.$b", tape_test::hobeta("ldr", 'B', program, program, data)};
}

trdos::Source code_file() {
  return {"code.$c", tape_test::hobeta("code", 'C', 32768, 100, tape_test::pattern(100))};
}

const McFixture kReads{"reads", "reads_screen.asm",
                       "10 REM @\n20 RANDOMIZE USR (PEEK 23635+256*PEEK 23636+5)\n30 PAUSE 0\n",
                       CodeIn::Rem, 10};

TEST(TapeRun, ATracedLoaderGoesFirstWithItsFilesUnlessABasicLoaderIsRewritten) {
  tape_test::TempDir dir;
  const std::vector<std::string> traced = {
      "reads.trd/boot.B (starter)", "reads.trd/boot.B (resident)", "reads.trd/boot.B",
      "reads.trd/boot.B (read 1: 8 sectors from track 1, sector 1)",
      "reads.trd/boot.B (read 2: 19 sectors from track 1, sector 9)"};
  struct Row {
    const char* name;
    std::vector<trdos::Source> after;  // behind the boot in the run
    std::vector<std::string> order;
  };
  std::vector<std::string> with_loader = {"ldr.$b", "code.$c"};
  with_loader.insert(with_loader.end(), traced.begin(), traced.end());
  std::vector<std::string> alone = traced;
  alone.push_back("code.$c");
  const Row rows[] = {
      {"no BASIC loader: the traced one leads", {}, alone},
      {"a BASIC loader rewritten leads, with what it loads", {basic_loader()}, with_loader},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Planned p;
    plan(p, kReads, dir, {code_file()}, row.after);
    EXPECT_EQ(tape_names(p), row.order);
    EXPECT_EQ(p.run.patched, 2u);
    // The patched boot stands in the run for the boot, and goes on as it is.
    ASSERT_TRUE(p.run.made_anew(1));
    EXPECT_EQ(p.gathered[1].bytes, p.run.traced[1]->tape[trdos::McLoader::kPatchedBoot].bytes);
    for (const auto& piece : p.run.pieces) {
      const auto source = trdos::piece_source(p.run, piece, p.gathered);
      const bool rewritten = piece.source == 2;  // the BASIC loader
      EXPECT_EQ(source.has_value(), piece.made.has_value() || rewritten);
      if (rewritten && source) {
        EXPECT_NE(source->bytes, p.gathered[2].bytes);
      }
    }
  }
}

TEST(TapeRun, TheTapeNeedsA128KSpectrumWhereALoaderThatRunsFromItPages) {
  tape_test::TempDir dir;
  struct Row {
    McFixture fixture;
    bool made_anew;
    bool pages_128k;
  };
  const Row rows[] = {
      {{"code", "pages_128k.asm", "10 REM @\n20 RANDOMIZE USR (PEEK 23635+256*PEEK 23636+5)\n",
        CodeIn::Rem, 10},
       true,
       true},
      // A boot left as it is does not run from the tape.
      {{"left", "border.asm", "10 BORDER 0: OUT 32765,16\n20 PAUSE 0\n", CodeIn::Rem, 10},
       false,
       false},
      {{"rewritten", "border.asm",
        "10 OUT 32765,16: RANDOMIZE USR 15619: REM : LOAD \"code\" CODE\n", CodeIn::Rem, 10},
       false,
       true},
      {{"none", "reads_screen.asm",
        "10 REM @\n20 RANDOMIZE USR (PEEK 23635+256*PEEK 23636+5)\n30 PAUSE 0\n", CodeIn::Rem, 10},
       true,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fixture.name);
    Planned p;
    plan(p, row.fixture, dir, {}, {code_file()});
    EXPECT_EQ(p.run.made_anew(0), row.made_anew);
    EXPECT_EQ(p.run.pages_128k, row.pages_128k);
  }
}

}  // namespace
