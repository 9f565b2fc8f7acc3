/*
 * Wraps POSIX file calls so that callers get results and run-time error codes instead of errno.
 * Every system call goes through a Sys, and posix_sys() supplies the one that calls the operating
 * system. A File owns one descriptor, opened by create() or open_read() and given up by close(), a
 * move or the destructor. When a call fails, its errno goes through run_error(), which has
 * error_code_for() choose the code and adds the operation, the path and the errno itself. Reads,
 * writes and seeks on a File share the descriptor's single position, so their order matters.
 */
#include "files/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace files {

namespace {

// The :: in each body is needed: the members hide the C functions of the same names, so without it
// a call would find the member again.
class PosixSys final : public Sys {
 public:
  int open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  ssize_t read(int fd, void* buf, std::size_t count) override { return ::read(fd, buf, count); }
  ssize_t write(int fd, const void* buf, std::size_t count) override {
    return ::write(fd, buf, count);
  }
  off_t lseek(int fd, off_t offset, int whence) override { return ::lseek(fd, offset, whence); }
  int fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
  int stat(const char* path, struct stat* st) override { return ::stat(path, st); }
  int lstat(const char* path, struct stat* st) override { return ::lstat(path, st); }
  int ftruncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  int fsync(int fd) override { return ::fsync(fd); }
  int close(int fd) override { return ::close(fd); }
  int flock(int fd, int operation) override { return ::flock(fd, operation); }
  int unlink(const char* path) override { return ::unlink(path); }
  int rename(const char* from, const char* to) override { return ::rename(from, to); }
  int fcntl(int fd, int cmd, int arg) override { return ::fcntl(fd, cmd, arg); }
  // With a null buffer realpath allocates the result with malloc, so whoever receives it must
  // free() it.
  char* realpath(const char* path) override { return ::realpath(path, nullptr); }
  DIR* fdopendir(int fd) override { return ::fdopendir(fd); }
  dirent* readdir(DIR* dir) override { return ::readdir(dir); }
  int closedir(DIR* dir) override { return ::closedir(dir); }
  int fstatat(int dirfd, const char* name, struct stat* st, int flags) override {
    return ::fstatat(dirfd, name, st, flags);
  }
};

// Open flags shared by every open: never wait on a FIFO or device, never make
// a terminal our controlling terminal, never leak into a child.
constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

Sys& posix_sys() {
  // Built on the first call and shared by all later ones; it holds no data of its own.
  static PosixSys sys;
  return sys;
}

std::string_view kind_of(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Works on the text alone: "/a/b" gives "/a", "/b" gives "/", and "b" or an empty path gives ".".
// A trailing slash counts as the separator, so "/a/b/" gives "/a/b".
std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Only the name is folded to lower case, and only A to Z, so the suffix must be passed in lower
// case: "GAME.TRD" matches ".trd", but "game.trd" does not match ".TRD".
bool ends_with_any_case(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

Status remove_file(Sys& sys, const std::string& path) {
  // A file that is already absent counts as removed.
  if (sys.unlink(path.c_str()) == 0 || errno == ENOENT) return Ok{};
  const int err = errno;
  return run_error(sys, err, "remove", path);
}

// Flushes the folder that holds the path, not the file itself: on POSIX systems a created, renamed
// or removed name is only sure to last once its folder is synced.
Status sync_folder_of(Sys& sys, const std::string& path) {
  const std::string folder = folder_of(path);
  const int fd = retry_on_eintr(
      [&] { return sys.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  if (fd < 0) {
    const int err = errno;
    return run_error(sys, err, "open", folder);
  }
  const int rc = retry_on_eintr([&] { return sys.fsync(fd); });
  // Saved before close() can overwrite errno. The folder is closed even when the flush failed, and
  // the flush error is then the one reported.
  const int sync_err = errno;
  const int closed = sys.close(fd);
  const int close_err = errno;
  if (rc < 0) return run_error(sys, sync_err, "flush", folder);
  if (closed < 0) return run_error(sys, close_err, "close", folder);
  return Ok{};
}

ErrorCode error_code_for(Sys& sys, int err, const std::string& path) {
  switch (err) {
    case ENOENT: {
      // ENOENT does not say which part of the path is missing, so the parent is looked up: for
      // "/a/b", FileNotFound if "/a" is a folder, PathNotFound if it is not. This stat may change
      // errno, so callers take their copy first.
      struct stat st {};
      const std::string folder = folder_of(path);
      return sys.stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ErrorCode::FileNotFound
                                                                       : ErrorCode::PathNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ErrorCode::PathNotFound;
    case EMFILE:
    case ENFILE:
      return ErrorCode::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return ErrorCode::AccessDenied;
    case EBADF:
      return ErrorCode::InvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorCode::DiskWrite;
    case EROFS:
      return ErrorCode::WriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return ErrorCode::DriveNotReady;
    case ESPIPE:
      return ErrorCode::SeekError;
    default:
      return ErrorCode::GeneralFailure;
  }
}

RunError run_error(Sys& sys, int err, std::string_view op, const std::string& path) {
  return RunError{error_code_for(sys, err, path), std::string(op) + " " + path, err};
}

Result<File> File::open_with(Sys& sys, const std::string& path, int flags, mode_t mode,
                             std::string_view op) {
  const int fd = retry_on_eintr([&] { return sys.open(path.c_str(), flags | kOpenFlags, mode); });
  if (fd < 0) {
    const int err = errno;
    return run_error(sys, err, op, path);
  }
  return File(sys, fd, path);
}

Result<File> File::create(Sys& sys, const std::string& path) {
  // An existing file is emptied by the open itself. The 0666 is reduced by the process's umask.
  return open_with(sys, path, O_WRONLY | O_CREAT | O_TRUNC, 0666, "create");
}

Result<File> File::open_read(Sys& sys, const std::string& path) {
  return open_with(sys, path, O_RDONLY, 0666, "open");
}

File::File(File&& other) noexcept
    : sys_(other.sys_), fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before the new one is taken, and its result is dropped.
    // The self-check above keeps a file assigned to itself from closing its own descriptor.
    if (fd_ >= 0) sys_->close(fd_);
    sys_ = other.sys_;
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() {
  // A failed close goes unnoticed here; call close() first where the result matters.
  if (fd_ >= 0) sys_->close(fd_);
}

RunError File::fail(int err, std::string_view op) const {
  return run_error(*sys_, err, op, path_);
}

// Keeps reading until the buffer is full, since one read may return less: for 256 bytes, a read of
// 100 is followed by a request for 156. A short count means the end of the data or nothing
// available for now. An error after some bytes returns the error, not the count.
Result<std::size_t> File::read_some(std::span<std::uint8_t> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    const ssize_t got =
        retry_on_eintr([&] { return sys_->read(fd_, buf.data() + done, buf.size() - done); });
    if (got == 0) break;
    if (got < 0) {
      const int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK) break;  // a FIFO or device with nothing more now
      return fail(err, "read");
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

Status File::read(std::span<std::uint8_t> buf) {
  auto got = read_some(buf);
  if (!got) return got.error();
  if (*got < buf.size()) return RunError{ErrorCode::ReadPastEnd, "read " + path_};
  return Ok{};
}

Status File::write(std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t put =
        retry_on_eintr([&] { return sys_->write(fd_, data.data() + done, data.size() - done); });
    if (put < 0) {
      const int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK) break;  // a FIFO that takes no more: short write
      return fail(err, "write");
    }
    if (put == 0) break;
    done += static_cast<std::size_t>(put);
  }
  // Reached with a short count when the file took no more; this error carries no errno. The bytes
  // already written stay in the file.
  if (done < data.size()) return RunError{ErrorCode::DiskWrite, "write " + path_};
  return Ok{};
}

// Moves the shared position and leaves it after the last byte written; it is not put back.
Status File::write_at(std::int64_t offset, std::span<const std::uint8_t> data) {
  if (auto moved = seek(offset); !moved) return moved;
  return write(data);
}

Result<std::size_t> File::read_at(std::int64_t offset, std::span<std::uint8_t> buf) {
  if (auto moved = seek(offset); !moved) return moved.error();
  return read_some(buf);
}

Status File::seek(std::int64_t offset) {
  if (sys_->lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return fail(errno, "seek");
  return Ok{};
}

Result<std::int64_t> File::position() {
  const off_t at = sys_->lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return fail(errno, "seek");
  return static_cast<std::int64_t>(at);
}

Result<std::int64_t> File::seek_end() {
  const off_t at = sys_->lseek(fd_, 0, SEEK_END);
  if (at < 0) return fail(errno, "seek");
  return static_cast<std::int64_t>(at);
}

Status File::truncate(std::int64_t length) {
  // The position does not move, so after shortening a file it may lie past the new end.
  const int rc = retry_on_eintr([&] { return sys_->ftruncate(fd_, static_cast<off_t>(length)); });
  if (rc < 0) return fail(errno, "truncate");
  return Ok{};
}

Result<FileInfo> File::info() {
  struct stat st {};
  if (sys_->fstat(fd_, &st) < 0) return fail(errno, "size");
  FileInfo out;
  out.size = static_cast<std::int64_t>(st.st_size);
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  out.owner = static_cast<std::uint32_t>(st.st_uid);
  out.mode = static_cast<std::uint32_t>(st.st_mode);
  out.links = static_cast<std::uint64_t>(st.st_nlink);
  return out;
}

Result<bool> File::try_lock() {
  const int rc = retry_on_eintr([&] { return sys_->flock(fd_, LOCK_EX | LOCK_NB); });
  if (rc == 0) return true;
  // A lock held through another open of the file is an ordinary answer, false, not an error.
  if (errno == EWOULDBLOCK) return false;
  return fail(errno, "lock");
}

Status File::unlock() {
  if (sys_->flock(fd_, LOCK_UN) < 0) return fail(errno, "lock");
  return Ok{};
}

Status File::set_blocking() {
  const int flags = sys_->fcntl(fd_, F_GETFL, 0);
  // Clears only O_NONBLOCK, which every open here sets, and keeps the other flags. From then on a
  // read from an empty FIFO that has a writer waits instead of ending short.
  if (flags < 0 || sys_->fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0) return fail(errno, "open");
  return Ok{};
}

Status File::sync() {
  const int rc = retry_on_eintr([&] { return sys_->fsync(fd_); });
  if (rc < 0) {
    const int err = errno;
    // A device, FIFO or socket has nothing to flush and says so with EINVAL or
    // ENOTSUP: what was written has gone where it goes. A regular file that
    // says so has not been flushed.
    struct stat st {};
    if ((err == EINVAL || err == ENOTSUP) && sys_->fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode))
      return Ok{};
    return fail(err, "flush");
  }
  return Ok{};
}

Status File::close() {
  // Closing twice is harmless: the first call leaves -1 behind, even when it fails, so neither a
  // second call nor the destructor can close a number that has since been reused.
  if (fd_ < 0) return Ok{};
  // The descriptor is gone after close() whatever it returns (Linux), so it is
  // never retried, not even on EINTR.
  const int rc = sys_->close(std::exchange(fd_, -1));
  if (rc < 0) return fail(errno, "close");
  return Ok{};
}

}  // namespace files
