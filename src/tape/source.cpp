#include "tape/source.h"

#include <utility>

#include "files/disk_image.h"

namespace tape {

files::Result<Source> read_source(files::Sys& sys, const std::string& path) {
  if (auto member = files::find_image_member(sys, path)) {
    const files::ImageFile& f = member->catalogue.files[member->index];
    if (!f.damage.empty()) {
      const auto header = files::hobeta_header(f);
      return Source{path, {header.begin(), header.end()}, f.damage};
    }
    auto bytes = files::read_image_file(sys, member->image, f);
    if (!bytes) return bytes.error();
    return Source{path, std::move(*bytes), {}};
  }
  auto file = files::File::open_read(sys, path);
  if (!file) return file.error();
  Source source{path, std::vector<std::uint8_t>(kSourceMax), {}};
  auto got = file->read_some(source.bytes);
  if (!got) return got.error();
  source.bytes.resize(*got);
  if (*got < sizeof(BETAHEADER))
    return files::RunError{files::ErrorCode::ReadPastEnd, "read " + path};
  if (auto closed = file->close(); !closed) return closed.error();
  return source;
}

}  // namespace tape
