// The rollback journal kept beside a tape while a session writes to it.
//
// Before a session writes its first byte to the tape, a small file beside the
// tape's real path (symbolic links and "."/".." resolved, so every name of the
// tape finds the same journal) records what the tape was: its length, a
// SHA-256 of the bytes just before that point, and the first bytes the
// session is about to write there. It is flushed to disk with its folder
// before the tape is touched. When the session's bytes are on disk the journal
// goes (its removal flushed with the folder), or, where it cannot go, is
// marked committed and flushed. A journal found later that is not committed
// means a session did not finish: if the tape still is what the journal
// describes, it is cut back to the recorded length; otherwise it is left
// exactly as it is. Device and inode numbers decide nothing.
//
// On disk, 96 bytes, words little-endian:
//   0   8  "zxreel-j"
//   8   1  2, the layout's version
//   9   1  0: the session is open (roll back); 1: committed (nothing to undo)
//   10  1  n, how many bytes of the lead count (0 to 32)
//   11  5  zeros
//   16  8  start: the tape's length before the session
//   24  32 SHA-256 of the last min(start, 65536) bytes before start
//   56  32 lead: the first n bytes the session writes at start, then zeros
//   88  8  check: the first 8 bytes of the SHA-256 of bytes 0..87, taken with
//          byte 9 as 0 (so the commit mark is a one-byte write)
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "files/file.h"
#include "files/result.h"
#include "files/sha256.h"

namespace files {

inline constexpr std::size_t kJournalSize = 96;
inline constexpr std::size_t kJournalLead = 32;
inline constexpr std::int64_t kJournalTail = 65536;

struct Journal {
  std::int64_t start = 0;
  Sha256 before{};
  std::array<std::uint8_t, kJournalLead> lead{};
  std::size_t lead_size = 0;
  bool committed = false;
};

std::array<std::uint8_t, kJournalSize> encode_journal(const Journal& record);

// The journal's name for a tape whose real path is `real_path`: + "-journal".
std::string journal_path(const std::string& real_path);

// Creates the journal (O_EXCL: never through a name someone else put there;
// mode 0600), writes `record`, flushes it and then its folder. The file stays
// open for mark_committed. Place texts "create|write|flush <journal>" and
// those of sync_folder_of; on failure whatever was created is removed.
Result<File> write_journal(Sys& sys, const std::string& journal, const Journal& record);

// Sets the commit mark through the journal's open file and flushes it.
Status mark_committed(File& journal);

// What is under the journal's name.
struct FoundJournal {
  enum class Kind {
    None,        // nothing
    Ours,        // a whole journal of zxreel's: `record`
    Unfinished,  // one of ours cut short before it was flushed (so the tape
                 // was never touched): only to be removed
    Strange,     // anything else (a link, a folder, a file of the user's or of
                 // another user): never removed or followed; `why` says what
  };
  Kind kind = Kind::None;
  Journal record;
  std::string why;
};

// Looks at `journal` without following a link. A journal is trusted only if
// it is a regular file owned by the running user or by `tape_owner`, not
// writable by group or others, with the signature and the check; an
// unfinished one must also have no permission bits for group or others.
Result<FoundJournal> read_journal(Sys& sys, const std::string& journal, std::uint32_t tape_owner);

}  // namespace files
