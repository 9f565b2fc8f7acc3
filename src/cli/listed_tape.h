// A tape image opened to be listed, by list and list --json alike: what is
// no tape is said before a walk begins, and the file is read as the walk
// asks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "files/file.h"
#include "tape/layout.h"

namespace cli {

// A tape file as the bytes a walk reads (tape::TapeBytes): forward only; a
// pass over a large block is a seek.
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

struct ListedTape {
  files::File file;   // open for reading, at its start
  std::int64_t size;  // its bytes
};

// Opens `tape` to be listed. Only a regular file is a tape image: a folder,
// a FIFO or a device is refused before it is opened (opening a FIFO can wait
// for a writer, and a device can give bytes without end), and so is a disk
// image (cli/wrong_kind.h); each gets its line on `err` and nullopt. A failed
// open comes back as its RunError.
files::Result<std::optional<ListedTape>> open_listed_tape(files::Sys& sys, const std::string& tape,
                                                          std::ostream& err);

// After a walk's first step: true, with its line on `err`, when the tape
// does not open with its layout's signature (and so is no tape image).
bool lacks_signature(const tape::TapeWalker& walker, const std::string& tape, std::ostream& err);

}  // namespace cli
