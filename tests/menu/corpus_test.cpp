// Every real Hobeta file of the shared corpus added to one tape image of each
// layout, which libspectrum must then read back block for block, with the names, types,
// lengths and autostart lines the corpus manifest lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu/add.h"
#include "support/fake_io.h"
#include "support/sample_corpus.h"
#include "support/tape_test_support.h"
#include "tape/layout.h"

namespace {

using menu::AddEnd;
using tape_test::Bytes;

// The numbers are kept as the manifest gives them. For a BASIC file, start holds the length of
// program and variables and length that of the program alone; for other files they are the load
// address and the data length.
struct CorpusFile {
  std::string file;  // path inside the corpus
  std::string name;
  char type;
  unsigned start, length, size;
  bool checksum_ok;
  int autostart;  // -1: the notes give none
};

std::vector<CorpusFile> manifest() {
  std::vector<CorpusFile> rows;
  for (const auto& col : tape_test::tsv_rows(std::string(ZXREEL_CORPUS_DIR) + "/MANIFEST.tsv")) {
    // Column 12 is the last one read below, so shorter rows must be dropped first.
    if (col.size() < 13) continue;
    // A match at position 0 makes this a prefix test. The slash keeps the two folders apart.
    if (col[0].rfind("hobeta/", 0) != 0 && col[0].rfind("hobeta-bad/", 0) != 0) continue;
    CorpusFile f{col[0],
                 col[5],
                 col[6].empty() ? '?' : col[6][0],
                 static_cast<unsigned>(std::stoul(col[7])),
                 static_cast<unsigned>(std::stoul(col[8])),
                 static_cast<unsigned>(std::stoul(col[10])),
                 col[11] == "yes",
                 -1};
    // The text searched for is 10 characters long, so the number starts at + 10. Notes with
    // "autostart 20" give 20.
    if (const auto at = col[12].find("autostart "); at != std::string::npos) {
      f.autostart = std::stoi(col[12].substr(at + 10));
    }
    rows.push_back(f);
  }
  return rows;
}

// The whole corpus onto one tape of the layout `tape_name` asks for.
void add_all_and_read_back(const std::string& tape_name) {
  ZXREEL_NEED_CORPUS(ZXREEL_CORPUS_DIR);
  const auto files = manifest();
  // Without a minimum, an empty manifest would let every check below pass on nothing.
  ASSERT_GE(files.size(), 30u);
  tape_test::TempDir dir;
  const std::string tape = dir.file(tape_name);
  tape_test::FakeIo io;

  // The pointers stay valid because the list of files is const and does not change after this.
  std::vector<const CorpusFile*> added;
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    const std::string path = std::string(ZXREEL_CORPUS_DIR) + "/" + f.file;
    io.picked = {0, path};
    io.lines.clear();
    io.questions.clear();
    // Set anew for each file, so a key left over from a file that asked nothing cannot pile up.
    // The answer n keeps the autostart line that is compared later.
    io.keys = {U'n'};
    const AddEnd end = menu::ADDTOTAPE(files::posix_sys(), io, tape);
    ASSERT_EQ(end.kind, AddEnd::Kind::Menu) << files::format_report(end.error);
    const bool basic = f.type == 'B';
    // The number of bytes that go onto the tape as data.
    const unsigned fl = basic ? f.start : f.length;
    // The checksum is judged before the size: a file that is both bad and short is expected to
    // give only this line.
    if (!f.checksum_ok) {
      EXPECT_EQ(io.lines, std::vector<std::string>{path + std::string(menu::kNotTrDosSuffix)});
      continue;
    }
    if (f.size < 17 + fl) {
      EXPECT_EQ(io.lines, std::vector<std::string>{path + std::string(menu::kShortSourceSuffix)});
      continue;
    }
    // The question needs all 4 bytes behind the program. With a start of 300 the file must hold at
    // least 17 + 300 + 4 = 321 bytes.
    const bool asks = basic && f.size >= 17 + fl + 4 && f.autostart > 0;
    EXPECT_EQ(io.questions.size(), asks ? 1u : 0u);
    EXPECT_EQ(io.lines, std::vector<std::string>{std::string(menu::kOkLine)});
    added.push_back(&f);
  }

  const Bytes image = tape_test::read_all(tape);
  EXPECT_TRUE(tape_test::walk_tape(tape::layout_for(tape), image).clean());
  const auto blocks = tape_test::read_tape(image, tape_name);
  // Refused files must have left nothing on the tape, so the count is exact.
  ASSERT_EQ(blocks.size(), 2 * added.size());
  for (std::size_t i = 0; i < added.size(); ++i) {
    const CorpusFile& f = *added[i];
    SCOPED_TRACE(f.file);
    const auto& head = blocks[2 * i];
    const auto& data = blocks[2 * i + 1];
    EXPECT_EQ(head.flag, 0x00);
    EXPECT_EQ(data.flag, 0xFF);
    EXPECT_TRUE(head.checksum_ok);
    EXPECT_TRUE(data.checksum_ok);
    const auto h = tape_test::header_fields(head);
    const bool basic = f.type == 'B';
    std::string name = f.name;
    // Tape names have ten characters, so shorter names are padded with spaces.
    name.resize(10, ' ');
    EXPECT_EQ(h.name, name);
    EXPECT_EQ(h.type, basic ? 0 : 3);
    EXPECT_EQ(h.length, basic ? f.start : f.length);
    EXPECT_EQ(h.param2, f.length);
    if (basic) {
      ASSERT_GE(f.autostart, 0) << "the manifest names no autostart line";
      EXPECT_EQ(h.param1, f.autostart == 0 ? 0xFFFF : f.autostart);
    } else {
      EXPECT_EQ(h.param1, f.start);
    }
    const Bytes source = tape_test::read_all(std::string(ZXREEL_CORPUS_DIR) + "/" + f.file);
    // The payload starts right behind the 17-byte Hobeta header and ends before any sector slack
    // or autostart bytes. The size check before the add keeps this range inside the file.
    EXPECT_EQ(data.payload, Bytes(source.begin() + 17, source.begin() + 17 + h.length));
  }
}

TEST(Corpus, EveryHobetaFileReadsBackThroughLibspectrum) {
  add_all_and_read_back("tape_zx.spc");
}

// The tape's name selects the layout, and the same checks fit each one because they compare
// decoded blocks, not raw image bytes.
TEST(Corpus, EveryHobetaFileOnATapTape) {
  add_all_and_read_back("corpus.tap");
}

TEST(Corpus, EveryHobetaFileOnATzxTape) {
  add_all_and_read_back("corpus.tzx");
}

}  // namespace
