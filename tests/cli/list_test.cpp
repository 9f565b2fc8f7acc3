// zxreel list on tape images built here byte by byte, in each layout: good
// ones, and ones with a damaged checksum, a wrong length, a cut-short last
// block, stray bytes behind the last block, or no TZX signature.
#include <gtest/gtest.h>

#include <string>

#include "cli/run_zxreel.h"
#include "support/tape_test_support.h"

namespace {

using tape_test::Bytes;

enum class Kind { Spc, Tap, Tzx };

struct LayoutCase {
  Kind kind;
  const char* tape;  // the name that chooses the layout
  const char* name;  // as list reports it
};

const LayoutCase kLayouts[] = {
    {Kind::Spc, "game.spc", "SPC"},
    {Kind::Tap, "game.TAP", "TAP"},
    {Kind::Tzx, "game.tzx", "TZX"},
};

const Bytes kTzxSignature = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};

void put_word(Bytes& b, unsigned w) {
  b.push_back(static_cast<std::uint8_t>(w & 0xFF));
  b.push_back(static_cast<std::uint8_t>(w >> 8));
}

// One block as each layout stores it.
Bytes block(Kind kind, std::uint8_t flag, const Bytes& payload) {
  Bytes b;
  std::uint8_t x = 0;
  for (const auto byte : payload) x ^= byte;
  if (kind == Kind::Tzx) b = {0x10, 0xE8, 0x03};
  if (kind == Kind::Spc) {
    put_word(b, static_cast<unsigned>(payload.size()));
  } else {
    put_word(b, static_cast<unsigned>(payload.size() + 2));
    x ^= flag;
  }
  b.push_back(flag);
  b.insert(b.end(), payload.begin(), payload.end());
  b.push_back(x);
  return b;
}

Bytes header(std::uint8_t type, std::string_view name, unsigned length, unsigned p1, unsigned p2) {
  Bytes h = {type};
  for (std::size_t i = 0; i < 10; ++i) {
    h.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ');
  }
  put_word(h, length);
  put_word(h, p1);
  put_word(h, p2);
  return h;
}

// A program with autostart line 10, a code file at 32768, and a headerless
// data block; where each block begins is noted in `starts`.
Bytes good_tape(Kind kind, std::vector<std::size_t>* starts = nullptr) {
  Bytes tape = kind == Kind::Tzx ? kTzxSignature : Bytes{};
  auto add = [&](const Bytes& b) {
    if (starts) starts->push_back(tape.size());
    tape.insert(tape.end(), b.begin(), b.end());
  };
  add(block(kind, 0x00, header(0, "boot", 4, 10, 4)));
  add(block(kind, 0xFF, {0x00, 0x0A, 0x01, 0x00}));
  add(block(kind, 0x00, header(3, "screen", 6, 32768, 6)));
  add(block(kind, 0xFF, {1, 2, 3, 4, 5, 6}));
  add(block(kind, 0x55, {9, 9}));
  return tape;
}

class List : public ::testing::Test {
 protected:
  tape_test::TempDir dir;

  cli_test::Ran list(const std::string& tape, const Bytes& bytes) {
    tape_test::write_all(dir.file(tape), bytes);
    return cli_test::run_zxreel({"list", tape}, dir.path());
  }
};

TEST_F(List, AGoodTapeOfEachLayoutListsEveryEntryAsRight) {
  for (const auto& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    std::vector<std::size_t> at;
    const Bytes tape = good_tape(layout.kind, &at);
    // The fixture is a real tape: libspectrum reads it by its name.
    ASSERT_EQ(tape_test::read_tape(tape, layout.tape).size(), 5u);
    const auto r = list(layout.tape, tape);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string("    #  kind             name       length  start         blocks\n"
                                 "    1  Program          boot            4  line 10       ok\n"
                                 "    2  Bytes            screen          6  start 32768   ok\n"
                                 "    3  headerless data                  2  flag 0x55     ok\n") +
                         layout.tape + ": " + layout.name + ", 3 entries, 5 blocks, " +
                         std::to_string(tape.size()) + " bytes; every block whole and right\n");
  }
}

TEST_F(List, NamesEachFaultWithItsByteOffset) {
  for (const auto& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    std::vector<std::size_t> at;
    const Bytes good = good_tape(layout.kind, &at);
    const std::string end = std::to_string(good.size());

    Bytes bad_sum = good;
    bad_sum[at[2] - 1] ^= 0x01;  // the program's data checksum
    auto r = list(layout.tape, bad_sum);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.out.find("Program          boot            4  line 10       data checksum wrong at " +
                   std::to_string(at[1]) + "\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("; 1 block damaged\n"), std::string::npos) << r.out;

    Bytes bad_header = good;
    bad_header[at[1] - 1] ^= 0x01;  // the program's header checksum
    r = list(layout.tape, bad_header);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("header checksum wrong at " + std::to_string(at[0]) + "\n"),
              std::string::npos)
        << r.out;

    Bytes cut = good;
    cut.pop_back();
    r = list(layout.tape, cut);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("; last block cut short at " + std::to_string(at[4]) + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("headerless"), std::string::npos) << "a cut block is not listed";

    Bytes stray = good;
    stray.push_back(0x42);
    r = list(layout.tape, stray);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("; stray bytes at " + end + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("headerless data                  2  flag 0x55     ok\n"),
              std::string::npos)
        << "every block before the stray bytes is listed";
  }
}

TEST_F(List, ADataBlockOfAnotherLengthThanItsHeaderSaysIsDamaged) {
  Bytes tape = block(Kind::Tap, 0x00, header(3, "code", 6, 0, 6));
  const std::size_t data_at = tape.size();
  const Bytes data = block(Kind::Tap, 0xFF, {1, 2, 3, 4, 5});
  tape.insert(tape.end(), data.begin(), data.end());
  const auto r = list("short.tap", tape);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("data length wrong at " + std::to_string(data_at) + "\n"), std::string::npos)
      << r.out;
}

TEST_F(List, AHeaderWithoutDataAndOddHeadersAreListedAsTheyAre) {
  Bytes tape;
  for (const Bytes& b : {block(Kind::Spc, 0x00, header(1, "nums", 10, 0x8100, 0)),
                         block(Kind::Spc, 0x00, header(2, "chars", 10, 0xC100, 0)),
                         block(Kind::Spc, 0xFF, Bytes(10, 0)),
                         block(Kind::Spc, 0x00, header(0, "\x1b[2J\x7f", 3, 0xFFFF, 3))}) {
    tape.insert(tape.end(), b.begin(), b.end());
  }
  const auto r = list("odd.spc", tape);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
            "    1  Number array     nums           10                no data block\n"
            "    2  Character array  chars          10                ok\n"
            "    3  Program          ?[2J?           3  no autostart  no data block\n"
            "odd.spc: SPC, 3 entries, 4 blocks, 77 bytes; every block whole and right\n");
}

TEST_F(List, WhatIsNoTapeOfItsLayout) {
  Bytes no_signature = good_tape(Kind::Tap);
  auto r = list("game.tzx", no_signature);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zxreel: game.tzx is not a TZX tape image\n");

  // A TZX block other than a standard speed data block: listed up to there.
  Bytes text_block = good_tape(Kind::Tzx);
  const std::string at = std::to_string(text_block.size());
  text_block.insert(text_block.end(), {0x30, 5, 'h', 'e', 'l', 'l', 'o'});
  r = list("game.tzx", text_block);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("; a block that is not a standard speed data block at " + at +
                       ", read no further\n"),
            std::string::npos)
      << r.out;

  r = cli_test::run_zxreel({"list", "missing.tap"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zxreel: Runtime error 002 at open missing.tap.\n");

  // A folder reports a length on a seek that is none; its read is refused.
  r = cli_test::run_zxreel({"list", "."}, dir.path());
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "zxreel: Runtime error 005 at read ..\n");
}

TEST_F(List, WithoutATapeNameListsTapeZxSpcAndAnEmptyFileIsAnEmptyTape) {
  tape_test::write_all(dir.file("tape_zx.spc"), {});
  const auto r = cli_test::run_zxreel({"list"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("tape_zx.spc: SPC, 0 entries, 0 blocks, 0 bytes; every block whole and "
                       "right\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
