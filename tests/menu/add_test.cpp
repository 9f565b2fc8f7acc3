// The add-file command on real temporary files, with a scripted screen and
// picker. Every tape image is also read back by libspectrum.
#include "menu/add.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "support/fake_io.h"
#include "support/tape_test_support.h"

namespace {

using menu::AddEnd;
using tape_test::Bytes;
using tape_test::concat;

// These are full std::string copies so that table rows can point at them and they compare directly
// with the lines and questions FakeIo records.
const std::string kOk(menu::kOkLine);
const std::string kOkAfterYes(menu::kOkAfterYesLine);
const std::string kQuestion(menu::kDisableAutostartQuestion);

// The entry the tape must hold for one file, written out field by field.
Bytes expected_entry(std::string_view name8, std::uint8_t type, std::uint16_t length,
                     std::uint16_t param1, std::uint16_t param2, const Bytes& payload) {
  // The header block is 17 bytes: the type, ten characters of name and three words. It is built on
  // its own, without length or flag, because the checksum below runs over just these bytes.
  Bytes block = {type};
  for (std::size_t i = 0; i < 8; ++i)
    block.push_back(i < name8.size() ? static_cast<std::uint8_t>(name8[i]) : ' ');
  block.insert(block.end(), {' ', ' '});
  // Words go low byte first, so a start of 0x6000 becomes 00 60.
  for (const std::uint16_t w : {length, param1, param2}) {
    block.push_back(static_cast<std::uint8_t>(w & 0xFF));
    block.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  std::uint8_t cb = 0;
  for (const auto b : block) cb ^= b;
  // The length word 0x11, 0x00 counts the 17 header bytes but neither the flag 0x00 that follows
  // it nor the checksum.
  Bytes entry = {0x11, 0x00, 0x00};
  entry.reserve(25 + payload.size());
  entry.insert(entry.end(), block.begin(), block.end());
  entry.push_back(cb);
  entry.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
  entry.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
  entry.push_back(0xFF);
  entry.insert(entry.end(), payload.begin(), payload.end());
  // The data checksum starts from 0 and leaves out the flag 0xFF pushed above. A payload of 1, 2,
  // 3 gives 1^2^3 = 0, and an empty payload also gives 0.
  std::uint8_t cb2 = 0;
  for (const auto b : payload) cb2 ^= b;
  entry.push_back(cb2);
  return entry;
}

// The 4 bytes behind a BASIC program: two that are ignored, then the line.
Bytes autostart_bytes(std::uint16_t line) {
  return {0x80, 0xAA, static_cast<std::uint8_t>(line & 0xFF), static_cast<std::uint8_t>(line >> 8)};
}

// Each test gets a fresh folder in which the tape does not exist yet. The fake screen lives as
// long as the test, so a test that adds in a loop must clear the recorded lines itself, and remove
// the tape if it expects a single entry.
class AddToTape : public ::testing::Test {
 protected:
  tape_test::TempDir dir;
  std::string tape = dir.file("tape_zx.spc");
  tape_test::FakeIo io;

  // Writes `file` as the source and runs one add that picks it.
  AddEnd add(const Bytes& file, std::string name = "source.$c") {
    // With the default name, a second add in the same test overwrites the first source file. Only
    // the tape carries over between adds.
    const std::string path = dir.file(name);
    tape_test::write_all(path, file);
    io.picked = {0, path};
    return menu::ADDTOTAPE(files::posix_sys(), io, tape);
  }
  AddEnd add_path(const std::string& path) {
    io.picked = {0, path};
    return menu::ADDTOTAPE(files::posix_sys(), io, tape);
  }
};

TEST_F(AddToTape, CodeFilesOfEveryPieceShape) {
  struct Row {
    const char* name;
    std::uint16_t length;
  };
  // 0: no piece at all; 3: one short piece; 256: one full piece and nothing
  // after; 257: a last piece of 1; 65,535: the largest, ending in a short piece.
  for (const Row row : {Row{"empty", 0}, Row{"3 bytes", 3}, Row{"one sector", 256},
                        Row{"one sector and a byte", 257}, Row{"largest", 65535}}) {
    SCOPED_TRACE(row.name);
    // Adds append, so without this the image would still begin with the previous row's entry.
    std::remove(tape.c_str());
    io.lines.clear();
    const Bytes data = tape_test::pattern(row.length, 3);
    // Sector slack behind the data must not be copied.
    const Bytes slack(row.length % 256 ? 256 - row.length % 256 : 0, 0xE5);
    // The slack fills the last sector: 3 bytes of data get 253 of slack, 257 get 255, 65,535 get
    // 1, and 256 get none. Its fill byte would show up in the image if whole sectors were copied.
    const AddEnd end = add(tape_test::hobeta("GAME", 'C', 0x6000, row.length, concat(data, slack)));
    ASSERT_EQ(end.kind, AddEnd::Kind::Menu) << files::format_report(end.error);
    EXPECT_EQ(io.lines, std::vector<std::string>{kOk});
    EXPECT_TRUE(io.questions.empty());
    const Bytes image = tape_test::read_all(tape);
    // The fixed cost of an entry is 25 bytes: 2 + 1 + 17 + 1 for the header block and 2 + 1 + 1
    // around the data. The empty file therefore gives exactly 25.
    EXPECT_EQ(image.size(), 25u + row.length);
    EXPECT_EQ(image, expected_entry("GAME", 3, row.length, 0x6000, row.length, data));

    const auto blocks = tape_test::read_tape(image);
    // Even the empty file must give two blocks, the second holding only its flag and checksum.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].flag, 0x00);
    EXPECT_EQ(blocks[1].flag, 0xFF);
    EXPECT_TRUE(blocks[0].checksum_ok);
    EXPECT_TRUE(blocks[1].checksum_ok);
    const auto h = tape_test::header_fields(blocks[0]);
    EXPECT_EQ(h.type, 3);
    EXPECT_EQ(h.name, "GAME      ");
    EXPECT_EQ(h.length, row.length);
    EXPECT_EQ(h.param1, 0x6000);
    EXPECT_EQ(blocks[1].payload, data);
  }
}

TEST_F(AddToTape, BasicAutostartLineAndTheAnswer) {
  struct Row {
    const char* name;
    std::uint16_t prog_vars;  // source STADR
    Bytes behind;             // bytes behind the program in the source
    // A zero character has to be given as a brace list, since a string literal holding only that
    // character would convert to no keys at all.
    std::u32string keys;      // answers given, if asked
    bool asked;
    std::uint16_t stadr;  // in the tape header at the end
    const std::string* line;
  };
  // In the first three rows a different part of the 4 bytes meets the sector boundary at 512. A
  // program of 509 bytes puts the line at 511 and 512, split across it; 510 puts the whole line
  // just behind it; 511 splits the ignored pair instead.
  const Row rows[] = {
      // The 4 autostart bytes spill into one more sector at 253, 254, 255 past 256.
      {"253 past a sector, answer n", 256 + 253, autostart_bytes(10), U"n", true, 10, &kOk},
      {"254 past a sector, answer n", 256 + 254, autostart_bytes(10), U"n", true, 10, &kOk},
      {"255 past a sector, answer n", 256 + 255, autostart_bytes(10), U"n", true, 10, &kOk},
      {"answer y keeps no autostart", 300, autostart_bytes(10), U"y", true, 0xFFFF, &kOkAfterYes},
      {"capital Y is not y", 300, autostart_bytes(10), U"Y", true, 10, &kOk},
      {"zero byte of an extended key", 300, autostart_bytes(10), {U'\0'}, true, 10, &kOk},
      {"Esc", 300, autostart_bytes(9999), U"\x1b", true, 9999, &kOk},
      {"autostart line 0 is none", 300, autostart_bytes(0), U"", false, 0xFFFF, &kOk},
      {"file ends behind the program", 300, {}, U"", false, 0xFFFF, &kOk},
      {"only the ignored pair", 300, {0x80, 0xAA}, U"", false, 0xFFFF, &kOk},
      {"line cut after one byte", 300, {0x80, 0xAA, 0x0A}, U"", false, 0xFFFF, &kOk},
      {"ignored pair may be anything", 300, {0x00, 0x00, 0x34, 0x12}, U"n", true, 0x1234, &kOk},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(tape.c_str());
    io.lines.clear();
    io.questions.clear();
    io.keys.assign(row.keys.begin(), row.keys.end());
    const Bytes program = tape_test::pattern(row.prog_vars, 7);
    // Keeping this 20 below the full length makes the two header words differ, so a mix-up of
    // length and param2 cannot pass unnoticed.
    const std::uint16_t prog_only = static_cast<std::uint16_t>(row.prog_vars - 20);
    const AddEnd end =
        add(tape_test::hobeta("boot", 'B', row.prog_vars, prog_only, concat(program, row.behind)),
            "boot.$B");
    ASSERT_EQ(end.kind, AddEnd::Kind::Menu) << files::format_report(end.error);
    EXPECT_EQ(io.questions,
              row.asked ? std::vector<std::string>{kQuestion} : std::vector<std::string>{});
    EXPECT_EQ(io.lines, std::vector<std::string>{*row.line});
    // Every scripted key must have been used, so a question that was recorded but never read its
    // answer fails here.
    EXPECT_TRUE(io.keys.empty());
    const Bytes image = tape_test::read_all(tape);
    // The expected payload is the program alone: the bytes behind it may only influence param1,
    // and must not be copied.
    EXPECT_EQ(image, expected_entry("boot", 0, row.prog_vars, row.stadr, prog_only, program));

    const auto blocks = tape_test::read_tape(image);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_TRUE(blocks[0].checksum_ok && blocks[1].checksum_ok);
    const auto h = tape_test::header_fields(blocks[0]);
    EXPECT_EQ(h.type, 0);
    EXPECT_EQ(h.param1, row.stadr);
    EXPECT_EQ(h.param2, prog_only);
  }
}

TEST_F(AddToTape, SameFileTwiceGivesTwoIdenticalEntriesBehindEarlierContent) {
  const Bytes earlier = tape_test::pattern(1000, 5);  // the tape is never read, only appended to
  tape_test::write_all(tape, earlier);
  const Bytes data = tape_test::pattern(700, 8);
  // 700 bytes of data and 68 of padding make three full sectors, 768 bytes.
  const Bytes file = tape_test::hobeta("twice", 'C', 32768, 700, concat(data, Bytes(68, 0)));
  ASSERT_EQ(add(file).kind, AddEnd::Kind::Menu);
  ASSERT_EQ(add(file).kind, AddEnd::Kind::Menu);
  const Bytes entry = expected_entry("twice", 3, 700, 32768, 700, data);
  EXPECT_EQ(tape_test::read_all(tape), concat(concat(earlier, entry), entry));
  EXPECT_EQ(io.lines, (std::vector<std::string>{kOk, kOk}));
}

TEST_F(AddToTape, EntriesBackToBackReadAsFourBlocks) {
  ASSERT_EQ(add(tape_test::hobeta("first", 'C', 100, 3, {1, 2, 3})).kind, AddEnd::Kind::Menu);
  // Only the BASIC file has an autostart line to ask about, and n keeps it, which is why param1 is
  // 20 below.
  io.keys = {U'n'};
  ASSERT_EQ(
      add(concat(tape_test::hobeta("second", 'B', 4, 4, {9, 9, 9, 9}), autostart_bytes(20)), "b.$B")
          .kind,
      AddEnd::Kind::Menu);
  const auto blocks = tape_test::read_tape(tape_test::read_all(tape));
  // Each entry reads as a header and a data block, so the headers are at 0 and 2.
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(tape_test::header_fields(blocks[0]).name, "first     ");
  EXPECT_EQ(tape_test::header_fields(blocks[2]).name, "second    ");
  EXPECT_EQ(tape_test::header_fields(blocks[2]).param1, 20);
  for (const auto& b : blocks) EXPECT_TRUE(b.checksum_ok);
}

TEST_F(AddToTape, BadChecksumOnAMissingTapeLeavesItEmpty) {
  Bytes file = tape_test::hobeta("GAME", 'C', 0x6000, 3, {1, 2, 3});
  // This is the last byte of the 17-byte Hobeta header and belongs to its stored checksum.
  // Flipping one bit breaks the checksum while the name, lengths and data stay valid.
  file[16] ^= 0x01;
  const std::string source = dir.file("game.$c");
  tape_test::write_all(source, file);
  const AddEnd end = add_path(source);
  // A refused file also ends in Menu, so only the printed line tells a refusal from a success.
  EXPECT_EQ(end.kind, AddEnd::Kind::Menu);
  EXPECT_EQ(io.lines, std::vector<std::string>{source + " is not TR-DOS archive file" +
                                               std::string(28, ' ')});
  EXPECT_EQ(io.line_ends, std::vector<bool>{true}) << "the refusal ends its line";
  ASSERT_TRUE(tape_test::exists(tape));
  EXPECT_TRUE(tape_test::read_all(tape).empty());
}

TEST_F(AddToTape, EscTouchesNothing) {
  io.picked = {0, ""};
  const AddEnd end = menu::ADDTOTAPE(files::posix_sys(), io, tape);
  EXPECT_EQ(end.kind, AddEnd::Kind::Menu);
  EXPECT_FALSE(tape_test::exists(tape));
  EXPECT_TRUE(io.lines.empty());
  // Esc must end the command after one showing of the picker, before the tape is created. A
  // refused source, by contrast, does leave an empty tape.
  EXPECT_EQ(io.picks, 1);
}

TEST_F(AddToTape, PickerFailureCarriesItsStatus) {
  // Status 2: an empty folder. The tape is not created.
  io.picked = {2, ""};
  const AddEnd end = menu::ADDTOTAPE(files::posix_sys(), io, tape);
  EXPECT_EQ(end.kind, AddEnd::Kind::PickerFailed);
  // The picker's status must come back unchanged, so that the caller can tell one failure from
  // another.
  EXPECT_EQ(end.picker_status, 2);
  EXPECT_FALSE(tape_test::exists(tape));
  EXPECT_TRUE(io.lines.empty());
}

TEST_F(AddToTape, WholeLongNameIsUsed) {
  // A path well past 79 characters opens the file it names.
  std::string sub = dir.path();
  for (int i = 0; i < 4; ++i) {
    sub += "/a_rather_long_folder_name_" + std::to_string(i);
    // Each folder is made inside the one before it, so a failure has to stop the test at once.
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
  }
  const std::string source = sub + "/game.$c";
  tape_test::write_all(source, tape_test::hobeta("long", 'C', 1, 1, {42}));
  // The four folders alone add 4 * 28 = 112 characters, so this holds however short the temporary
  // folder's own path is.
  ASSERT_GT(source.size(), 79u);
  EXPECT_EQ(add_path(source).kind, AddEnd::Kind::Menu);
  EXPECT_EQ(io.lines, std::vector<std::string>{kOk});
  EXPECT_EQ(io.line_ends, std::vector<bool>{false}) << "O.K. does not end its line";
}

}  // namespace
