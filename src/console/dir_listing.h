// The picker's listing of one folder: what it shows and in which order.
//
// Each directory entry is read once and classified from the type the
// directory read reports; only an entry of unknown type or a symbolic link is
// looked up (a link to a directory counts as a directory, every other entry
// as a file), and only when it could still make the cut. The first `limit`
// files in byte order are kept, then subdirectories while room remains; the
// choice is made with bounded heaps, so a folder of 100,000 entries costs one
// pass and a few hundred copied names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "files/file.h"

namespace console {

struct DirEntry {
  std::string name;  // as the file system spells it, without a trailing "/"
  bool is_dir = false;
  bool operator==(const DirEntry&) const = default;
};

struct DirListing {
  // The subdirectories (the parent ".." among them), then the files; each
  // group in ascending byte order of the names.
  std::vector<DirEntry> entries;
  std::size_t dir_count = 0;  // entries[0, dir_count) are the subdirectories
  int error = 0;              // errno of a failed open or read; then entries is empty
};

inline constexpr std::size_t kMaxListedEntries = 500;

// Lists the folder at the absolute path `dir`. "." is never listed; the parent
// is listed as ".." except in "/". Files are those whose names match `mask`
// ("*.*" and "*" match every name; otherwise shell wildcards); subdirectories
// are listed whatever their names. Every call on the folder goes through `sys`.
// Throws std::bad_alloc when memory runs out.
DirListing list_directory(files::Sys& sys, const std::string& dir, std::string_view mask = "*.*",
                          std::size_t limit = kMaxListedEntries);

}  // namespace console
