#include "tape/source.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "tape/beta.h"
#include "tape/tape_header.h"

namespace tape {

std::optional<Source::Origin> origin_of(files::Sys& sys, const std::string& path) {
  struct stat st {};
  if (sys.stat(path.c_str(), &st) != 0) return std::nullopt;
  return Source::Origin{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

Source image_source(std::string FILENAME, const tape::DiskImage& image, const tape::ImageFile& f,
                    std::optional<Source::Origin> origin) {
  if (!f.damage.empty()) {
    const auto header = tape::hobeta_header(f);
    return Source{std::move(FILENAME), {header.begin(), header.end()}, f.damage, origin};
  }
  return Source{std::move(FILENAME), tape::image_file_bytes(image, f), {}, origin};
}

files::Result<Source> read_source(files::Sys& sys, const std::string& path,
                                  ShortSource short_source) {
  if (auto member = tape::find_image_member(sys, path)) {
    return image_source(path, member->catalogue, member->catalogue.files[member->index],
                        origin_of(sys, member->image));
  }
  auto file = files::File::open_read(sys, path);
  if (!file) return file.error();
  std::optional<Source::Origin> origin;
  std::size_t want = kSourceMax;
  if (auto info = file->info()) {
    origin = Source::Origin{info->device, info->inode};
    // A regular file is read as far as it goes and no further: one read, not
    // a second one to learn that it has ended. (One that grows meanwhile
    // gives what it had.)
    if (info->regular() && info->size >= 0 && static_cast<std::uint64_t>(info->size) < want)
      want = static_cast<std::size_t>(info->size);
  }
  // Most sources are far smaller than the most one can need: read into one
  // buffer kept for every call and copy out what came, rather than zero
  // kSourceMax fresh bytes for each source (which costs more than the read).
  thread_local std::vector<std::uint8_t> scratch(kSourceMax);
  auto got = file->read_some(std::span<std::uint8_t>(scratch.data(), want));
  if (!got) return got.error();
  Source source{path,
                std::vector<std::uint8_t>(scratch.begin(),
                                          scratch.begin() + static_cast<std::ptrdiff_t>(*got)),
                {},
                origin};
  if (*got < sizeof(BETAHEADER)) {
    if (short_source == ShortSource::Fails) {
      return files::RunError{files::ErrorCode::ReadPastEnd, "read " + path};
    }
    source.damage = kShortHeaderDamage;
  }
  if (auto closed = file->close(); !closed) return closed.error();
  return source;
}

SourceCheck check_source(const Source& source) {
  const std::span<const std::uint8_t> bytes(source.bytes);
  const std::size_t header = std::min(bytes.size(), sizeof(BETAHEADER));
  return check_source(bytes.first(header), bytes.subspan(header), source.damage);
}

SourceCheck check_source(std::span<const std::uint8_t> header, std::span<const std::uint8_t> data,
                         std::string_view damage) {
  SourceCheck check;
  using Verdict = SourceCheck::Verdict;
  if (header.size() < sizeof(BETAHEADER)) {
    check.verdict = damage.empty() ? Verdict::HeaderCutShort : Verdict::Damaged;
    return check;
  }
  const bool accepted = check.accepted = CHECKBETA(
      std::span<const std::uint8_t, sizeof(BETAHEADER)>(header.data(), sizeof(BETAHEADER)),
      check.header);
  check.record = MAKETAPEHEADER(check.header);
  const std::size_t FL = check.record.FL.get();
  const bool whole = data.size() >= FL;
  if (is_basic(check.header) && data.size() >= FL + 4) {
    const std::uint16_t line = le16(data, FL + 2);
    if (line != 0) check.autostart = line;
  }
  check.verdict = !damage.empty() ? Verdict::Damaged
                  : !accepted     ? Verdict::NotTrDos
                  : !whole        ? Verdict::ShortPayload
                                  : Verdict::Taken;
  return check;
}

}  // namespace tape
