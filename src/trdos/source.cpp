/*
 * Turns a path or a disk-image file into one byte layout, header then data, and decides whether
 * those bytes can become a tape entry. Reading only gathers bytes and notes damage; the verdict
 * comes later, from a chain of check_source overloads that split the bytes, decode the header and
 * then judge it. entry_of runs that chain and maps its verdict to a refusal, a failure or a filled
 * entry. The entry borrows its data from the source, which must outlive it with its bytes
 * unchanged.
 */
#include "trdos/source.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "trdos/beta.h"
#include "trdos/tape_header.h"

namespace trdos {

std::optional<Source::Origin> origin_of(files::Sys& sys, const std::string& path) {
  struct stat st {};
  if (sys.stat(path.c_str(), &st) != 0) return std::nullopt;
  return Source::Origin{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

Source image_source(std::string FILENAME, const trdos::DiskImage& image, const trdos::ImageFile& f,
                    std::optional<Source::Origin> origin) {
  if (f.damage != Damage::None) {
    const auto header = trdos::hobeta_header(f);
    return Source{std::move(FILENAME), {header.begin(), header.end()}, f.damage, origin};
  }
  return Source{std::move(FILENAME), trdos::image_file_bytes(image, f), {}, origin};
}

files::Result<Source> read_source(files::Sys& sys, const std::string& path,
                                  ShortSource short_source) {
  if (auto member = trdos::find_image_member(sys, path)) {
    // The origin is taken from the image file, since the member's own path names nothing that stat
    // could find.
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
  // Room for what the file holds (a regular file's size), read in place.
  Source source{path, std::vector<std::uint8_t>(want), {}, origin};
  auto got = file->read_some(source.bytes);
  if (!got) return got.error();
  // The buffer was sized for what was expected; cutting it to what arrived keeps the zero filling
  // from passing as payload.
  source.bytes.resize(*got);
  if (*got < sizeof(BETAHEADER)) {
    if (short_source == ShortSource::Fails) {
      return files::RunError{files::ErrorCode::ReadPastEnd, "read " + path};
    }
    // With this damage set, check_source answers Damaged for the short header, so entry_of refuses
    // it; without it the same bytes would give HeaderCutShort and a run-time failure.
    source.damage = Damage::HeaderCutShort;
  }
  if (auto closed = file->close(); !closed) return closed.error();
  return source;
}

SourceCheck check_source(const Source& source) {
  const std::span<const std::uint8_t> bytes(source.bytes);
  // The smaller of the two sizes keeps both spans in range: a source of 5 bytes gives a 5-byte
  // header and empty data.
  const std::size_t header = std::min(bytes.size(), sizeof(BETAHEADER));
  SourceCheck check = check_source(bytes.first(header), bytes.subspan(header), source.damage);
  // Replaces the line found behind the program, even by 0, so this must come after the bytes have
  // been checked.
  if (source.given_autostart && is_basic(check.header)) check.autostart = source.given_autostart;
  return check;
}

SourceCheck check_source(std::span<const std::uint8_t> header, std::span<const std::uint8_t> data,
                         Damage damage) {
  if (header.size() < sizeof(BETAHEADER)) {
    SourceCheck check;
    check.verdict = damage == Damage::None ? SourceCheck::Verdict::HeaderCutShort
                                           : SourceCheck::Verdict::Damaged;
    return check;
  }
  const auto h = tape::from_bytes<BETAHEADER>(header.first<sizeof(BETAHEADER)>());
  return check_source(h, beta_checksum(h), data, damage);
}

SourceCheck check_source(const BETAHEADER& header, std::uint16_t checksum,
                         std::span<const std::uint8_t> data, Damage damage) {
  SourceCheck check;
  using Verdict = SourceCheck::Verdict;
  check.header = header;
  const bool accepted = check.accepted = checksum == header.CW.get();
  check.record = MAKETAPEHEADER(header);
  // Taken from the tape record, not the source header: for BASIC it is STADR, for other types
  // FLENGTH.
  const std::size_t FL = check.record.FL.get();
  const bool whole = data.size() >= FL;
  if (is_basic(header) && data.size() >= FL + 4) {
    const std::uint16_t line = tape::le16(data, FL + 2);
    if (line != 0) check.autostart = line;
  }
  check.verdict = damage != Damage::None ? Verdict::Damaged
                  : !accepted            ? Verdict::NotTrDos
                  : !whole               ? Verdict::ShortPayload
                                         : Verdict::Taken;
  return check;
}

tape::Entry entry_of(const Source& source) {
  const SourceCheck check = check_source(source);
  tape::Entry entry;
  entry.origin = source.origin;
  using Verdict = SourceCheck::Verdict;
  switch (check.verdict) {
    case Verdict::Damaged:
      entry.refused = tape::Refusal::Damaged;
      return entry;
    case Verdict::HeaderCutShort:
      entry.failure = files::RunError{files::ErrorCode::ReadPastEnd, "read " + source.FILENAME};
      return entry;
    case Verdict::NotTrDos:
      entry.refused = tape::Refusal::NotTrDos;
      return entry;
    case Verdict::ShortPayload:
      entry.refused = tape::Refusal::ShortSource;
      return entry;
    case Verdict::Taken:
      break;
  }
  entry.record = check.record;
  // The range is within bounds only because Taken has established that at least FL bytes follow
  // the header.
  entry.data = std::span<const std::uint8_t>(source.bytes)
                   .subspan(sizeof(BETAHEADER), check.record.FL.get());
  entry.autostart = check.autostart;
  return entry;
}

}  // namespace trdos
