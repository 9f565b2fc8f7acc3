// TR-DOS loaders rewritten for tape: tokenised lines written out by hand
// against the bytes the rewrite must give, the refusals, and the Hobeta file
// that comes out.
#include "trdos/loaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/tape_test_support.h"
#include "tape/formats.h"
#include "trdos/basic.h"
#include "trdos/beta.h"

namespace {

using tape_test::Bytes;

// Text and tokens, spliced: T("LOAD") is the letters, not the token.
struct Text {
  // Implicit constructors let one braced list in cat() mix string literals, token bytes and
  // ready-made Bytes.
  Bytes bytes;
  // Goes through std::string, so the text ends at the first zero byte. A part that holds zeros has
  // to come in as Bytes or as a list of byte values.
  Text(const char* s) : Text(std::string(s)) {}
  Text(const std::string& s) : bytes(s.begin(), s.end()) {}
  Text(const Bytes& b) : bytes(b) {}
  // Overload resolution tries this one first for a braced part, so {kRandomize, kUsr} is two
  // bytes. A string literal does not convert to a byte, so {"d:"} falls through to the text
  // constructors.
  Text(std::initializer_list<std::uint8_t> b) : bytes(b) {}
};

// Puts nothing between the parts; a blank that matters has to be written in one of them.
Bytes cat(std::initializer_list<Text> parts) {
  Bytes out;
  for (const Text& p : parts) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  return out;
}

// A number as the editor stores it: the digits, 0x0E and the small-integer form.
Bytes num(unsigned v) {
  // 15619 is 0x3D03, so it becomes the five digits, then 0E 00 00 03 3D 00: eleven bytes. The
  // value must fit 16 bits, as higher bits are dropped from the hidden form while the digits would
  // still show them.
  Bytes out = cat({std::to_string(v)});
  out.insert(out.end(), {0x0E, 0x00, 0x00, static_cast<std::uint8_t>(v & 0xFF),
                         static_cast<std::uint8_t>(v >> 8), 0x00});
  return out;
}

// One program line: number (big-endian), text length, text and 0x0D.
Bytes line(std::uint16_t number, const Bytes& text) {
  // The line number has its high byte first, but the length its low byte first. The length counts
  // the closing 0x0D and not these four bytes: line(10, {'a'}) is 00 0A 02 00 61 0D.
  Bytes out = {static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number & 0xFF),
               static_cast<std::uint8_t>((text.size() + 1) & 0xFF),
               static_cast<std::uint8_t>((text.size() + 1) >> 8)};
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0x0D);
  return out;
}

// Keyword tokens of Spectrum BASIC, one byte for a whole word.
constexpr std::uint8_t kRandomize = 0xF9, kUsr = 0xC0, kVal = 0xB0, kRem = 0xEA, kLoad = 0xEF,
                       kCode = 0xAF, kScreen = 0xAA, kData = 0xE4, kMerge = 0xD5, kRun = 0xF7,
                       kPrint = 0xF5, kLet = 0xF1, kClear = 0xFD, kBorder = 0xE7, kIf = 0xFA,
                       kThen = 0xCB, kSave = 0xF8, kErase = 0xD2, kCat = 0xCF;

// "RANDOMIZE USR 15619: REM :", the usual opening of a call.
Bytes call() {
  // Ends on the colon inside the REM, so a test appends the command directly. The bytes hold no
  // blanks; those in the listed form are added by the listing.
  return cat({{kRandomize, kUsr}, {num(15619)}, {':', kRem, ':'}});
}

// A program whose line 30 follows the line under test and must come through untouched.
const Bytes kLine30 = line(30, cat({{kRandomize, kUsr}, {num(24832)}}));

trdos::Source basic_source(const Bytes& program, const Bytes& variables = {},
                           std::uint16_t autostart = 10) {
  // Lays the data out as TR-DOS has it: program, variables, then the mark 0x80 0xAA and the
  // autostart line, low byte first.
  Bytes data = program;
  data.insert(data.end(), variables.begin(), variables.end());
  // Taken before the mark is appended, because the header's length covers program and variables
  // but not the four bytes behind them.
  const auto total = static_cast<std::uint16_t>(data.size());
  data.insert(data.end(), {0x80, 0xAA, static_cast<std::uint8_t>(autostart & 0xFF),
                           static_cast<std::uint8_t>(autostart >> 8)});
  // For type 'B' the two header words are the length with variables and then the length of the
  // program alone. Swapping them would move the border between program and variables.
  return {"loader.$b", tape_test::hobeta("loader", 'B', total,
                                         static_cast<std::uint16_t>(program.size()), data)};
}

TEST(TapeLoaders, EachFormOfCallIsRewrittenToItsTapeStatement) {
  struct Row {
    const char* name;
    Bytes text;      // line 20 as the disk has it
    // Numbers behind CODE need their hidden form here even where the disk line had bare digits,
    // since text in a REM carries none.
    Bytes expected;  // line 20 as the tape must have it
    // The file name without drive prefix or padding, and the TR-DOS type that the command implies:
    // 'B' for a program, 'C' for CODE and SCREEN$, 'D' for DATA.
    trdos::Wanted loads;
    // Set for RUN, which becomes a plain LOAD on tape, so the difference from a disk LOAD survives
    // here and not in the rewritten line.
    bool runs;
  };
  const std::vector<Row> rows = {
      {"the command typed letter by letter, as the real images have it",
       cat({call(), {"LOAD \"fire\" CODE 24832"}}),
       cat({{kLoad}, {"\"fire\""}, {kCode}, num(24832)}),
       {"fire", 'C'},
       false},
      {"the command as keyword tokens, as a 48K editor stores it (no hidden numbers in a REM)",
       cat({call(), {kLoad}, {"\"fire\""}, {kCode}, {"24832"}}),
       cat({{kLoad}, {"\"fire\""}, {kCode}, num(24832)}),
       {"fire", 'C'},
       false},
      {"USR VAL \"15619\" and RUN: a LOAD on tape",
       cat({{kRandomize, kUsr, kVal}, {"\"15619\":"}, {kRem, ':', kRun}, {"\"menu\""}}),
       cat({{kLoad}, {"\"menu\""}}),
       {"menu", 'B'},
       true},
      {"PRINT USR, LOAD of a program",
       cat({{kPrint, kUsr}, num(15619), {':', kRem, ':', kLoad}, {"\"boot\""}}),
       cat({{kLoad}, {"\"boot\""}}),
       {"boot", 'B'},
       false},
      {"LET x = USR, SCREEN$",
       cat({{kLet}, {"x="}, {kUsr}, num(15619), {':', kRem}, {":LOAD \"scr\" SCREEN$"}}),
       cat({{kLoad}, {"\"scr\""}, {kScreen}}),
       {"scr", 'C'},
       false},
      {"a call behind other statements keeps them",
       cat({{kClear}, num(24831), {':', kBorder}, num(0), {':'}, call(), {"LOAD \"x\" CODE"}}),
       cat({{kClear}, num(24831), {':', kBorder}, num(0), {':', kLoad}, {"\"x\""}, {kCode}}),
       {"x", 'C'},
       false},
      {"a call after THEN",
       cat({{kIf}, {"a="}, num(1), {kThen}, call(), {"LOAD \"x\""}}),
       cat({{kIf}, {"a="}, num(1), {kThen, kLoad}, {"\"x\""}}),
       {"x", 'B'},
       false},
      {"a drive prefix goes; address and length get hidden numbers",
       cat({call(), {"LOAD \"a:fire\" CODE 24832,7936"}}),
       cat({{kLoad}, {"\"fire\""}, {kCode}, num(24832), {","}, num(7936)}),
       {"fire", 'C'},
       false},
      {"trailing blanks inside the quotes go",
       cat({call(), {"LOAD \"fire    \" CODE"}}),
       cat({{kLoad}, {"\"fire\""}, {kCode}}),
       {"fire", 'C'},
       false},
      {"MERGE",
       cat({call(), {"MERGE \"part\""}}),
       cat({{kMerge}, {"\"part\""}}),
       {"part", 'B'},
       false},
      {"LOAD DATA",
       cat({call(), {"LOAD \"hi\" DATA s()"}}),
       cat({{kLoad}, {"\"hi\""}, {kData}, {"s()"}}),
       {"hi", 'D'},
       false},
      {"any spacing and case the letters allow",
       cat({{kRandomize, ' ', ' ', kUsr, ' '},
            num(15619),
            {' ', ':', ' ', kRem},
            {"load\"f\"code  1"}}),
       cat({{kLoad}, {"\"f\""}, {kCode}, num(1)}),
       {"f", 'C'},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes program = cat({line(20, row.text), kLine30});
    const trdos::Loader loader = trdos::find_trdos_calls(program);
    // Fatal on a mismatch, as calls[0] is read next.
    ASSERT_EQ(loader.calls.size(), 1u);
    const trdos::TrdosCall& c = loader.calls[0];
    EXPECT_EQ(c.refusal, std::nullopt);
    EXPECT_EQ(c.line, 20);
    EXPECT_EQ(c.loads, row.loads);
    EXPECT_EQ(c.runs, row.runs);
    const trdos::Source out = trdos::rewrite_source(basic_source(program), loader);
    // The two iterators come from separate calls, so basic_program must return a view into out and
    // not a fresh copy.
    EXPECT_EQ(Bytes(trdos::basic_program(out).begin(), trdos::basic_program(out).end()),
              cat({line(20, row.expected), kLine30}));
  }
}

// The address in a variable that a LET sets once to a constant counts as
// written out; one set twice, or to what is no constant, calls nothing known.
TEST(TapeLoaders, ACallThroughAVariableSetOnceIsFollowed) {
  const Bytes usr_d =
      cat({{kRandomize, kUsr}, {"d:"}, {kRem, ':', kLoad}, {"\"Poetry\""}, {kCode}, {"27000"}});
  struct Row {
    const char* name;
    Bytes line10;
    std::size_t calls;
  };
  const std::vector<Row> rows = {
      {"LET d = VAL \"15619\"", cat({{kLet}, {"d="}, {kVal}, {"\"15619\":"}, {kBorder}, num(0)}),
       1},
      {"LET d = 15619, the name in capitals", cat({{kLet}, {"D = "}, num(15619)}), 1},
      {"set twice", cat({{kLet}, {"d="}, num(15619), {':', kLet}, {"d="}, num(1)}), 0},
      {"set to an expression", cat({{kLet}, {"d="}, num(15619), {"+a"}}), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes program = cat({line(10, row.line10), line(20, usr_d)});
    const trdos::Loader loader = trdos::find_trdos_calls(program);
    ASSERT_EQ(loader.calls.size(), row.calls);
    // Nothing to index when no call is expected.
    if (row.calls == 0) continue;
    EXPECT_TRUE(loader.rewritable());
    EXPECT_EQ(loader.calls[0].line, 20);
    EXPECT_EQ(loader.calls[0].loads, (trdos::Wanted{"Poetry", 'C'}));
    // In the listed form the quote is followed by CODE without a blank, and the hidden number is
    // not shown. The name keeps its capital.
    EXPECT_EQ(loader.calls[0].after, "LOAD \"Poetry\"CODE 27000");
  }
}

TEST(TapeLoaders, CallsWithoutATapeEquivalentAreRefusedWithTheirReason) {
  using Kind = trdos::CallRefusal::Kind;
  struct Row {
    const char* name;
    Bytes text;
    // Holds the kind, then the command's token, the file name and the address where they apply. It
    // is compared whole, so a detail a row leaves out must be absent from the answer too.
    trdos::CallRefusal why;
  };
  // Reported even when the command was typed as letters: the row with FORMAT spelt out expects
  // this token.
  constexpr std::uint8_t kFormat = 0xD0;
  // Two rows turn on small details. "ninechars" has nine characters where TR-DOS names have eight.
  // In the machine code, CD 13 3D is a Z80 CALL with its address low byte first, 0x3D13 or 15635,
  // the same entry as in the second row.
  const std::vector<Row> rows = {
      {"the TR-DOS command line",
       cat({{kRandomize, kUsr, kVal}, {"\"15616\""}}),
       {Kind::CommandLine}},
      {"TR-DOS's entry for machine code",
       cat({{kRandomize, kUsr}, num(15635)}),
       {Kind::CodeEntry, 0, {}, 15635}},
      {"a call with no REM behind it", cat({{kRandomize, kUsr}, num(15619)}), {Kind::NoRem}},
      {"an empty REM", cat({call()}), {Kind::NoCommand}},
      {"SAVE writes", cat({call(), {kSave}, {"\"x\""}}), {Kind::WritesDisk, kSave}},
      {"ERASE erases", cat({call(), {kErase}, {"\"x\""}}), {Kind::ErasesFiles, kErase}},
      {"FORMAT spelt out writes", cat({call(), {"FORMAT \"x\""}}), {Kind::WritesDisk, kFormat}},
      {"CAT has no equivalent", cat({call(), {kCat}}), {Kind::NoTapeEquivalent, kCat}},
      {"a name in a variable", cat({call(), {"LOAD n$ CODE"}}), {Kind::NameNotQuoted}},
      {"two commands", cat({call(), {"LOAD \"a\": LOAD \"b\""}}), {Kind::MoreThanOne}},
      {"a blank name", cat({call(), {"RUN \"        \""}}), {Kind::NameEmpty}},
      {"RUN without a name", cat({call(), {kRun}}), {Kind::NamesNoFile, kRun}},
      {"a name longer than TR-DOS has",
       cat({call(), {"LOAD \"ninechars\""}}),
       {Kind::NameTooLong, 0, "ninechars"}},
      {"LOAD with a form tape BASIC has not",
       cat({call(), {"LOAD \"x\" LINE 10"}}),
       {Kind::UnknownForm, kLoad, "x"}},
      {"MERGE takes a name alone",
       cat({call(), {"MERGE \"x\" CODE"}}),
       {Kind::MoreAfterName, kMerge, "x"}},
      {"machine code in a REM that calls #3D13",
       cat({{kRem, 0x21, 0, 0x60, 0xCD, 0x13, 0x3D, 0xC9}}),
       {Kind::MachineCode}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes program = cat({line(20, row.text), kLine30});
    const trdos::Loader loader = trdos::find_trdos_calls(program);
    ASSERT_EQ(loader.calls.size(), 1u);
    EXPECT_EQ(loader.calls[0].line, 20);
    // The reason is checked as well as the refusal, so a row refused on other grounds fails.
    EXPECT_EQ(loader.calls[0].refusal, row.why);
    EXPECT_FALSE(loader.rewritable());
    // A program that cannot be rewritten whole comes through byte for byte.
    const trdos::Source in = basic_source(program);
    // An empty Loader lists no calls, so there is nothing to replace and the header and the
    // autostart mark have to come out unchanged with the program.
    EXPECT_EQ(trdos::rewrite_source(in, trdos::Loader{}).bytes, in.bytes);
  }
}

TEST(TapeLoaders, EveryCallOnALineIsFoundAndOneRefusalKeepsTheWholeProgram) {
  // PRINT "<0x0E>": a string holds characters only, and the colon behind it
  // still starts the next statement.
  const Bytes text =
      cat({{kPrint}, {"\"\x0E\":"}, {kRandomize, kUsr}, num(15616), {':'}, call(), {"LOAD \"x\""}});
  // Outside a string, 0x0E announces five bytes of hidden number to skip. Doing that here would
  // swallow the closing quote, the colon, RANDOMIZE, USR and the digit 1, and the first call would
  // be lost.
  const Bytes program = line(20, text);
  const trdos::Loader loader = trdos::find_trdos_calls(program);
  ASSERT_EQ(loader.calls.size(), 2u);
  // An ordinary statement ends at its colon, while a call with a REM runs on to the end of the
  // line, as the second listing shows.
  EXPECT_EQ(trdos::listed_call(program, loader.calls[0]), "RANDOMIZE USR 15616");
  EXPECT_FALSE(loader.calls[0].rewritable());
  EXPECT_EQ(trdos::listed_call(program, loader.calls[1]), "RANDOMIZE USR 15619: REM :LOAD \"x\"");
  EXPECT_EQ(loader.calls[1].after, "LOAD \"x\"");
  EXPECT_FALSE(loader.rewritable());
  // Compares addresses: the result points into loader.calls and is valid no longer than that
  // vector.
  EXPECT_EQ(loader.first_refusal(), &loader.calls[0]);
}

TEST(TapeLoaders, WhatIsNoCallOfTrDosIsLeftAlone) {
  // The last row jumps to 15619 + 1, which is a different address, so matching the leading digits
  // alone would be wrong.
  const std::vector<std::pair<const char*, Bytes>> rows = {
      {"a call of the program's own code", cat({{kRandomize, kUsr}, num(24832)})},
      {"the address only inside quotes", cat({{kPrint}, {"\"USR 15619\""}})},
      {"a REM that only mentions it", cat({{kRem}, {" RANDOMIZE USR 15619"}})},
      {"an address inside a longer expression",
       cat({{kRandomize, kUsr}, num(15619), {"+"}, num(1)})},
  };
  for (const auto& [name, text] : rows) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(trdos::find_trdos_calls(line(20, text)).calls.empty());
  }
}

// Bug this pins: a rewrite that forgot the header's lengths or checksum gives
// a tape whose program stops short or a file add refuses.
TEST(TapeLoaders, TheRewrittenFileIsAWholeHobetaFile) {
  const Bytes program = cat({line(10, cat({{kClear}, num(24831)})),
                             line(20, cat({call(), {"LOAD \"fire\" CODE 24832"}})), kLine30});
  // Seven bytes that must move down with the shorter program and keep their values.
  const Bytes variables = {0x61, 0x00, 0x00, 0x05, 0x00, 0x00, 0x80};  // a = 5, then the end mark
  const trdos::Source in = basic_source(program, variables, 10);
  // read_loader takes the whole file, where find_trdos_calls takes the program bytes.
  const trdos::Source out = trdos::rewrite_source(in, trdos::read_loader(in));

  const Bytes line20 = line(20, cat({{kLoad}, {"\"fire\""}, {kCode}, num(24832)}));
  // The program goes from 78 bytes (17 + 43 + 18) to 59 (17 + 24 + 18), so both lengths in the
  // header change.
  const Bytes want_program = cat({line(10, cat({{kClear}, num(24831)})), line20, kLine30});
  // The mark has to sit directly behind the variables, now at offset 59 + 7 = 66; left at its old
  // place, 85, the autostart line would not be found.
  Bytes want_data = cat({want_program, variables, {0x80, 0xAA, 10, 0}});
  // Data fills whole sectors of 256 bytes: the 70 bytes in use are padded with zeros to one
  // sector, the count passed to beta_header below.
  want_data.resize(256, 0);
  const Bytes header = tape_test::beta_header(
      "loader", 'B', static_cast<std::uint16_t>(want_program.size() + variables.size()),
      static_cast<std::uint16_t>(want_program.size()), 1);
  EXPECT_EQ(out.bytes, cat({header, want_data}));
  EXPECT_EQ(out.FILENAME, in.FILENAME);
  // The new header's checksum is right by TR-DOS's own rule.
  EXPECT_TRUE(trdos::beta_accepted(tape::from_bytes<trdos::BETAHEADER>(
      std::span(out.bytes).first<sizeof(trdos::BETAHEADER)>())));

  // An autostart line given for RUN goes where TR-DOS keeps it.
  const trdos::Source no_start = basic_source(program, {}, 0);
  EXPECT_EQ(trdos::autostart_of(no_start), std::nullopt);
  // With no calls to replace, the third argument is the sole change asked for, and the program
  // bytes must stay as they were.
  const trdos::Source started = trdos::rewrite_source(no_start, trdos::Loader{}, 10);
  EXPECT_EQ(trdos::autostart_of(started), 10);
  EXPECT_EQ(trdos::first_line_of(started), 10);
  EXPECT_EQ(Bytes(trdos::basic_program(started).begin(), trdos::basic_program(started).end()),
            program);
}

TEST(BasicNumbers, HiddenFormsAreTheRomsOwn) {
  struct Row {
    double value;
    std::array<std::uint8_t, 5> form;
  };
  // Floating forms have an exponent byte of 0x80 plus the power of two and a mantissa from 0.5 up
  // to 1. For 0.1 = 0.8 * 2^-3 that is 0x7D, and 0.8 gives CC CC CC CD, whose top bit is cleared
  // to mark a positive number: 4C CC CC CD.
  const std::vector<Row> rows = {
      {0, {0x00, 0x00, 0x00, 0x00, 0x00}},      // zero is all zero
      {15619, {0x00, 0x00, 0x03, 0x3D, 0x00}},  // a small integer: low byte first
      {65535, {0x00, 0x00, 0xFF, 0xFF, 0x00}},  // the largest small integer
      {-1, {0x00, 0xFF, 0xFF, 0xFF, 0x00}},     // negative: sign byte 0xFF, two's complement
      {65536, {0x91, 0x00, 0x00, 0x00, 0x00}},  // 0.5 * 2^17: floating point
      {1.5, {0x81, 0x40, 0x00, 0x00, 0x00}},    // 0.75 * 2^1, the mantissa's top bit is the sign
      {0.1, {0x7D, 0x4C, 0xCC, 0xCC, 0xCD}},    // as the ROM stores 0.1
      {-0.5, {0x80, 0x80, 0x00, 0x00, 0x00}},   // sign bit set
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(trdos::basic::number_form(row.value), row.form);
    // Read back to the 32 bits of mantissa the form keeps.
    EXPECT_NEAR(trdos::basic::number_value(row.form), row.value, 1e-9 * std::fabs(row.value));
  }
}

TEST(BasicNumbers, RoundingAndRangeOfTheFloatingForm) {
  struct Row {
    const char* name;
    double value;
    std::array<std::uint8_t, 5> form;
  };
  // Both sums in the first two rows fit a double exactly, so the rounding under test is that of
  // number_form. Values out of range give five zero bytes, the same as zero itself, so the form
  // alone does not tell them apart.
  const std::vector<Row> rows = {
      // 1 - 2^-40: the mantissa rounds up to 1.0 and the exponent moves on.
      {"rounds up to the next power", 1 - 1.0 / (1ull << 40), {0x81, 0x00, 0x00, 0x00, 0x00}},
      // 2^-33 behind the point: exactly half of the last bit kept, rounded up.
      {"half rounds up", 0.5 + 1.0 / (1ull << 33), {0x80, 0x00, 0x00, 0x00, 0x01}},
      {"below the ROM's range", 1e-60, {0, 0, 0, 0, 0}},
      {"above the ROM's range", 1e60, {0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(trdos::basic::number_form(row.value), row.form);
  }
}

TEST(BasicNumbers, NumbersWrittenOut) {
  struct Row {
    const char* text;
    std::optional<double> value;
  };
  // The whole text has to be a number: "12a" and "0x10" fail on what is left over. A point needs a
  // digit on at least one side, an exponent needs digits, and a value too large for a double is
  // refused instead of becoming infinity.
  const std::vector<Row> rows = {
      {"15619", 15619},
      {"1.5", 1.5},
      {".5", 0.5},
      {"1.", 1},
      {"2E3", 2000},
      {"1e-2", 0.01},
      {"2.5e+1", 25},
      {"0.1", 0.1},
      {"1e", std::nullopt},
      {".", std::nullopt},
      {"1.2.3", std::nullopt},
      {"0x10", std::nullopt},
      {"1e999", std::nullopt},
      {"12a", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // An exact comparison, so "0.1" must give the same double as the literal 0.1.
    EXPECT_EQ(trdos::basic::parse_number(row.text), row.value);
  }
}

TEST(BasicListing, KeywordsAreSpeltOutAsTheSpectrumListsThem) {
  // Blanks depend on the neighbours: THEN before PRINT gives one blank, not two, and PI takes none
  // before the colon. In the row of odd bytes the colour control 0x10 vanishes with its parameter
  // 0x02, the block graphic and the user-defined graphic become backslash escapes, a real
  // backslash is doubled, and 0x7F is listed as (c).
  const std::vector<std::pair<Bytes, std::string>> rows = {
      {cat({{kRandomize, kUsr}, num(15619)}), "RANDOMIZE USR 15619"},
      {cat({{kLoad}, {"\"x\""}, {kCode}, num(1), {","}, num(2)}), "LOAD \"x\"CODE 1,2"},
      {cat({{kIf}, {"a"}, {kThen, kPrint}, {"1"}}), "IF a THEN PRINT 1"},
      {cat({{':', kRem}, {":"}}), ": REM :"},
      {cat({{0x10, 0x02, 'a', 0x83, 0x90, '\\', 0x7F}}), "a\\''\\a\\\\(c)"},
      {cat({{0xA7, ':', 0xD3}, {"4"}}), "PI: OPEN #4"},
  };
  for (const auto& [bytes, text] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(trdos::basic::listing(bytes), text);
  }
}

TEST(BasicLines, ALineThatRunsPastTheProgramEndsIt) {
  Bytes program = cat({line(10, {'a'}), line(20, {'b'})});
  program.resize(program.size() - 1);  // line 20 loses its 0x0D
  const auto lines = trdos::basic::read_lines(program);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].number, 10);
  // One past the line's 0x0D, which is also where the next line would start.
  EXPECT_EQ(lines[0].end, 6u);
  // A line number above 16383 starts the variables.
  EXPECT_TRUE(trdos::basic::read_lines(Bytes{0x40, 0x00, 0x01, 0x00, 0x0D}).empty());
}

}  // namespace
