/*
 * Records the file changes made through a system-call layer in one folder, then works out which
 * states a crash at a chosen point could leave there. RecordingSys passes calls on and notes the
 * successful changes and flushes as an ordered list of DiskOps. Replay splits the first `after` of
 * them into what a flush made durable and what is still pending, and crash_states combines the
 * possible outcomes of the pending part across folder entries and files. Stage then puts such a
 * state into the real folder, and snapshot, as_written and fingerprint give states to compare it
 * with.
 */
#include "support/crash_sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <utility>

namespace crash {

namespace {

// A write is torn at multiples of this offset in the file, not in the write's own bytes.
constexpr std::int64_t kPage = 4096;

// Resolves symbolic links so that two spellings of one folder compare equal. Gives an empty string
// when the path cannot be resolved.
std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return {};
  return buf;
}

// Reads by explicit offset from the start, so the descriptor's own position neither matters nor
// moves. A read error ends the loop like the end of the file, and the bytes read so far are
// returned.
Bytes read_fd(int fd) {
  Bytes out;
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t got = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.insert(out.end(), buf, buf + got);
  }
  return out;
}

// Loops because write may take fewer bytes than asked. A failure is reported to the running test
// and leaves the file with the part written so far.
void write_fd(int fd, const Bytes& bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      ADD_FAILURE() << "cannot write " << path;
      return;
    }
    done += static_cast<std::size_t>(put);
  }
}

// Creates, removes and flushes are ignored here, since they do not alter a file's bytes.
void apply_change(Bytes& file, const DiskOp& op) {
  if (op.kind == DiskOp::Kind::Truncate) {
    file.resize(static_cast<std::size_t>(op.offset));
  } else if (op.kind == DiskOp::Kind::Write) {
    const auto at = static_cast<std::size_t>(op.offset);
    // A write past the end first fills the gap with zeros: 4 bytes at offset 20 of a 10-byte file
    // give 24 bytes, with 10 to 19 zero.
    if (file.size() < at + op.bytes.size()) file.resize(at + op.bytes.size());
    std::copy(op.bytes.begin(), op.bytes.end(), file.begin() + static_cast<long>(at));
  }
}

// The disk after the first `after` changes: for each file and the folder,
// what is durable and what is still pending, in order.
struct Replay {
  struct File {
    Bytes durable;
    // Points into the ops of the recording, so the Recording must outlive the Replay and must not
    // grow meanwhile.
    std::vector<const DiskOp*> pending;
  };
  std::vector<File> files;
  std::map<std::string, int> entries;  // durable
  std::vector<const DiskOp*> entry_changes;

  // Starts from the files and entries as they were when the recording began. An `after` beyond the
  // last change simply means all of them.
  Replay(const Recording& rec, std::size_t after)
      : files(rec.inodes.size()), entries(rec.entries_at_start) {
    for (std::size_t i = 0; i < rec.inodes.size(); ++i) files[i].durable = rec.inodes[i].start;
    for (std::size_t i = 0; i < after && i < rec.ops.size(); ++i) {
      const DiskOp& op = rec.ops[i];
      switch (op.kind) {
        case DiskOp::Kind::Create:
        case DiskOp::Kind::Remove:
          entry_changes.push_back(&op);
          break;
        case DiskOp::Kind::Truncate:
        case DiskOp::Kind::Write:
          files[static_cast<std::size_t>(op.inode)].pending.push_back(&op);
          break;
        // A flush makes this one file's pending changes durable, in order. Other files and the
        // folder's entries stay pending, so a flushed new file can still lose its name.
        case DiskOp::Kind::SyncFile: {
          File& f = files[static_cast<std::size_t>(op.inode)];
          for (const DiskOp* p : f.pending) apply_change(f.durable, *p);
          f.pending.clear();
          break;
        }
        case DiskOp::Kind::SyncFolder:
          entries = entries_with(entry_changes.size());
          entry_changes.clear();
          break;
      }
    }
  }

  // The durable entries with the first `kept` pending changes applied; `kept` must not exceed the
  // number pending. Changes are lost only from the end: a later removal is never kept without an
  // earlier creation.
  std::map<std::string, int> entries_with(std::size_t kept) const {
    std::map<std::string, int> out = entries;
    for (std::size_t i = 0; i < kept; ++i) {
      const DiskOp& op = *entry_changes[i];
      if (op.kind == DiskOp::Kind::Create) {
        out[op.name] = op.inode;
      } else {
        out.erase(op.name);
      }
    }
    return out;
  }
};

struct Variant {
  Bytes bytes;
  std::string note;  // empty when everything reached the disk
};

// The states one file may be in: first every prefix of its pending changes
// (the whole of them last among these), then the last kept write torn or
// zeroed.
std::vector<Variant> file_variants(const Replay::File& f, const std::string& name,
                                   std::size_t& prefixes) {
  std::vector<Variant> out;
  const std::size_t n = f.pending.size();
  // With n changes there are n + 1 prefixes, from none to all. They come first in the list, so a
  // caller can limit itself to them by staying below this count.
  prefixes = n + 1;
  auto kept = [&](std::size_t j) {
    return name + ": " + std::to_string(j) + " of " + std::to_string(n) + " changes kept";
  };
  Bytes bytes = f.durable;
  out.push_back({bytes, n == 0 ? "" : kept(0)});
  for (std::size_t j = 1; j <= n; ++j) {
    apply_change(bytes, *f.pending[j - 1]);
    out.push_back({bytes, j == n ? "" : kept(j)});
  }
  // At step j this holds the first j - 1 changes in full, so a damaged write always sits on top of
  // intact earlier ones.
  Bytes base = f.durable;
  for (std::size_t j = 1; j <= n; ++j) {
    const DiskOp& w = *f.pending[j - 1];
    if (w.kind == DiskOp::Kind::Write && !w.bytes.empty()) {
      const std::int64_t end = w.offset + static_cast<std::int64_t>(w.bytes.size());
      // Starts at the first page boundary after the write's start. A write of 10000 bytes at 1000
      // ends at 11000 and is torn at 4096 and 8192, keeping 3096 and 7192 bytes; one that crosses
      // no boundary is not torn.
      for (std::int64_t tear = (w.offset / kPage + 1) * kPage; tear < end; tear += kPage) {
        const auto part = static_cast<std::size_t>(tear - w.offset);
        DiskOp head = w;
        head.bytes.resize(part);
        Variant lost{base, kept(j) + ", the last torn at " + std::to_string(tear) + " (rest lost)"};
        apply_change(lost.bytes, head);
        out.push_back(std::move(lost));
        // Growing the shortened write back to full length fills its tail with zeros. The file then
        // has its new length but not its data, whereas the "rest lost" state keeps the old length
        // or the old bytes there.
        head.bytes.resize(w.bytes.size(), 0);
        Variant zeros{base,
                      kept(j) + ", the last torn at " + std::to_string(tear) + " (rest zeros)"};
        apply_change(zeros.bytes, head);
        out.push_back(std::move(zeros));
      }
      // The whole write as zeros also covers small writes that have no page boundary to tear at.
      DiskOp zero = w;
      std::fill(zero.bytes.begin(), zero.bytes.end(), std::uint8_t{0});
      Variant zeros{base, kept(j) + ", the last as zeros"};
      apply_change(zeros.bytes, zero);
      out.push_back(std::move(zeros));
    }
    apply_change(base, w);
  }
  return out;
}

// Skips empty notes, so the result is empty exactly when nothing was lost.
std::string join(const std::vector<const std::string*>& notes) {
  std::string out;
  for (const std::string* n : notes) {
    if (n->empty()) continue;
    if (!out.empty()) out += "; ";
    out += *n;
  }
  return out;
}

}  // namespace

std::string describe(const DiskOp& op) {
  std::string out = "call " + std::to_string(op.call) + ": ";
  switch (op.kind) {
    case DiskOp::Kind::Create:
      return out + "create " + op.name;
    case DiskOp::Kind::Remove:
      return out + "remove " + op.name;
    case DiskOp::Kind::Truncate:
      return out + "truncate " + op.name + " to " + std::to_string(op.offset);
    case DiskOp::Kind::Write:
      return out + "write " + op.name + " at " + std::to_string(op.offset) + ", " +
             std::to_string(op.bytes.size()) + " bytes";
    case DiskOp::Kind::SyncFile:
      return out + "flush " + op.name;
    case DiskOp::Kind::SyncFolder:
      return out + "flush the folder";
  }
  return out;
}

RecordingSys::RecordingSys(const std::string& folder, files::Sys& inner) : PassSys(inner) {
  // Kept resolved, because inside and open compare resolved paths with it.
  rec_.folder = real_path(folder);
  EXPECT_FALSE(rec_.folder.empty()) << "no folder " << folder;
  for (const std::string& name : entries(rec_.folder)) {
    const std::string path = rec_.folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      ADD_FAILURE() << path << " is not a regular file";
      continue;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ADD_FAILURE() << "cannot read " << path;
      continue;
    }
    Recording::Inode inode;
    inode.start = read_fd(fd);
    inode.mode = st.st_mode & 07777;
    inode.host = st.st_ino;
    ::close(fd);
    // The index is taken before the push below, so it is the place the new inode gets. It
    // identifies the file from here on, whatever its name.
    live_[name] = rec_.entries_at_start[name] = static_cast<int>(rec_.inodes.size());
    rec_.inodes.push_back(std::move(inode));
  }
}

// Counts and returns true. add stamps the count on a change, so the creation and truncation from
// one open carry the same number.
bool RecordingSys::go(const char*) {
  ++calls_;
  return true;
}

// Resolves the parent folder rather than the path itself, so it still works after unlink has
// removed the file. `name` is set even when the answer is false.
bool RecordingSys::inside(const char* path, std::string& name) const {
  const std::string p(path);
  const auto slash = p.find_last_of('/');
  name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  return real_path(files::folder_of(p)) == rec_.folder;
}

void RecordingSys::add(DiskOp op) {
  op.call = calls_;
  rec_.ops.push_back(std::move(op));
}

int RecordingSys::open(const char* path, int flags, mode_t mode) {
  struct stat before {};
  // Must come before the open: afterwards a file that was just created looks like one that was
  // already there.
  const bool existed = ::lstat(path, &before) == 0;
  const int fd = PassSys::open(path, flags, mode);
  if (fd < 0) return fd;
  Open o;
  // A descriptor of the recorded folder is remembered so that fsync on it counts as a flush of the
  // entries. Other folders are tracked too, but flushing them records nothing.
  if ((flags & O_DIRECTORY) != 0) {
    o.folder = real_path(path) == rec_.folder;
    o.name = path;
    fds_[fd] = o;
    return fd;
  }
  o.append = (flags & O_APPEND) != 0;
  const bool writes = (flags & O_ACCMODE) != O_RDONLY;
  std::string name;
  if (!inside(path, name)) {
    o.name = path;
    if (!existed && (flags & O_CREAT) != 0) rec_.outside.push_back("create " + o.name);
    if (writes && (flags & O_TRUNC) != 0) rec_.outside.push_back("empty " + o.name);
    fds_[fd] = o;
    return fd;
  }
  o.inside = true;
  o.name = name;
  if (!existed && (flags & O_CREAT) != 0) {
    struct stat st {};
    ::fstat(fd, &st);
    Recording::Inode inode;
    // Read back from the new file, since the umask may have cleared bits of the requested mode.
    // The inode's start stays empty, as a new file has no earlier content.
    inode.mode = st.st_mode & 07777;
    inode.host = st.st_ino;
    o.inode = live_[name] = static_cast<int>(rec_.inodes.size());
    rec_.inodes.push_back(std::move(inode));
    DiskOp op;
    op.kind = DiskOp::Kind::Create;
    op.name = name;
    op.inode = o.inode;
    add(std::move(op));
  } else if (auto it = live_.find(name); it != live_.end()) {
    o.inode = it->second;
  } else {
    // A name in the folder that live_ does not know has no recorded start to replay from. The test
    // fails, and later writes to it are listed as outside.
    ADD_FAILURE() << "opened " << path << ", which came into the folder past the recording";
    o.inside = false;
  }
  if (o.inside && writes && (flags & O_TRUNC) != 0) {
    DiskOp op;
    op.kind = DiskOp::Kind::Truncate;
    op.name = name;
    op.inode = o.inode;
    op.offset = 0;
    add(std::move(op));
  }
  fds_[fd] = o;
  return fd;
}

ssize_t RecordingSys::write(int fd, const void* buf, std::size_t count) {
  const auto it = fds_.find(fd);
  off_t at = -1;
  if (it != fds_.end() && it->second.inside) {
    struct stat st {};
    // The offset has to be taken before the write moves it. In append mode the bytes go to the end
    // of the file whatever the position, so the size is used instead.
    at = it->second.append ? (::fstat(fd, &st) == 0 ? st.st_size : -1) : ::lseek(fd, 0, SEEK_CUR);
  }
  const ssize_t put = PassSys::write(fd, buf, count);
  // Descriptors not opened through this object are passed on without a record, and so are failed
  // writes.
  if (put <= 0 || it == fds_.end()) return put;
  if (!it->second.inside) {
    rec_.outside.push_back("write " + it->second.name);
    return put;
  }
  DiskOp op;
  op.kind = DiskOp::Kind::Write;
  op.name = it->second.name;
  op.inode = it->second.inode;
  op.offset = at;
  const auto* bytes = static_cast<const std::uint8_t*>(buf);
  // Only the bytes actually taken are recorded; after a short write the caller's next call becomes
  // a change of its own.
  op.bytes.assign(bytes, bytes + put);
  add(std::move(op));
  return put;
}

int RecordingSys::ftruncate(int fd, off_t length) {
  const int rc = PassSys::ftruncate(fd, length);
  const auto it = fds_.find(fd);
  if (rc != 0 || it == fds_.end()) return rc;
  if (!it->second.inside) {
    rec_.outside.push_back("truncate " + it->second.name);
    return rc;
  }
  DiskOp op;
  op.kind = DiskOp::Kind::Truncate;
  op.name = it->second.name;
  op.inode = it->second.inode;
  op.offset = length;
  add(std::move(op));
  return rc;
}

// A failed flush records nothing, so the replay still treats the changes before it as pending.
int RecordingSys::fsync(int fd) {
  const int rc = PassSys::fsync(fd);
  const auto it = fds_.find(fd);
  if (rc != 0 || it == fds_.end()) return rc;
  DiskOp op;
  if (it->second.folder) {
    op.kind = DiskOp::Kind::SyncFolder;
  } else if (it->second.inside) {
    op.kind = DiskOp::Kind::SyncFile;
    op.name = it->second.name;
    op.inode = it->second.inode;
  } else {
    return rc;
  }
  add(std::move(op));
  return rc;
}

int RecordingSys::close(int fd) {
  // Forgotten even if close fails, because the system may hand the same number to the next open.
  fds_.erase(fd);
  return PassSys::close(fd);
}

int RecordingSys::unlink(const char* path) {
  const int rc = PassSys::unlink(path);
  if (rc != 0) return rc;
  std::string name;
  if (!inside(path, name)) {
    rec_.outside.push_back(std::string("remove ") + path);
    return rc;
  }
  DiskOp op;
  op.kind = DiskOp::Kind::Remove;
  op.name = name;
  // Dropping the name lets a later file of that name get an inode of its own. The old inode stays
  // in the recording, for the states in which the removal is lost.
  if (auto it = live_.find(name); it != live_.end()) {
    op.inode = it->second;
    live_.erase(it);
  }
  add(std::move(op));
  return rc;
}

// Renames are not modelled as changes: they are listed as outside even within the folder, and
// live_ keeps the old name.
int RecordingSys::rename(const char* from, const char* to) {
  const int rc = PassSys::rename(from, to);
  if (rc == 0) rec_.outside.push_back(std::string("rename ") + from + " " + to);
  return rc;
}

// Pairs every prefix of the pending entry changes with the variants of the files it contains.
// `cap` decides whether all combinations are built or a sample; it does not bound the result,
// since a sample holds all prefix combinations as well as the draws.
CrashStates crash_states(const Recording& rec, std::size_t after, std::size_t cap) {
  const Replay replay(rec, after);
  // Each file's variants, built once for every folder variant it is in.
  std::map<int, std::pair<std::vector<Variant>, std::size_t>> variants;
  // Cached by inode, so the notes carry the name it was first looked up under. The returned
  // references stay valid while more are added, because map elements do not move.
  auto variants_of = [&](int inode, const std::string& name) -> const auto& {
    auto it = variants.find(inode);
    if (it == variants.end()) {
      std::size_t prefixes = 0;
      auto v = file_variants(replay.files[static_cast<std::size_t>(inode)], name, prefixes);
      it = variants.emplace(inode, std::make_pair(std::move(v), prefixes)).first;
    }
    return it->second;
  };

  struct FolderVariant {
    std::map<std::string, int> entries;
    std::string note;
    std::vector<std::pair<std::string, int>> files;  // name, inode
    std::size_t product = 1;
    std::size_t prefix_product = 1;
  };
  std::vector<FolderVariant> folders;
  const std::size_t n = replay.entry_changes.size();
  std::size_t total = 0;
  // The last round, j == n, keeps every entry change and therefore gets no note.
  for (std::size_t j = 0; j <= n; ++j) {
    FolderVariant fv;
    fv.entries = replay.entries_with(j);
    if (j < n) {
      fv.note = "folder: " + std::to_string(j) + " of " + std::to_string(n) + " entry changes kept";
    }
    for (const auto& [name, inode] : fv.entries) {
      if (inode < 0) continue;
      const auto& [v, prefixes] = variants_of(inode, name);
      fv.files.emplace_back(name, inode);
      // The ceiling keeps a growing product from wrapping: a factor of up to 1024 still fits in
      // the next step.
      fv.product = std::min<std::size_t>(fv.product * v.size(), SIZE_MAX / 1024);
      fv.prefix_product = std::min<std::size_t>(fv.prefix_product * prefixes, SIZE_MAX / 1024);
    }
    total = std::min<std::size_t>(total + fv.product, SIZE_MAX / 1024);
    folders.push_back(std::move(fv));
  }

  CrashStates out;
  out.sampled = total > cap;
  // One combination, given as a mixed-radix number over the folder's files.
  auto build = [&](const FolderVariant& fv, std::size_t index, bool prefixes_only) {
    CrashState s;
    std::vector<const std::string*> notes = {&fv.note};
    for (const auto& [name, inode] : fv.files) {
      const auto& [v, prefixes] = variants_of(inode, name);
      // With radices 3 and 5, index 7 picks variant 7 % 3 = 1 for the first file, then 7 / 3 = 2
      // for the second. Indexes 0 to 14 thus give each pair once. The smaller radix works for
      // prefixes because they lead the list.
      const std::size_t radix = prefixes_only ? prefixes : v.size();
      const Variant& chosen = v[index % radix];
      index /= radix;
      s.files[name] =
          FileState{inode, chosen.bytes, rec.inodes[static_cast<std::size_t>(inode)].mode};
      notes.push_back(&chosen.note);
    }
    s.lost = join(notes);
    out.states.push_back(std::move(s));
  };
  // Depends only on `after`, so a failing run can be repeated with the same states, while
  // different crash points draw differently.
  std::uint64_t seed = 0x9E3779B97F4A7C15ull ^ after;
  for (const FolderVariant& fv : folders) {
    if (!out.sampled) {
      for (std::size_t i = 0; i < fv.product; ++i) build(fv, i, false);
      continue;
    }
    // The prefix combinations are built in full even when sampling, so only the torn and zeroed
    // variants are left to chance.
    for (std::size_t i = 0; i < fv.prefix_product; ++i) build(fv, i, true);
    // This folder variant's share of the cap, drawn with a fixed seed.
    const auto share = std::max<std::size_t>(
        1, static_cast<std::size_t>(static_cast<double>(cap) * static_cast<double>(fv.product) /
                                    static_cast<double>(total)));
    // With a cap of 1000, a folder variant holding 1000 of 4000 combinations gets 250 draws, and a
    // tiny one still gets 1. Draws may repeat a state.
    for (std::size_t k = 0; k < share; ++k) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      // The low bits of such a generator repeat after short periods, so they are shifted out. The
      // product is at least 1, since a file has at least one variant.
      build(fv, static_cast<std::size_t>(seed >> 11) % fv.product, false);
    }
  }
  return out;
}

// The folder as the running program sees it after these changes: pending ones are applied in full,
// flushed or not.
FolderState as_written(const Recording& rec, std::size_t after) {
  const Replay replay(rec, after);
  FolderState out;
  for (const auto& [name, inode] : replay.entries_with(replay.entry_changes.size())) {
    if (inode < 0) continue;
    const Replay::File& f = replay.files[static_cast<std::size_t>(inode)];
    Bytes bytes = f.durable;
    for (const DiskOp* p : f.pending) apply_change(bytes, *p);
    out[name] =
        FileState{inode, std::move(bytes), rec.inodes[static_cast<std::size_t>(inode)].mode};
  }
  return out;
}

// Leaves out the inode index, so a snapshot, which has -1 there, matches a recorded state with the
// same names, modes and bytes.
std::uint64_t fingerprint(const FolderState& state) {
  std::uint64_t h = 14695981039346656037ull;
  auto mix = [&](std::uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  for (const auto& [name, f] : state) {
    for (const char c : name) mix(static_cast<std::uint8_t>(c));
    // The zero after the name and the size before the bytes mark where each part ends, so bytes
    // cannot shift from one field to the next unnoticed.
    mix(0);
    for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(f.mode >> (8 * i)));
    for (int i = 0; i < 8; ++i) mix(static_cast<std::uint8_t>(f.bytes.size() >> (8 * i)));
    for (const std::uint8_t b : f.bytes) mix(b);
  }
  return h;
}

// Copies what it needs, so the recording need not outlive it. `keep` has to be on the same file
// system as the folder, since rename does not cross file systems.
Stage::Stage(const Recording& rec, std::string keep) : folder_(rec.folder), keep_(std::move(keep)) {
  for (const Recording::Inode& inode : rec.inodes) hosts_.push_back(inode.host);
  known_.insert(hosts_.begin(), hosts_.end());
}

// Empties the folder completely before filling it, because an inode may return under another name
// than it has now. Moving files out and back keeps their host inode numbers, which deleting and
// recreating would not.
void Stage::put(const FolderState& state) {
  // Everything in the folder leaves it: a file of the recording to the keep
  // folder, named by its inode number, anything else for good.
  for (const std::string& name : entries(folder_)) {
    const std::string path = folder_ + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) && known_.count(st.st_ino)) {
      const std::string kept = keep_ + "/" + std::to_string(st.st_ino);
      // If the move fails, the file is removed below instead and put later creates a new one.
      if (::rename(path.c_str(), kept.c_str()) == 0) continue;
    }
    // rmdir takes only empty folders, so one with content fails the test.
    if (S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) != 0 : ::unlink(path.c_str()) != 0) {
      ADD_FAILURE() << "cannot remove " << path;
    }
  }
  for (const auto& [name, f] : state) {
    const std::string path = folder_ + "/" + name;
    int fd = -1;
    // A state from snapshot has inode -1 and skips this, so its files are created anew.
    if (f.inode >= 0 && static_cast<std::size_t>(f.inode) < hosts_.size()) {
      const std::string kept =
          keep_ + "/" + std::to_string(hosts_[static_cast<std::size_t>(f.inode)]);
      if (::rename(kept.c_str(), path.c_str()) == 0) {
        fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      }
    }
    // The folder was just emptied, so O_EXCL fails if something still holds the name. The real
    // mode is set by fchmod after writing, which the umask does not affect.
    if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      ADD_FAILURE() << "cannot create " << path;
      continue;
    }
    write_fd(fd, f.bytes, path);
    ::fchmod(fd, f.mode);
    ::close(fd);
  }
}

// Leaves out anything that is not a regular file or cannot be opened, without failing the test.
FolderState snapshot(const std::string& folder) {
  FolderState out;
  for (const std::string& name : entries(folder)) {
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    out[name] = FileState{-1, read_fd(fd), static_cast<mode_t>(st.st_mode & 07777)};
    ::close(fd);
  }
  return out;
}

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> out;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return out;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(name);
  }
  ::closedir(dir);
  // readdir gives no fixed order; sorting makes the inode indexes that RecordingSys hands out the
  // same on every run.
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// Reports each flush as done without passing it on.
class NoSyncSys final : public support::PassSys {
 public:
  int fsync(int) override { return 0; }
};

}  // namespace

files::Sys& no_sync_sys() {
  // One shared instance, made at the first call and kept until the program ends, so the reference
  // stays valid.
  static NoSyncSys sys;
  return sys;
}

}  // namespace crash
