// A files::Sys that hands every call on to an inner Sys: the base of the test
// Sys classes, which override only the calls they change.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "files/file.h"

namespace support {

class PassSys : public files::Sys {
 public:
  explicit PassSys(files::Sys& inner = files::posix_sys()) : inner_(inner) {}

  int open(const char* path, int flags, mode_t mode) override {
    return go("open") ? inner_.open(path, flags, mode) : -1;
  }
  ssize_t read(int fd, void* buf, std::size_t count) override {
    return go("read") ? inner_.read(fd, buf, count) : -1;
  }
  ssize_t write(int fd, const void* buf, std::size_t count) override {
    return go("write") ? inner_.write(fd, buf, count) : -1;
  }
  off_t lseek(int fd, off_t offset, int whence) override {
    return go("lseek") ? inner_.lseek(fd, offset, whence) : -1;
  }
  int fstat(int fd, struct stat* st) override { return go("fstat") ? inner_.fstat(fd, st) : -1; }
  int stat(const char* path, struct stat* st) override {
    return go("stat") ? inner_.stat(path, st) : -1;
  }
  int lstat(const char* path, struct stat* st) override {
    return go("lstat") ? inner_.lstat(path, st) : -1;
  }
  int ftruncate(int fd, off_t length) override {
    return go("ftruncate") ? inner_.ftruncate(fd, length) : -1;
  }
  int fsync(int fd) override { return go("fsync") ? inner_.fsync(fd) : -1; }
  int close(int fd) override { return go("close") ? inner_.close(fd) : -1; }
  int flock(int fd, int operation) override {
    return go("flock") ? inner_.flock(fd, operation) : -1;
  }
  int unlink(const char* path) override { return go("unlink") ? inner_.unlink(path) : -1; }
  int rename(const char* from, const char* to) override {
    return go("rename") ? inner_.rename(from, to) : -1;
  }
  int fcntl(int fd, int cmd, int arg) override {
    return go("fcntl") ? inner_.fcntl(fd, cmd, arg) : -1;
  }
  char* realpath(const char* path) override {
    return go("realpath") ? inner_.realpath(path) : nullptr;
  }
  DIR* fdopendir(int fd) override { return go("fdopendir") ? inner_.fdopendir(fd) : nullptr; }
  dirent* readdir(DIR* dir) override { return go("readdir") ? inner_.readdir(dir) : nullptr; }
  int closedir(DIR* dir) override { return go("closedir") ? inner_.closedir(dir) : -1; }
  int fstatat(int dirfd, const char* name, struct stat* st, int flags) override {
    return go("fstatat") ? inner_.fstatat(dirfd, name, st, flags) : -1;
  }

 protected:
  // Asked before each call is handed on, with the call's name ("open",
  // "stat", ...). false fails the call on the spot: -1, or nullptr for
  // realpath, fdopendir and readdir; errno as go left it.
  virtual bool go(const char* /*call*/) { return true; }
  files::Sys& inner() { return inner_; }

 private:
  files::Sys& inner_;
};

}  // namespace support
