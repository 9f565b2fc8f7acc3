// A whole tape image made at once from a list of sources, and written whole
// or not at all: what convert makes of one disk image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "files/file.h"
#include "files/result.h"
#include "tape/layout.h"
#include "trdos/source.h"

namespace trdos {

// What a TZX made from an image says of itself.
struct TzxInfo {
  std::string title;        // the archive-information block's title (type 0x00)
  std::string comment;      // and its comment (type 0xFF)
  bool needs_128k = false;  // a hardware-information block: a 128K Spectrum, not a 48K
};

struct Reel {
  std::vector<std::uint8_t> bytes;
  std::size_t entries = 0;
  // The sources not taken, by place, and why (never Taken).
  std::vector<std::pair<std::size_t, trdos::SourceCheck::Verdict>> refused;
};

// Each source as add appends it (its autostart line kept), in order. A TZX
// opens with its signature, then an archive-information block (0x32) and,
// for 128K software, a hardware-information block (0x33), then the entries.
Reel make_reel(std::span<const trdos::Source> sources, const tape::Layout& layout,
               const TzxInfo& info);

enum class Put { Written, Exists };

// Writes `bytes` as the file `path`, whole or not at all: into a temporary
// file beside it, flushed, then put in place. Without `replace` a file
// already at `path` stays and Exists comes back. A failure leaves no
// temporary file and `path` as it was.
files::Result<Put> put_whole(files::Sys& sys, const std::string& path,
                             std::span<const std::uint8_t> bytes, bool replace);

}  // namespace trdos
