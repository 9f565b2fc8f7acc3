// The rollback journal kept beside a file while it is being appended to.
//
// Before the first byte of an append goes to the file, a small sidecar file
// records which file it is (device and inode) and the length it had; it is
// flushed to disk together with its folder. Once the appended bytes are on
// disk the journal is removed. A journal found later therefore means an
// append did not finish, and tells where it started.
//
// On disk, 40 bytes, words little-endian:
//   0   8  "zxreel-j"
//   8   8  device
//   16  8  inode
//   24  8  start: the file's length before the append
//   32  8  FNV-1a hash of bytes 0..31
// Anything else (a journal cut short by a crash before it was flushed, or
// written by something else) is not a journal of ours; since the file is never
// touched before its journal is on disk, such a leftover can only be removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files/file.h"
#include "files/result.h"

namespace files {

struct Journal {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t start = 0;
};

// The journal's name for `path`: path + "-journal".
std::string journal_path(const std::string& path);

// Creates the journal at `journal` (which must not exist: O_EXCL, so no
// symbolic link is followed), writes `record`, flushes it and then its folder. Place texts
// "create|write|flush|close <journal>" and those of sync_folder_of.
Status write_journal(Sys& sys, const std::string& journal, const Journal& record);

// Reads the journal at `journal`. nullopt when there is none; a journal that
// is not one of ours comes back as a Journal with start -1.
Result<std::optional<Journal>> read_journal(Sys& sys, const std::string& journal);

}  // namespace files
