// The rollback journal kept beside a tape while a session writes to it.
//
// Before a session writes a piece of bytes to the tape, a small file beside
// the tape's real path (symbolic links and "."/".." resolved, so every name
// of the tape finds the same journal) records where the piece goes, how long
// it is and a hash of each 512-byte chunk of it (the 64-bit XXH3, a hash
// made for checks like this one), and is flushed to disk
// (with its folder, when it is new) before the tape is touched. The chunks
// are cut at every multiple of 512 of the tape and at the piece's end, so
// that wherever a death or a power cut stops the tape (the kernel gives up a
// write at a page, a disk at a sector, or the write is whole), it stops at a
// chunk's end. When the session's bytes are on disk the journal goes (its
// removal flushed with the folder), or, where it cannot go, is marked
// committed and flushed.
//
// A journal found later that is not committed means a session did not
// finish. The tape is cut back to where the session began only if every byte
// behind that point is provably the session's own: the tape ends at a
// chunk's end within what the journal knows, and every chunk is as the
// session wrote it (or as its autostart rewrite leaves it) or all zeros (a
// page a power cut lost). Anything else means the tape was changed since: it
// is left exactly as it is. Device and inode numbers decide nothing.
//
// On disk, words little-endian. The head:
//   0   8  "zxreel-j"
//   8   1  3, the layout's version
//   9   1  0: the session is open (roll back); 1: committed (nothing to undo)
//   10  1  n, the length of the tape's name (1 to 255)
//   11  5  zeros
//   16  8  start: the tape's length before the session
//   24  n  the tape's name: the last part of its real path
//   24+n 8 check: the XXH3 of the head's bytes before it, taken with byte 9
//          as 0 (so the commit mark is a one-byte write)
// then one record per piece, in the order written, each following on from
// the one before (the first at start):
//   0   8  at: where the piece goes on the tape
//   8   4  size, in bytes (at least 1)
//   12  2  r, the chunks the autostart rewrite may change (0 to 2)
//   14  2  zeros
//   16  8c the XXH3 of each of the piece's c chunks
//   ..  20r each: the chunk's number in the piece (4), the hash of the chunk
//          as the rewrite leaves it (8), and as a rewrite that a power cut
//          left as zeros leaves it (8)
//   ..  8  check: the XXH3 of the record before it
// Every hash is the 64-bit XXH3 (seed 0) of the bytes, little-endian.
// A record cut short or failing its check ends the journal: its piece never
// reached the tape.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/file.h"
#include "files/result.h"

namespace files {

inline constexpr std::int64_t kJournalChunk = 512;
inline constexpr std::size_t kJournalHash = 8;
using ChunkHash = std::array<std::uint8_t, kJournalHash>;

// The bytes a rewrite may later put at `at` (inside the piece): the head of
// a BASIC entry with its autostart line.
struct HeadRewrite {
  std::int64_t at = 0;
  std::span<const std::uint8_t> bytes;
};

// The journal's head, then (as read back) what its whole records say.
struct Journal {
  std::int64_t start = 0;
  std::string tape_name;
  bool committed = false;
  // Read back: the hash of every chunk of every whole record, in tape order;
  // `ends` where each chunk ends on the tape; `rewritten` the other hashes of
  // the chunks a rewrite may change, by their place in `hashes`.
  std::vector<ChunkHash> hashes;
  std::vector<std::int64_t> ends;
  std::vector<std::pair<std::size_t, ChunkHash>> rewritten;
  // How far the journal's records reach on the tape.
  std::int64_t end() const { return ends.empty() ? start : ends.back(); }
};

// The head's bytes.
std::vector<std::uint8_t> encode_journal_head(const Journal& head);
// Appends to `out` the record of a piece of `bytes` going to `at`.
void encode_piece(std::int64_t at, std::span<const std::uint8_t> bytes,
                  const std::optional<HeadRewrite>& rewrite, std::vector<std::uint8_t>& out);

// What a tape's real path is followed by to name its journal.
inline constexpr std::string_view kJournalSuffix = "-journal";
// The journal's name for a tape whose real path is `real_path`: + kJournalSuffix.
std::string journal_path(const std::string& real_path);
// Where a journal that no longer fits its tape is set aside: + "-changed".
std::string set_aside_path(const std::string& journal);

// Creates the journal (O_EXCL: never through a name someone else put there;
// mode 0600). Place text "create <journal>".
Result<File> create_journal(Sys& sys, const std::string& journal);
// Writes `bytes` (the head and the first record) to the journal `file` just
// created, flushes it and then its folder. The file stays open for the next
// records and for mark_committed. Place texts "write|flush <journal>" and
// those of sync_folder_of; on failure the journal is closed and removed.
Status start_journal(Sys& sys, const std::string& journal, File& file,
                     std::span<const std::uint8_t> bytes);
// Writes a further record at `at` (the journal's end) and flushes it.
Status append_journal(File& journal, std::int64_t at, std::span<const std::uint8_t> record);

// Sets the commit mark through the journal's open file and flushes it.
Status mark_committed(File& journal);

// What is under the journal's name.
struct FoundJournal {
  enum class Kind {
    None,        // nothing
    Ours,        // a journal of zxreel's for this tape: `record`
    Unfinished,  // one of ours cut short inside its head (so the tape was
                 // never touched): only to be removed
    Strange,     // anything else (a link, a folder, a file of the user's or of
                 // another user, one for another tape): never removed or
                 // followed; `why` says what
  };
  Kind kind = Kind::None;
  Journal record;
  std::string why;
};

// What read_journal is told of the tape.
struct JournalOwner {
  std::uint32_t owner = 0;  // the tape's owner
  std::uint32_t mode = 0;   // the tape's mode
  std::string name;         // the last part of the tape's real path
};

// Looks at `journal`, deciding from lstat before it opens anything and never
// following a link. A journal is trusted only if it is a regular file owned
// by the running user or by the tape's owner, with the signature and the
// check, naming the tape, and not writable by group or others; where the
// file system keeps no permissions (the journal shows group or other bits,
// and exactly the tape's), trust rests on the rest. An unfinished one must
// also show no group or other bits, or the tape's.
Result<FoundJournal> read_journal(Sys& sys, const std::string& journal, const JournalOwner& tape);

// What a tape of `size` bytes is, against an unfinished session's journal.
enum class TapeSince {
  Undo,     // everything behind the start is the session's own: cut it
  Nothing,  // the tape ends at the start: nothing of the session is there
  Shorter,  // shorter than the start
  Longer,   // longer than the session's bytes reach, or ends inside a chunk
  Other,    // other bytes behind the start than the session's
};
Result<TapeSince> judge_tape(File& tape, std::int64_t size, const Journal& record);

}  // namespace files
