/*
 * Turns a rollback record into its 96 bytes and back, and judges whatever lies under the journal's
 * name. Writing runs in a fixed order: encode, exclusive create, write, flush the file, flush its
 * folder. The file it hands back stays open, and mark_committed later rewrites one byte through
 * it. Reading takes kind, owner, mode and content from one descriptor, so all of them describe the
 * same file even if the name changes meanwhile. Failed system calls come back as errors, except
 * that a missing file or a symbolic link is an answer.
 */
#include "files/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

namespace files {

namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'z', 'x', 'r', 'e', 'e', 'l', '-', 'j'};
constexpr std::uint8_t kVersion = 2;
constexpr std::size_t kStateAt = 9;
// Both the offset of the check and the number of bytes it covers; 88 + 8 is kJournalSize.
constexpr std::size_t kCheckAt = 88;

void put64(std::uint8_t* at, std::uint64_t v) {
  // Low byte first on any host: 0x0102 is stored as 02 01 and six zeros.
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t get64(const std::uint8_t* at) {
  std::uint64_t v = 0;
  // Widened before the shift, since an int cannot be shifted by up to 56 bits.
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{at[i]} << (8 * i);
  return v;
}

// The check over bytes 0..87 with the state byte taken as 0.
std::array<std::uint8_t, 8> check_of(std::span<const std::uint8_t, kJournalSize> bytes) {
  std::array<std::uint8_t, kCheckAt> body{};
  std::memcpy(body.data(), bytes.data(), kCheckAt);
  body[kStateAt] = 0;
  const Sha256 digest = sha256(body);
  std::array<std::uint8_t, 8> out{};
  std::memcpy(out.data(), digest.data(), out.size());
  return out;
}

FoundJournal strange(std::string why) {
  FoundJournal found;
  found.kind = FoundJournal::Kind::Strange;
  found.why = std::move(why);
  return found;
}

}  // namespace

std::array<std::uint8_t, kJournalSize> encode_journal(const Journal& record) {
  std::array<std::uint8_t, kJournalSize> bytes{};
  std::memcpy(bytes.data(), kMagic.data(), kMagic.size());
  bytes[8] = kVersion;
  bytes[kStateAt] = record.committed ? 1 : 0;
  // A larger lead_size is stored as 32, which also bounds the copy of the lead below.
  bytes[10] = static_cast<std::uint8_t>(std::min(record.lead_size, kJournalLead));
  put64(bytes.data() + 16, static_cast<std::uint64_t>(record.start));
  std::memcpy(bytes.data() + 24, record.before.data(), record.before.size());
  std::memcpy(bytes.data() + 56, record.lead.data(), bytes[10]);
  // Taken last, because it covers every field set above.
  const auto check = check_of(bytes);
  std::memcpy(bytes.data() + kCheckAt, check.data(), check.size());
  return bytes;
}

std::string journal_path(const std::string& real_path) {
  return real_path + "-journal";
}

Result<File> write_journal(Sys& sys, const std::string& journal, const Journal& record) {
  const auto bytes = encode_journal(record);
  auto file = File::open_with(sys, journal, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, "create");
  // Returns before the cleanup below: with O_EXCL the create also fails when the name is taken,
  // and that file must stay.
  if (!file) return file.error();
  Status done = file->write(bytes);
  if (done) done = file->sync();
  if (done) done = sync_folder_of(sys, journal);
  if (!done) {
    // The tape is untouched, so whatever part of the journal reached the
    // disk could only ever be removed; remove it now.
    (void)file->close();
    (void)remove_file(sys, journal);
    // The first failure is reported; the outcomes of the close and the removal are dropped.
    return done.error();
  }
  return std::move(*file);
}

Status mark_committed(File& journal) {
  const std::array<std::uint8_t, 1> mark = {1};
  if (auto put = journal.write_at(kStateAt, mark); !put) return put;
  return journal.sync();
}

Result<FoundJournal> read_journal(Sys& sys, const std::string& journal, std::uint32_t tape_owner) {
  int fd;
  do {
    // O_NONBLOCK keeps a FIFO under this name from stalling the open, as the kind is checked only
    // afterwards.
    fd = sys.open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved at once, because error_code_for may call sys.stat, which can change errno.
    const int err = errno;
    if (err == ENOENT) return FoundJournal{};
    if (err == ELOOP) return strange("is a symbolic link");
    return RunError{error_code_for(sys, err, journal), "open " + journal};
  }
  // The descriptor is owned from here on.
  struct Closer {
    Sys& sys;
    int fd;
    ~Closer() { sys.close(fd); }
  } closer{sys, fd};

  struct stat st {};
  if (sys.fstat(fd, &st) < 0) {
    const int err = errno;
    return RunError{error_code_for(sys, err, journal), "size " + journal};
  }
  if (S_ISDIR(st.st_mode)) return strange("is a folder");
  if (!S_ISREG(st.st_mode)) return strange("is not a regular file");
  // With root working on a tape of user 1000, owners 0 and 1000 pass and 1001 does not.
  if (st.st_uid != ::geteuid() && st.st_uid != tape_owner)
    return strange("belongs to another user");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return strange("may be written by other users");

  // One byte more than a journal, so a longer file shows itself: 200 bytes on disk give got = 97,
  // which fails both size tests below.
  std::array<std::uint8_t, kJournalSize + 1> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = sys.read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      return RunError{error_code_for(sys, err, journal), "read " + journal};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }

  const std::span<const std::uint8_t> data(bytes.data(), got);
  // The size is tested first, so the indexes after it stay inside what was read; the limit on
  // data[10] bounds the copy of the lead.
  if (got == kJournalSize && std::equal(kMagic.begin(), kMagic.end(), data.begin()) &&
      data[8] == kVersion && data[kStateAt] <= 1 && data[10] <= kJournalLead) {
    const std::span<const std::uint8_t, kJournalSize> whole(bytes.data(), kJournalSize);
    const auto check = check_of(whole);
    const auto start = get64(data.data() + 16);
    // A start above INT64_MAX would turn negative in the cast below.
    if (std::equal(check.begin(), check.end(), data.begin() + kCheckAt) &&
        start <= static_cast<std::uint64_t>(INT64_MAX)) {
      FoundJournal found;
      found.kind = FoundJournal::Kind::Ours;
      found.record.start = static_cast<std::int64_t>(start);
      std::memcpy(found.record.before.data(), data.data() + 24, found.record.before.size());
      found.record.lead_size = data[10];
      std::memcpy(found.record.lead.data(), data.data() + 56, found.record.lead_size);
      found.record.committed = data[kStateAt] == 1;
      return found;
    }
  }
  // Cut short by a crash before it was flushed: empty, zeros, or the start of
  // one of ours; and made as zxreel makes its journals, for this user alone.
  const bool zeros = std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0; });
  // Compares only what is there: 3 bytes need to match "zxr", and an empty file matches trivially.
  const std::size_t lead = std::min(got, kMagic.size());
  const bool our_start =
      std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(lead), kMagic.begin());
  // Stricter than for a whole journal: mode 0644 passes there, but here it makes the file Strange.
  if (got <= kJournalSize && (zeros || our_start) && (st.st_mode & 077) == 0) {
    FoundJournal found;
    found.kind = FoundJournal::Kind::Unfinished;
    return found;
  }
  return strange("was not written by zxreel");
}

}  // namespace files
