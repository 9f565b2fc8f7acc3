// Shared helpers for the tape tests: a temporary folder, whole-file reads and
// writes, Hobeta files made to order, a Sys that fails on its Nth call, and a
// tape image reader built on libspectrum. The menu's scripted AddIo is in
// support/fake_io.h, for the suites that link the menu.
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file.h"
#include "support/pass_sys.h"
#include "support/temp_dir.h"
#include "tape/formats.h"
#include "tape/layout.h"
#include "tape/session.h"

namespace tape_test {

using Bytes = std::vector<std::uint8_t>;

// The tests' one temporary folder (support/temp_dir.h).
using TempDir = support::TempDir;

bool exists(const std::string& path);
Bytes read_all(const std::string& path);
void write_all(const std::string& path, const Bytes& bytes);

// The 17 header bytes of a TR-DOS file with a correct checksum (unless
// `cw_delta` shifts it). `name` is blank-padded to 8.
Bytes beta_header(std::string_view name, char type, std::uint16_t stadr, std::uint16_t flength,
                  std::uint8_t nsect, int cw_delta = 0);
// A whole Hobeta file: header, then `data`.
Bytes hobeta(std::string_view name, char type, std::uint16_t stadr, std::uint16_t flength,
             const Bytes& data);
// A file's bytes, nullopt when it does not exist.
std::optional<Bytes> snapshot(const std::string& path);
// Puts `path` back as `content` says (removed when nullopt), with no journal
// beside it.
void restore(const std::string& path, const std::optional<Bytes>& content);
Bytes concat(Bytes a, const Bytes& b);
// What `image` holds behind its first `n` bytes.
Bytes tail_after(const Bytes& image, std::size_t n);
// A BASIC Hobeta file with the 4 autostart bytes behind its program: two
// that are skipped, then `line`.
Bytes with_autostart(Bytes file, std::uint16_t line);
// `count` bytes of a fixed pattern (different from file to file by `seed`).
Bytes pattern(std::size_t count, std::uint8_t seed = 1);

// posix_sys(), except that call number `fail_at` (counted from 1 over all
// methods but stat and lstat) returns -1 with errno `err`. fail_at 0 never fails.
// A failing close or closedir still releases the descriptor, as on Linux; a failing flock
// or unlink does nothing.
class FailingSys : public support::PassSys {
 public:
  explicit FailingSys(int fail_at = 0, int err = EIO) : fail_at_(fail_at), err_(err) {}
  std::vector<std::string> log;  // the name of every counted call, in order

  int close(int fd) override;
  int closedir(DIR* dir) override;

 protected:
  bool go(const char* call) override;

 private:
  bool fails(const char* name);
  int fail_at_;
  int err_;
  int calls_ = 0;
};

// Writes the journal that a session which began at `start` and wrote (or was
// about to write) `bytes` there in one piece would have left beside `tape`,
// as if it had died.
void leave_journal(const std::string& tape, std::int64_t start, const Bytes& bytes);

// Holds `tape` for writing (tape::open_tape with posix_sys()); nullopt, with a
// test failure, when it cannot be held.
std::optional<tape::Session> hold(const std::string& tape, bool* recovered = nullptr);

// zxreel's own walk over a tape image in memory (tape::TapeWalker's
// rules), every block kept.
// One block of a walk kept whole in memory.
struct ReadBlock {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint8_t id = 0x10;
  bool data = true;
  std::uint8_t flag = 0;
  std::span<const std::uint8_t> payload;  // data blocks: into the bytes given to read_tape
  bool length_ok = true;
  bool checksum_ok = true;
};

struct TapeReading {
  std::vector<ReadBlock> blocks;
  std::vector<tape::ReadProblem> problems;  // at most one: reading stops there
  bool clean() const;                       // no problems, every length and checksum right
};

// The whole walk over bytes in memory (TapeWalker's rules), every block kept.
TapeReading walk_tape(const tape::Layout& layout, std::span<const std::uint8_t> bytes,
                      std::uint64_t base = 0);

// One block of a tape image as libspectrum reads it.
struct Block {
  std::uint8_t flag = 0;
  Bytes payload;  // without flag and checksum
  bool checksum_ok = false;
};
// Reads a tape image with libspectrum, which chooses the reader by the
// extension of `name` as emulators do (SPC, TAP, TZX); every block must be a
// standard ROM block (fails the test otherwise).
std::vector<Block> read_tape(const Bytes& image, const std::string& name = "tape_zx.spc");
// libspectrum's own writer: `image` read by the extension of `name`, then
// written out as `as` (LIBSPECTRUM_ID_TAPE_TAP or _TZX, as an int so that
// this header needs no libspectrum).
Bytes rewrite_tape(const Bytes& image, const std::string& name, int as);

// The type (libspectrum_tape_type) of every block libspectrum reads from
// `image`, chosen by the extension of `name`; false when it refuses the tape.
bool libspectrum_block_types(const Bytes& image, const std::string& name, std::vector<int>& types);

// The fields of a tape header block's payload (17 bytes).
struct HeaderFields {
  std::uint8_t type;
  std::string name;  // 10 characters
  std::uint16_t length, param1, param2;
};
HeaderFields header_fields(const Block& block);

// Expects the four blocks of two entries, each read back right: the 3-byte
// code file "GAME" at 512 ({0x10, 0x20, 0x33}), then a BASIC program `name`
// (10 characters, blank-padded) of `basic` bytes with autostart line 10 and
// a program of `program` bytes.
void expect_code_then_basic(const std::vector<Block>& blocks, const std::string& name,
                            const Bytes& basic, std::uint16_t program);
// The names in the header blocks of a tape of whole entries (header, data), in order.
std::vector<std::string> entry_names(const std::vector<Block>& blocks);

}  // namespace tape_test
