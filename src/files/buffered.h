// Buffering over File, so that the add-file command's small pieces (a 17-byte
// header, 256-byte copy pieces, 2-byte words) cost one system call per buffer
// and not one per piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "files/file.h"
#include "files/result.h"

namespace files {

// Reads a File ahead into a fixed buffer. The File must outlive the Reader.
class Reader {
 public:
  Reader(File& file, std::size_t capacity) : file_(&file), buf_(capacity) {}

  // Tries to have at least `count` bytes (at most the capacity) buffered and
  // returns how many are buffered; fewer than `count` means the data ended.
  Result<std::size_t> fill(std::size_t count);
  // Takes up to buf.size() bytes; returns how many (short only at the end).
  Result<std::size_t> read_some(std::span<std::uint8_t> buf);
  // Takes exactly buf.size() bytes; fewer is ReadPastEnd (100).
  Status read(std::span<std::uint8_t> buf);

 private:
  File* file_;
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0;  // first unread byte
  std::size_t end_ = 0;  // one past the last buffered byte
  bool ended_ = false;   // a read came back short: nothing more to come
};

// Collects writes to a File and passes them on when the buffer is full or on
// flush(). The File must outlive the Writer.
class Writer {
 public:
  Writer(File& file, std::size_t capacity) : file_(&file) { buf_.reserve(capacity); }

  Status write(std::span<const std::uint8_t> data);
  Status flush();
  // True once any write reached the file (or was tried): from then on the
  // file may differ from what it was.
  bool touched() const { return touched_; }

 private:
  File* file_;
  std::vector<std::uint8_t> buf_;
  bool touched_ = false;
};

}  // namespace files
