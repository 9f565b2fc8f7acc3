#include "trdos/file_kind.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "tape/layout.h"

namespace trdos {

namespace {

// Every byte read as blocks of `layout`, each whole and right, a header first.
bool reads_cleanly_as(const tape::Layout& layout, std::span<const std::uint8_t> bytes) {
  tape::SpanBytes span(bytes);
  tape::TapeWalker walker(layout, span);
  tape::TapeBlock block;
  bool first = true;
  for (;;) {
    files::Result<bool> next = walker.next(block);
    if (!next) return false;
    if (!*next) break;
    if (!block.data || block.damaged() || (first && !block.is_header())) return false;
    first = false;
  }
  return !first && !walker.problem() && walker.offset() == bytes.size();
}

}  // namespace

std::optional<KnownKind> known_kind(files::Sys& sys, const Source& source) {
  const std::span<const std::uint8_t> bytes(source.bytes);
  // Bytes read up to the most a source needs: the file may go on behind them.
  const bool whole = bytes.size() < kSourceMax;

  auto image = read_disk_image(sys, source.FILENAME);
  if (image.ok() && *image) return KnownKind{KnownKind::Kind::DiskImage, (*image)->kind};
  const KnownKind tape{KnownKind::Kind::TapeImage};
  if (!bytes.empty() &&
      tape::kTzxLayout.takes(bytes.first(std::min(bytes.size(), std::size_t{10})), bytes.size()))
    return tape;
  if (whole &&
      (reads_cleanly_as(tape::kTapLayout, bytes) || reads_cleanly_as(tape::kSpcLayout, bytes)))
    return tape;
  if (tape::has_tape_name(source.FILENAME)) return tape;
  return std::nullopt;
}

}  // namespace trdos
