// zxreel list on tape images built here byte by byte, in each layout: good
// ones, and ones with a damaged checksum, a wrong length, a cut-short last
// block, stray bytes behind the last block, or no TZX signature.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The most memory a list may take, whatever the tape's size (RLIMIT_AS):
// the sanitizers reserve far more address space than that, so under them the
// limit is not set.
#if defined(__SANITIZE_ADDRESS__)
constexpr rlim_t kMemoryLimit = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr rlim_t kMemoryLimit = 0;
#else
constexpr rlim_t kMemoryLimit = rlim_t{16} << 20;
#endif
#else
constexpr rlim_t kMemoryLimit = rlim_t{16} << 20;
#endif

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
    // In TZX the byte is read as the ID of a block, of no kind there is.
    const std::string what = layout.kind == Kind::Tzx ? "; a block of unknown kind 0x42 at " + end +
                                                            ", read no further\n"
                                                      : "; stray bytes at " + end + "\n";
    EXPECT_NE(r.out.find(what), std::string::npos) << r.out;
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
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zxreel: game.tzx is not a TZX tape image\n");

  // Judged by its first bytes alone: a large file that is no TZX is not read.
  {
    const int fd = ::open(dir.file("big.tzx").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    ::close(fd);
    r = cli_test::run_zxreel({"list", "big.tzx"}, dir.path(), kMemoryLimit);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zxreel: big.tzx is not a TZX tape image\n");
  }

  r = cli_test::run_zxreel({"list", "missing.tap"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zxreel: missing.tap: No such file or directory\n");

  // Only a regular file is a tape image; the others are not opened.
  ASSERT_EQ(::mkfifo(dir.file("fifo.tap").c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* what;
  } others[] = {
      {".", "a folder"},
      {"fifo.tap", "a FIFO"},
      {"/dev/zero", "a device"},
      {"/dev/null", "a device"},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.path);
    r = cli_test::run_zxreel({"list", other.path}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zxreel: " + other.path + " is not a tape image: it is " + other.what + "\n");
  }
}

// A header that says what the Spectrum cannot do as it stands gets a line
// of its own, and is no damage: its blocks are whole and right.
TEST_F(List, AnOddHeaderIsSaidBelowItsEntry) {
  Bytes tape;
  for (const Bytes& b : {
           block(Kind::Tap, 0x00, header(0, "long", 250, 10, 300)),  // program past its data
           block(Kind::Tap, 0xFF, Bytes(250, 0)),
           block(Kind::Tap, 0x00, header(0, "whole", 250, 10, 250)),  // program and no variables
           block(Kind::Tap, 0xFF, Bytes(250, 0)),
           block(Kind::Tap, 0x00, header(3, "top", 1000, 65000, 1000)),  // past 65535
           block(Kind::Tap, 0xFF, Bytes(1000, 0)),
           block(Kind::Tap, 0x00, header(3, "edge", 500, 65036, 500)),  // up to 65535 exactly
           block(Kind::Tap, 0xFF, Bytes(500, 0)),
       }) {
    tape.insert(tape.end(), b.begin(), b.end());
  }
  const auto r = list("odd.tap", tape);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "    #  kind             name       length  start         blocks\n"
            "    1  Program          long          250  line 10       ok\n"
            "       warning: its program length 300 is more than its 250 bytes of data\n"
            "    2  Program          whole         250  line 10       ok\n"
            "    3  Bytes            top          1000  start 65000   ok\n"
            "       warning: its start 65000 and length 1000 run past 65535\n"
            "    4  Bytes            edge          500  start 65036   ok\n"
            "odd.tap: TAP, 4 entries, 8 blocks, " +
                std::to_string(tape.size()) + " bytes; every block whole and right\n");
}

// Several tapes: each under its name, a blank line between them; one that
// cannot be read is said and the next listed; the status is the worst.
TEST_F(List, SeveralTapesEachUnderItsName) {
  const auto a = list("a.tap", good_tape(Kind::Tap));
  const auto b = list("b.tzx", good_tape(Kind::Tzx));
  Bytes damaged = good_tape(Kind::Spc);
  damaged.back() ^= 1;
  const auto c = list("c.spc", damaged);
  ASSERT_EQ(c.status, 1);

  auto r = cli_test::run_zxreel({"list", "a.tap", "b.tzx"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a.tap:\n" + a.out + "\nb.tzx:\n" + b.out);

  r = cli_test::run_zxreel({"list", "missing.tap", "a.tap", "nosuch.tzx", "b.tzx"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "zxreel: missing.tap: No such file or directory\n"
            "zxreel: nosuch.tzx: No such file or directory\n");
  EXPECT_EQ(r.out, "a.tap:\n" + a.out + "\nb.tzx:\n" + b.out);

  r = cli_test::run_zxreel({"list", "c.spc", "a.tap"}, dir.path());
  EXPECT_EQ(r.status, 1) << "a damaged tape among them";
  EXPECT_EQ(r.out, "c.spc:\n" + c.out + "\na.tap:\n" + a.out);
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

namespace {

// A tape far larger than the memory list may take. TAP: blocks of 65,535
// bytes (a flag of 0 and zeros, so their checksum is right), written as a
// sparse file but for the length words; then a sparse TZX of more than 4 GiB
// of generalized data blocks, passed over unread, and an entry behind them.
TEST(ListStream, ATapeOfAnySizeIsListedInFixedMemory) {
  // Under the sanitizers memory is not limited (their shadow takes much
  // more), and only the listing is checked.
  tape_test::TempDir dir;
  constexpr int kBlocks = 4000;  // 262 MB
  {
    const int fd = ::open(dir.file("big.tap").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::uint8_t length[] = {0xFF, 0xFF};
    for (int i = 0; i < kBlocks; ++i) {
      ASSERT_EQ(::pwrite(fd, length, 2, off_t{i} * 65537), 2);
    }
    ASSERT_EQ(::ftruncate(fd, off_t{kBlocks} * 65537), 0);
    ::close(fd);
  }
  auto r = cli_test::run_zxreel({"list", "big.tap"}, dir.path(), kMemoryLimit);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("big.tap: TAP, " + std::to_string(kBlocks) + " entries, "),
            std::string::npos)
      << r.out.substr(r.out.size() - std::min<std::size_t>(r.out.size(), 200));
  if (kMemoryLimit != 0) {
    EXPECT_LE(r.max_rss_kib, 16 * 1024);
  }

  // Signature, then three generalized data blocks of 2 GiB each, sparse;
  // then a header and its data.
  {
    const int fd = ::open(dir.file("big.tzx").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const Bytes signature = kTzxSignature;
    ASSERT_EQ(::pwrite(fd, signature.data(), signature.size(), 0), 10);
    constexpr off_t kBody = off_t{1} << 31;
    off_t at = 10;
    for (int i = 0; i < 3; ++i) {
      const std::uint8_t head[] = {0x19, 0, 0, 0, 0x80};  // 0x80000000 bytes follow
      ASSERT_EQ(::pwrite(fd, head, sizeof head, at), 5);
      at += 5 + kBody;
    }
    Bytes entry = block(Kind::Tzx, 0x00, header(3, "last", 2, 0, 2));
    const Bytes data = block(Kind::Tzx, 0xFF, {7, 7});
    entry.insert(entry.end(), data.begin(), data.end());
    ASSERT_EQ(::pwrite(fd, entry.data(), entry.size(), at), static_cast<ssize_t>(entry.size()));
    ::close(fd);
  }
  r = cli_test::run_zxreel({"list", "big.tzx"}, dir.path(), kMemoryLimit);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("TZX block 0x19   generalized data, 2147483648 bytes\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("    1  Bytes            last            2  start 0       ok\n"
                       "big.tzx: TZX, 1 entry, 5 blocks, "),
            std::string::npos)
      << r.out;

  // The JSON document too is written as the tape is read: 100,000 blocks of
  // no payload (a flag and a checksum each) in the same memory.
  constexpr int kSmall = 100000;
  Bytes small;
  for (int i = 0; i < kSmall; ++i) small.insert(small.end(), {2, 0, 0xFF, 0xFF});
  tape_test::write_all(dir.file("small.tap"), small);
  r = cli_test::run_zxreel({"list", "--json", "small.tap"}, dir.path(), kMemoryLimit);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n{\"number\":" + std::to_string(kSmall) + ",\"kind\":\"headerless data\""),
            std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - std::min<std::size_t>(r.out.size(), 14)),
            "\"clean\":true}\n");
}

}  // namespace
