#include "tape/source.h"

#include <utility>

namespace tape {

Source image_source(std::string FILENAME, const files::DiskImage& image,
                    const files::ImageFile& f) {
  if (!f.damage.empty()) {
    const auto header = files::hobeta_header(f);
    return Source{std::move(FILENAME), {header.begin(), header.end()}, f.damage};
  }
  return Source{std::move(FILENAME), files::image_file_bytes(image, f), {}};
}

files::Result<Source> read_source(files::Sys& sys, const std::string& path,
                                  ShortSource short_source) {
  if (auto member = files::find_image_member(sys, path)) {
    return image_source(path, member->catalogue, member->catalogue.files[member->index]);
  }
  auto file = files::File::open_read(sys, path);
  if (!file) return file.error();
  // Most sources are far smaller than the most one can need: read into one
  // buffer kept for every call and copy out what came, rather than zero
  // kSourceMax fresh bytes for each source (which costs more than the read).
  thread_local std::vector<std::uint8_t> scratch(kSourceMax);
  auto got = file->read_some(scratch);
  if (!got) return got.error();
  Source source{path,
                std::vector<std::uint8_t>(scratch.begin(),
                                          scratch.begin() + static_cast<std::ptrdiff_t>(*got)),
                {}};
  if (*got < sizeof(BETAHEADER)) {
    if (short_source == ShortSource::Fails) {
      return files::RunError{files::ErrorCode::ReadPastEnd, "read " + path};
    }
    source.damage = kShortHeaderDamage;
  }
  if (auto closed = file->close(); !closed) return closed.error();
  return source;
}

}  // namespace tape
