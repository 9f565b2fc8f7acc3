// Lines built in place in one buffer and written to a stream in pieces, for
// the commands that print a line or a block for every entry (list, info): a
// stream's << costs several times the copy it comes down to, and a buffer of
// bounded size is never copied to a larger one.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>

namespace cli {

class LineBuffer {
 public:
  // What is written goes out once about this many bytes are waiting.
  static constexpr std::size_t kPiece = 64 * 1024;

  // Room for a piece and as much again: a smaller buffer measured slower
  // for list (some 10% on a TZX of many short blocks).
  explicit LineBuffer(std::ostream& out) : out_(&out) { grow(2 * kPiece); }
  // Room for `n` more characters: where they go. What is waiting may be
  // written out first to make it.
  char* room(std::size_t n) {
    if (used_ + n > size_) flush();
    if (n > size_) grow(n);
    return buf_.get() + used_;
  }
  // The characters up to `end` (in the room last asked for) are written.
  void done(const char* end) {
    used_ = static_cast<std::size_t>(end - buf_.get());
    if (used_ >= kPiece) flush();
  }
  void flush() {
    out_->write(buf_.get(), static_cast<std::streamsize>(used_));
    used_ = 0;
  }
  // What is waiting, and dropping what was written after `mark` (a size()
  // taken since the last flush, with nothing written out since).
  std::size_t size() const { return used_; }
  void cut(std::size_t mark) {
    if (mark < used_) used_ = mark;
  }

 private:
  // A larger buffer, with nothing in use (only what is written is read).
  void grow(std::size_t size) {
    buf_ = std::make_unique_for_overwrite<char[]>(size);
    size_ = size;
  }

  std::ostream* out_;
  std::unique_ptr<char[]> buf_;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
};

}  // namespace cli
