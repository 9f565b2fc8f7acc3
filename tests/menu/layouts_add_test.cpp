// The add-file command writing each tape layout, chosen by the tape's name:
// whole tapes against bytes written out by hand, libspectrum reading them by
// their names and writing the same TAP and TZX from the SPC tape, and a file
// named .tzx that is no TZX tape.
#include <gtest/gtest.h>
#include <libspectrum.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/journal.h"
#include "menu/add.h"
#include "support/fake_io.h"
#include "support/tape_test_support.h"
#include "trdos/source.h"

namespace {

using menu::AddEnd;
using tape_test::Bytes;

// A code file of 3 bytes at 512, and a BASIC program of 5 bytes (no
// variables) whose autostart line is 10.
const Bytes kCode = tape_test::hobeta("GAME", 'C', 512, 3, {0x10, 0x20, 0x33});
const Bytes kBasic =
    tape_test::hobeta("run", 'B', 5, 5, {0x00, 0x0A, 0x01, 0x00, 0xEA, 0x80, 0xAA, 0x0A, 0x00});

constexpr std::uint8_t kCodeCb = 0x03 ^ 'G' ^ 'A' ^ 'M' ^ 'E' ^ 0x03 ^ 0x02 ^ 0x03;
constexpr std::uint8_t kBasicCb = 0x00 ^ 'r' ^ 'u' ^ 'n' ^ ' ' ^ 0x05 ^ 0x0A ^ 0x05;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The 17 header bytes of each entry, the same in every layout.
const Bytes kCodeHeader = {0x03,                                                 // bytes
                           'G',  'A',  'M', 'E', ' ', ' ', ' ', ' ', ' ', ' ',   // name
                           0x03, 0x00,                                           // length 3
                           0x00, 0x02,                                           // start 512
                           0x03, 0x00};                                          // length again
const Bytes kBasicHeader = {0x00,                                                // program
                            'r',  'u',  'n', ' ', ' ', ' ', ' ', ' ', ' ', ' ',  // name
                            0x05, 0x00,                                          // length 5
                            0x0A, 0x00,                                          // autostart 10
                            0x05, 0x00};                                         // program alone

struct Golden {
  const char* tape;
  std::size_t basic_at;  // where the BASIC entry begins
  Bytes expected;
};

const Golden kGolden[] = {
    // SPC: lengths count the payload, checksums leave the flag out.
    {"tape_zx.spc", 28,
     cat({{0x11, 0x00, 0x00},
          kCodeHeader,
          {kCodeCb},
          {0x03, 0x00, 0xFF, 0x10, 0x20, 0x33},
          {0x03},  // 0x10 ^ 0x20 ^ 0x33
          {0x11, 0x00, 0x00},
          kBasicHeader,
          {kBasicCb},
          {0x05, 0x00, 0xFF, 0x00, 0x0A, 0x01, 0x00, 0xEA},
          {0xE1}})},  // 0x0A ^ 0x01 ^ 0xEA
    // TAP: lengths count flag and checksum; the data checksum takes in 0xFF.
    {"GAME.TAP", 28,
     cat({{0x13, 0x00, 0x00},
          kCodeHeader,
          {kCodeCb},
          {0x05, 0x00, 0xFF, 0x10, 0x20, 0x33},
          {0xFC},
          {0x13, 0x00, 0x00},
          kBasicHeader,
          {kBasicCb},
          {0x07, 0x00, 0xFF, 0x00, 0x0A, 0x01, 0x00, 0xEA},
          {0x1E}})},
    // TZX: the signature, then each TAP block behind ID 0x10 and a 1000 ms pause.
    {"game.tzx", 44,
     cat({{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 0x01, 0x14},
          {0x10, 0xE8, 0x03, 0x13, 0x00, 0x00},
          kCodeHeader,
          {kCodeCb},
          {0x10, 0xE8, 0x03, 0x05, 0x00, 0xFF, 0x10, 0x20, 0x33},
          {0xFC},
          {0x10, 0xE8, 0x03, 0x13, 0x00, 0x00},
          kBasicHeader,
          {kBasicCb},
          {0x10, 0xE8, 0x03, 0x07, 0x00, 0xFF, 0x00, 0x0A, 0x01, 0x00, 0xEA},
          {0x1E}})},
};

class Layouts : public ::testing::Test {
 protected:
  tape_test::TempDir dir;
  tape_test::FakeIo io;

  // Adds `file` to `tape`, answering `key` if asked; expects the command to
  // come back to the menu.
  void add(const std::string& tape, const Bytes& file, char32_t key = U'n') {
    const std::string path = dir.file("source");
    tape_test::write_all(path, file);
    io.picked = {0, path};
    io.keys = {key};
    io.lines.clear();
    const AddEnd end = menu::ADDTOTAPE(files::posix_sys(), io, tape);
    ASSERT_EQ(end.kind, AddEnd::Kind::Menu) << files::format_report(end.error);
  }
  // The code file, then the BASIC program with its autostart line kept.
  Bytes add_both(const std::string& name) {
    const std::string tape = dir.file(name);
    add(tape, kCode);
    add(tape, kBasic);
    return tape_test::read_all(tape);
  }
};

TEST_F(Layouts, GoldenTapes) {
  for (const Golden& row : kGolden) {
    SCOPED_TRACE(row.tape);
    EXPECT_EQ(add_both(row.tape), row.expected);
    EXPECT_EQ(io.lines, std::vector<std::string>{std::string(menu::kOkLine)});
  }
}

TEST_F(Layouts, LibspectrumReadsThemByNameAndWritesTheSameTapAndTzx) {
  const Bytes spc = add_both("tape_zx.spc");
  const Bytes tap = add_both("tape.tap");
  const Bytes tzx = add_both("tape.tzx");
  for (const auto& [name, image] :
       {std::pair{"tape_zx.spc", spc}, std::pair{"tape.tap", tap}, std::pair{"tape.tzx", tzx}}) {
    SCOPED_TRACE(name);
    tape_test::expect_code_then_basic(tape_test::read_tape(image, name), "run       ",
                                      Bytes{0x00, 0x0A, 0x01, 0x00, 0xEA}, 5);
  }
  EXPECT_EQ(tape_test::rewrite_tape(spc, "tape_zx.spc", LIBSPECTRUM_ID_TAPE_TAP), tap);
  EXPECT_EQ(tape_test::rewrite_tape(spc, "tape_zx.spc", LIBSPECTRUM_ID_TAPE_TZX), tzx);
}

TEST_F(Layouts, TzxSignatureOnlyOnAnEmptyFile) {
  const Bytes signature = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 0x01, 0x14};
  const Bytes once = add_both("a.tzx");
  ASSERT_TRUE(std::equal(signature.begin(), signature.end(), once.begin()));
  // An empty file (as key 2 leaves it) gets the signature with the next add.
  const std::string tape = dir.file("b.tzx");
  tape_test::write_all(tape, {});
  add(tape, kCode);
  add(tape, kBasic);
  EXPECT_EQ(tape_test::read_all(tape), once);
  // The autostart rewrite of an entry that opens the file leaves the
  // signature in front of it.
  const std::string basic_first = dir.file("d.tzx");
  add(basic_first, kBasic);
  EXPECT_EQ(tape_test::read_all(basic_first),
            cat({signature, Bytes(once.begin() + static_cast<std::ptrdiff_t>(kGolden[2].basic_at),
                                  once.end())}));
  // A TZX of another 1.x version is added to as it stands.
  const std::string older = dir.file("c.tzx");
  Bytes v113 = signature;
  v113[9] = 13;
  tape_test::write_all(older, v113);
  add(older, kCode);
  add(older, kBasic);
  EXPECT_EQ(tape_test::read_all(older), cat({v113, Bytes(once.begin() + 10, once.end())}));
}

TEST_F(Layouts, AFileNamedTzxThatIsNoTzxTape) {
  const Bytes tap = add_both("x.tap");
  const Bytes rows[] = {
      tap,                                                    // a TAP tape
      {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 0x01},        // the signature cut short
      {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 0x02, 0x00},  // another major version
      {0x00},
  };
  for (const Bytes& before : rows) {
    SCOPED_TRACE(before.size());
    const std::string tape = dir.file("not.TZX");
    tape_test::write_all(tape, before);
    add(tape, kCode);
    EXPECT_EQ(io.lines,
              std::vector<std::string>{tape + " is not a TZX tape image" + std::string(28, ' ')});
    EXPECT_EQ(tape_test::read_all(tape), before);
  }
  // The tape is judged before the source is opened: a source that is not
  // there is never looked for.
  io.picked = {0, dir.file("missing.$c")};
  io.lines.clear();
  const AddEnd end = menu::ADDTOTAPE(files::posix_sys(), io, dir.file("not.TZX"));
  EXPECT_EQ(end.kind, AddEnd::Kind::Menu);
  EXPECT_EQ(io.lines.size(), 1u);
  // Emptied, it is a tape like any other: the next entry brings the signature.
  {
    auto session = tape_test::hold(dir.file("not.TZX"));
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->foreign());
    ASSERT_TRUE(session->clear().ok());
    ASSERT_TRUE(session->commit().ok());
  }
  auto session = tape_test::hold(dir.file("not.TZX"));
  ASSERT_TRUE(session);
  tape::FixedAutostart keep(true);
  EXPECT_EQ(session->append(trdos::entry_of({"game", kCode}), keep).kind,
            tape::Appended::Kind::Added);
  ASSERT_TRUE(session->commit().ok());
  const Bytes& tzx = kGolden[2].expected;
  EXPECT_EQ(tape_test::read_all(dir.file("not.TZX")),
            Bytes(tzx.begin(), tzx.begin() + static_cast<long>(kGolden[2].basic_at)));
}

// An unfinished add is undone whole in every layout where a death or a
// power cut can have stopped it (at its end, or at a multiple of 512 of the
// file); a tape that stops anywhere else (inside the signature or the first
// block, either side of the entries' seam) was not stopped by the add: it is
// left as it is and the journal set aside.
TEST_F(Layouts, RecoveryUndoesTheUnfinishedAddOfTheLayout) {
  for (const Golden& row : kGolden) {
    SCOPED_TRACE(row.tape);
    const std::string tape = dir.file(row.tape);
    const std::size_t basic_at = row.basic_at;
    for (const std::size_t start : {std::size_t{0}, basic_at}) {
      const std::size_t size = row.expected.size();
      const Bytes before(row.expected.begin(), row.expected.begin() + static_cast<long>(start));
      const Bytes lead(row.expected.begin() + static_cast<long>(start), row.expected.end());
      for (const std::size_t cut :
           {std::size_t{1}, std::size_t{5}, basic_at - 1, basic_at, basic_at + 1, size - 1, size}) {
        if (cut <= start) continue;
        SCOPED_TRACE("journal at " + std::to_string(start) + ", tape cut at " +
                     std::to_string(cut));
        tape_test::write_all(tape, before);
        std::filesystem::remove(tape + "-journal-changed");
        tape_test::leave_journal(tape, static_cast<std::int64_t>(start), lead);
        const Bytes stopped(row.expected.begin(),
                            row.expected.begin() + static_cast<std::ptrdiff_t>(cut));
        tape_test::write_all(tape, stopped);
        const bool add_stops_there = cut == size || cut % 512 == 0;
        bool recovered = false;
        auto session = tape_test::hold(tape, &recovered);
        ASSERT_TRUE(session);
        EXPECT_EQ(recovered, add_stops_there);
        if (add_stops_there) {
          EXPECT_FALSE(session->foreign()) << "judged after the journal";
        }
        EXPECT_TRUE(session->commit().ok());
        EXPECT_EQ(tape_test::read_all(tape), add_stops_there ? before : stopped);
        EXPECT_EQ(tape_test::exists(tape + "-journal-changed"), !add_stops_there);
      }
    }
  }
}

}  // namespace
