// A tape file as the bytes a walk reads (tape::TapeBytes): forward only; a
// pass over a large block is a seek.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "files/file.h"
#include "tape/layout.h"

namespace cli {

class FileBytes final : public tape::TapeBytes {
 public:
  // `file` is open for reading at its start and `size` bytes long.
  FileBytes(files::File& file, std::int64_t size) : file_(&file), size_(size) {}
  files::Result<std::size_t> read(std::span<std::uint8_t> buf) override {
    auto got = file_->read_some(buf);
    if (got) at_ += static_cast<std::int64_t>(*got);
    return got;
  }
  files::Result<std::uint64_t> skip(std::uint64_t count) override {
    const auto n = static_cast<std::int64_t>(std::min<std::uint64_t>(
        count, static_cast<std::uint64_t>(std::max<std::int64_t>(size_ - at_, 0))));
    if (auto moved = file_->seek(at_ + n); !moved) return moved.error();
    at_ += n;
    return static_cast<std::uint64_t>(n);
  }

 private:
  files::File* file_;
  std::int64_t size_;
  std::int64_t at_ = 0;
};

}  // namespace cli
