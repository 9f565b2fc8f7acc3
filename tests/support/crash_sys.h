// What a power cut may leave on disk, for the crash tests of the file layer.
//
// RecordingSys passes every call to an inner Sys and writes down each one that
// changes the files directly in one folder: a file created (a folder entry
// added), emptied by O_TRUNC, written (where and what), truncated, flushed
// (fsync of the file: its changes are durable from then on), the folder
// flushed (fsync of a descriptor opened with O_DIRECTORY: its entries added
// and removed are durable from then on), a file removed (a folder entry
// gone). Files are known by the path they were opened under; what is in the
// folder when recording starts counts as durable.
//
// crash_states() then builds every state the disk may be in after a power cut
// that follows the first N of those changes:
//  - for each file, of its writes and truncates since its last flush any
//    prefix reached the disk; the last that did, if a write, may also be torn
//    at a 4 KiB page of the file (the pages before the tear written, the
//    rest lost, or the rest read back as zeros with the length as after the
//    write) or have come back as zeros whole (the length as after the write);
//  - for the folder, of its entries added or removed since its last flush
//    any prefix reached the disk; a file whose entry did not is absent, and a
//    removed file whose removal did not is back, with its own writes treated
//    as above.
// A file is in the state as the folder entry and the file's bytes; states
// are built per crash point as the product of the folder's and every present
// file's variants. Where that product would pass `cap`, every combination of
// plain prefixes is still built and the rest is sampled with a fixed seed.
//
// Stage writes a state into the folder. Each file keeps the inode it had in
// the recording (a file that left the folder waits in a keep folder beside
// it, moved with rename), as it would after a real power cut; only a file
// that the recorded run removed for good comes back as a new inode.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "files/file.h"
#include "support/pass_sys.h"

namespace crash {

using Bytes = std::vector<std::uint8_t>;

struct FileState {
  int inode = -1;  // the recording's number for the file; -1 when not known
  Bytes bytes;
  mode_t mode = 0600;
};
// The regular files directly in a folder, by name.
using FolderState = std::map<std::string, FileState>;

struct DiskOp {
  enum class Kind { Create, Remove, Truncate, Write, SyncFile, SyncFolder };
  Kind kind = Kind::Write;
  int call = 0;             // the Sys call that did it, counted from 1 over every method
  std::string name;         // the file's name in the folder (SyncFolder: empty)
  int inode = -1;           // the file (SyncFolder: -1)
  std::int64_t offset = 0;  // Write: where it went; Truncate: the new length
  Bytes bytes;              // Write: what was written
};
// "call 12: write t.spc at 4600, 6031 bytes" and the like.
std::string describe(const DiskOp& op);

struct Recording {
  struct Inode {
    Bytes start;  // its bytes when recording started (empty for a file created since)
    mode_t mode = 0600;
    ino_t host = 0;  // the real inode number
  };
  std::string folder;                           // canonical path
  std::vector<Inode> inodes;                    // by the recording's number
  std::map<std::string, int> entries_at_start;  // the folder's entries when recording started
  std::vector<DiskOp> ops;
  std::vector<std::string> outside;  // calls that changed a file outside the folder
};

// posix_sys() with every change to the files directly in `folder` recorded.
// The calls go to `inner` (posix_sys(), or no_sync_sys() for speed: the
// model, not the disk, decides what is durable).
class RecordingSys final : public support::PassSys {
 public:
  RecordingSys(const std::string& folder, files::Sys& inner);

  const Recording& recording() const { return rec_; }
  // The changes recorded so far: a crash point.
  std::size_t changes() const { return rec_.ops.size(); }

  int open(const char* path, int flags, mode_t mode) override;
  ssize_t write(int fd, const void* buf, std::size_t count) override;
  int ftruncate(int fd, off_t length) override;
  int fsync(int fd) override;
  int close(int fd) override;
  int unlink(const char* path) override;
  // Not modelled: a rename counts as a change outside the folder.
  int rename(const char* from, const char* to) override;

 protected:
  bool go(const char* call) override;

 private:
  struct Open {
    bool folder = false;  // the recorded folder itself, opened with O_DIRECTORY
    bool inside = false;  // a file directly in the recorded folder
    bool append = false;
    int inode = -1;
    std::string name;  // inside: the name in the folder; otherwise the whole path
  };
  // Where `path` is: true with its name when it is directly in the folder.
  bool inside(const char* path, std::string& name) const;
  void add(DiskOp op);

  Recording rec_;
  std::map<std::string, int> live_;  // the folder's entries as they stand now
  std::unordered_map<int, Open> fds_;
  int calls_ = 0;
};

struct CrashState {
  FolderState files;
  std::string lost;  // what did not reach the disk, or came back torn or as zeros; empty: nothing
};
struct CrashStates {
  std::vector<CrashState> states;
  bool sampled = false;  // the product passed the cap
};
// Every state after a power cut that follows the first `after` changes.
CrashStates crash_states(const Recording& rec, std::size_t after, std::size_t cap = 4096);
// The folder as the recorded run saw it after the first `after` changes
// (everything reached the disk).
FolderState as_written(const Recording& rec, std::size_t after);

// A 64-bit fingerprint of a state (names, modes, bytes), to replay each
// distinct state once.
std::uint64_t fingerprint(const FolderState& state);

// Writes states into the recorded folder (see above). `keep` is a folder on
// the same file system, outside the recorded one; stages of several
// recordings of one folder may share it, since the files wait there under
// their inode numbers.
class Stage {
 public:
  Stage(const Recording& rec, std::string keep);
  // Empties the folder, then puts `state` into it.
  void put(const FolderState& state);

 private:
  std::string folder_;
  std::string keep_;
  std::vector<ino_t> hosts_;  // by the recording's number: the real inode number
  std::unordered_set<ino_t> known_;
};

// The regular files directly in `folder`; inode numbers are not known (-1).
FolderState snapshot(const std::string& folder);
// The names of everything directly in `folder`, sorted.
std::vector<std::string> entries(const std::string& folder);

// posix_sys() with fsync doing nothing: for the many reopens of crash states,
// which only need the page cache.
files::Sys& no_sync_sys();

}  // namespace crash
