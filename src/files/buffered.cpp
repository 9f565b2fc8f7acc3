/*
 * Puts a memory buffer between small reads or writes and the File. Reader::read() goes through
 * read_some(), which copies out what fill() has buffered and asks again until it has enough or the
 * data ends. Writer gathers pieces until one no longer fits, so flush() must be called after the
 * last write.
 */
#include "files/buffered.h"

#include <algorithm>
#include <cstring>

namespace files {

Result<std::size_t> Reader::fill(std::size_t count) {
  count = std::min(count, buf_.size());
  if (end_ - pos_ < count && !ended_) {
    // Moves the unread bytes to the front so that the free room is one piece at the end.
    if (pos_ > 0) {
      std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    // One read_some of all the free room: it stops only when the room is full
    // or the data has ended.
    const std::size_t room = buf_.size() - end_;
    auto got = file_->read_some(std::span<std::uint8_t>(buf_.data() + end_, room));
    if (!got) return got.error();
    end_ += *got;
    if (*got < room) ended_ = true;
  }
  return end_ - pos_;
}

Result<std::size_t> Reader::read_some(std::span<std::uint8_t> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    auto have = fill(buf.size() - done);
    if (!have) return have.error();
    if (*have == 0) break;
    const std::size_t take = std::min(*have, buf.size() - done);
    std::memcpy(buf.data() + done, buf_.data() + pos_, take);
    pos_ += take;
    done += take;
  }
  return done;
}

Status Reader::read(std::span<std::uint8_t> buf) {
  auto got = read_some(buf);
  if (!got) return got.error();
  if (*got < buf.size()) return RunError{ErrorCode::ReadPastEnd, "read " + file_->path()};
  return Ok{};
}

Status Writer::write(std::span<const std::uint8_t> data) {
  // Flushing first keeps the bytes in order, also when the new piece then goes straight to the
  // file.
  if (buf_.size() + data.size() > buf_.capacity()) {
    if (auto done = flush(); !done) return done;
  }
  if (data.size() > buf_.capacity()) {
    touched_ = true;
    return file_->write(data);
  }
  // The piece fits here, so the vector never grows past its reserved capacity.
  buf_.insert(buf_.end(), data.begin(), data.end());
  return Ok{};
}

Status Writer::flush() {
  if (buf_.empty()) return Ok{};
  touched_ = true;
  auto done = file_->write(buf_);
  buf_.clear();
  return done;
}

}  // namespace files
