#include "console/dir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace console {

namespace {

// The `capacity` smallest names seen so far, as a max-heap: a name is copied
// only when it is smaller than the largest kept one, and then into the buffer
// of the name it pushes out. std::string compares as unsigned bytes.
class FirstNames {
 public:
  explicit FirstNames(std::size_t capacity) : capacity_(capacity) { names_.reserve(capacity); }

  bool would_take(std::string_view name) const {
    if (names_.size() < capacity_) return true;
    return capacity_ > 0 && name < std::string_view(names_.front());
  }

  // Precondition: would_take(name).
  void take(std::string_view name) {
    if (names_.size() < capacity_) {
      names_.emplace_back(name);
    } else {
      std::pop_heap(names_.begin(), names_.end());
      names_.back().assign(name);
    }
    std::push_heap(names_.begin(), names_.end());
  }

  std::size_t size() const { return names_.size(); }

  // The kept names in ascending order; leaves this set empty.
  std::vector<std::string> take_sorted() {
    std::sort_heap(names_.begin(), names_.end());
    return std::move(names_);
  }

 private:
  std::size_t capacity_;
  std::vector<std::string> names_;
};

bool matches_everything(std::string_view mask) {
  return mask == "*.*" || mask == "*";
}

class DirCloser {
 public:
  DirCloser(files::Sys& sys, DIR* d) : sys_(sys), d_(d) {}
  ~DirCloser() { sys_.closedir(d_); }
  DirCloser(const DirCloser&) = delete;
  DirCloser& operator=(const DirCloser&) = delete;

 private:
  files::Sys& sys_;
  DIR* d_;
};

// The folder at `dir` opened for reading; nullptr, with errno saying why,
// when it cannot be.
DIR* open_folder(files::Sys& sys, const std::string& dir) {
  const int fd = files::retry_on_eintr(
      [&] { return sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  if (fd < 0) return nullptr;
  DIR* d = sys.fdopendir(fd);
  if (d == nullptr) {
    const int err = errno;
    sys.close(fd);
    errno = err;
  }
  return d;
}

// Every entry of `d` but "." and "..", into `files` (those `mask` takes) and
// `dirs` (a link to a folder counts as one); the errno of a failed read, or
// 0.
int read_entries(files::Sys& sys, DIR* d, std::string_view mask, FirstNames& files,
                 FirstNames& dirs) {
  const bool all_files = matches_everything(mask);
  const std::string mask_z(mask);
  for (;;) {
    errno = 0;
    const dirent* e = sys.readdir(d);
    if (e == nullptr) return errno;
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    const std::string_view view(name);

    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      // Look the entry up only if it could be kept as one kind or the other.
      if (!files.would_take(view) && !dirs.would_take(view)) continue;
      struct stat st {};
      is_dir = sys.fstatat(dirfd(d), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }

    if (is_dir) {
      if (dirs.would_take(view)) dirs.take(view);
    } else if (files.would_take(view) && (all_files || fnmatch(mask_z.c_str(), name, 0) == 0)) {
      files.take(view);
    }
  }
}

}  // namespace

DirListing list_directory(files::Sys& sys, const std::string& dir, std::string_view mask,
                          std::size_t limit) {
  DirListing listing;
  DIR* d = open_folder(sys, dir);
  if (d == nullptr) {
    listing.error = errno;
    return listing;
  }
  DirCloser closer(sys, d);

  // Both sets can hold `limit` names: which share the subdirectories get is
  // known only once every file has been seen.
  FirstNames files(limit);
  FirstNames dirs(limit);
  if (dir != "/" && dirs.would_take("..")) dirs.take("..");
  if (const int err = read_entries(sys, d, mask, files, dirs); err != 0) {
    listing.error = err;
    return listing;
  }

  std::vector<std::string> file_names = files.take_sorted();
  std::vector<std::string> dir_names = dirs.take_sorted();
  dir_names.resize(std::min(dir_names.size(), limit - file_names.size()));

  listing.entries.reserve(dir_names.size() + file_names.size());
  for (std::string& n : dir_names) listing.entries.push_back({std::move(n), true});
  for (std::string& n : file_names) listing.entries.push_back({std::move(n), false});
  listing.dir_count = dir_names.size();
  return listing;
}

}  // namespace console
