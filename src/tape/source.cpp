#include "tape/source.h"

#include <utility>

namespace tape {

files::Result<Source> read_source(files::Sys& sys, const std::string& path) {
  auto file = files::File::open_read(sys, path);
  if (!file) return file.error();
  Source source{path, std::vector<std::uint8_t>(kSourceMax)};
  auto got = file->read_some(source.bytes);
  if (!got) return got.error();
  source.bytes.resize(*got);
  if (*got < sizeof(BETAHEADER))
    return files::RunError{files::ErrorCode::ReadPastEnd, "read " + path};
  if (auto closed = file->close(); !closed) return closed.error();
  return source;
}

}  // namespace tape
