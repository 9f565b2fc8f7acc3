// File services: the POSIX calls behind one interface, errno mapped to the
// run-time error codes, and an owning file handle whose every operation
// returns a Result.
//
// Sys is the seam for tests: a test wraps posix_sys() and makes its Nth call
// fail. Every Sys method behaves like the POSIX call of the same name: it
// returns -1 and sets errno on failure.
//
// The place text of a failure is "<op> <path>", with op one of open, create,
// read, write, seek, size, truncate, lock, flush, remove or close, and path as
// it was given (the whole name is used, never cut).
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/result.h"

namespace files {

class Sys {
 public:
  virtual ~Sys() = default;
  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t read(int fd, void* buf, std::size_t count) = 0;
  virtual ssize_t write(int fd, const void* buf, std::size_t count) = 0;
  virtual off_t lseek(int fd, off_t offset, int whence) = 0;
  virtual int fstat(int fd, struct stat* st) = 0;
  virtual int stat(const char* path, struct stat* st) = 0;
  virtual int lstat(const char* path, struct stat* st) = 0;
  virtual int ftruncate(int fd, off_t length) = 0;
  virtual int fsync(int fd) = 0;
  virtual int close(int fd) = 0;
  virtual int flock(int fd, int operation) = 0;
  virtual int unlink(const char* path) = 0;
  virtual int rename(const char* from, const char* to) = 0;
  // fcntl with an int argument (F_GETFL, F_SETFL).
  virtual int fcntl(int fd, int cmd, int arg) = 0;
  // realpath with its own buffer: the path it gives is the caller's to free();
  // nullptr and errno on failure.
  virtual char* realpath(const char* path) = 0;
  // A folder read: fdopendir takes over `fd` (closedir closes it); readdir
  // gives nullptr at the end, and nullptr with errno set when the read fails.
  virtual DIR* fdopendir(int fd) = 0;
  virtual dirent* readdir(DIR* dir) = 0;
  virtual int closedir(DIR* dir) = 0;
  // stat of `name` in the folder open as `dirfd`.
  virtual int fstatat(int dirfd, const char* name, struct stat* st, int flags) = 0;
};

// The real calls. One object for the whole program; it holds no state.
Sys& posix_sys();

// A system call made again for as long as a signal cuts it short (-1 with
// errno EINTR): the one retry every call but close goes through. `call`
// returns the call's result; what it returns last comes back, errno as the
// call left it.
template <class Call>
auto retry_on_eintr(Call&& call) {
  for (;;) {
    const auto rc = call();
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

// The one mapping from errno to a run-time error code. ENOENT gives 2 when the
// folder that should hold `path` exists and 3 when it does not (asked through
// sys.stat); every other errno follows the fixed table (EACCES 5, ENOSPC 101,
// EROFS 150, ESPIPE 156, unknown 162, ...).
ErrorCode error_code_for(Sys& sys, int err, const std::string& path);

// The RunError of an operation `op` on `path` that failed with errno `err`:
// its code by error_code_for, the place "<op> <path>", and `err` itself.
RunError run_error(Sys& sys, int err, std::string_view op, const std::string& path);

// The folder that holds `path`: everything before its last '/', "/" for a
// name in the root, "." for a bare name.
std::string folder_of(const std::string& path);

// Whether `name` ends in `suffix` (lower-case ASCII, such as ".tzx"), with
// the letters of `name` in any case. How every file kind is told by name.
bool ends_with_any_case(std::string_view name, std::string_view suffix);

// Removes `path`; one that is already gone counts as removed. Place text
// "remove <path>".
Status remove_file(Sys& sys, const std::string& path);

// Flushes the folder that holds `path` to disk, so that a file created or
// removed there stays created or removed after a power loss. Place texts
// "open <folder>", "flush <folder>", "close <folder>".
Status sync_folder_of(Sys& sys, const std::string& path);

// What a file is, by its mode, in words: "a folder", "a FIFO", "a device",
// "a socket", "a regular file", or "not a regular file".
std::string_view kind_of(mode_t mode);

// What fstat says about an open file.
struct FileInfo {
  std::int64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t owner = 0;  // st_uid
  std::uint32_t mode = 0;   // st_mode: the kind and the permission bits
  std::uint64_t links = 0;  // st_nlink: 0 once the file has no name left
  bool regular() const { return S_ISREG(mode); }
  bool folder() const { return S_ISDIR(mode); }
};

// An open file. Move-only; the destructor closes a file that is still open and
// ignores the outcome (use close() where the outcome matters).
//
// No open call blocks: FIFOs and devices are opened with O_NONBLOCK, and it
// stays set, so a read from a FIFO without data gives fewer bytes (end of data)
// instead of waiting. On regular files O_NONBLOCK has no effect.
class File {
 public:
  // Creates `path` or empties it: O_WRONLY | O_CREAT | O_TRUNC, mode 0666
  // (less the umask). Place text "create <path>".
  static Result<File> create(Sys& sys, const std::string& path);
  // Any open: `flags` (O_NONBLOCK, O_NOCTTY and O_CLOEXEC are always added),
  // `mode` for a file it creates. Place text "<op> <path>".
  static Result<File> open_with(Sys& sys, const std::string& path, int flags, mode_t mode,
                                std::string_view op);
  // Opens `path` for reading only. Place text "open <path>".
  static Result<File> open_read(Sys& sys, const std::string& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Reads until `buf` is full or the data ends; returns the count (which may
  // be short). EAGAIN (a FIFO or device with nothing to give) counts as the
  // end of the data.
  Result<std::size_t> read_some(std::span<std::uint8_t> buf);
  // Reads exactly buf.size() bytes; fewer is ReadPastEnd (100).
  Status read(std::span<std::uint8_t> buf);
  // Writes all of `data`; a write that stops short is DiskWrite (101).
  Status write(std::span<const std::uint8_t> data);
  // Writes all of `data` from `offset` on (seek, then write).
  Status write_at(std::int64_t offset, std::span<const std::uint8_t> data);
  // Reads from `offset` until `buf` is full or the data ends (seek, then
  // read_some); returns the count.
  Result<std::size_t> read_at(std::int64_t offset, std::span<std::uint8_t> buf);
  // Moves to an absolute offset.
  Status seek(std::int64_t offset);
  // Moves to the end; returns the new offset (the file's length).
  Result<std::int64_t> seek_end();
  // The current offset (lseek SEEK_CUR). Place text "seek <path>".
  Result<std::int64_t> position();
  Status truncate(std::int64_t length);
  // Length, device, inode, owner and mode (fstat). Place text "size <path>".
  Result<FileInfo> info();
  // Takes the exclusive lock on the file without waiting: flock(LOCK_EX |
  // LOCK_NB). True when it is ours, false when another open file holds it.
  // The kernel releases it when the file is closed, also when the process
  // dies. Place text "lock <path>".
  Result<bool> try_lock();
  // Drops the lock (flock LOCK_UN). Place text "lock <path>".
  Status unlock();
  // Makes reads and writes wait (clears O_NONBLOCK): for a FIFO or device
  // that is written straight through. Place text "open <path>".
  Status set_blocking();
  // fsync. Place text "flush <path>". A file that cannot be flushed by its
  // kind (EINVAL, ENOTSUP from a device, FIFO or socket) is not a failure; the
  // same from a regular file is.
  Status sync();
  // Closes the file and reports the outcome. The handle is released even on
  // failure; a second close() is a no-op returning Ok.
  Status close();

 private:
  File(Sys& sys, int fd, std::string path) : sys_(&sys), fd_(fd), path_(std::move(path)) {}
  RunError fail(int err, std::string_view op) const;

  Sys* sys_;
  int fd_;
  std::string path_;
};

}  // namespace files
