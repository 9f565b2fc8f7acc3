/*
 * Encodes the journal that tells a session's own tape bytes from later changes, reads it back, and
 * judges from it whether the tape can be cut back. The encoded head and first piece go to disk
 * through start_journal and later pieces through append_journal, each flushed before the call
 * returns Ok, so the caller can then touch the tape. Afterwards read_journal classifies what lies
 * under the journal's name and rebuilds a Journal from the records that pass their checks, and
 * judge_tape compares that with the tape chunk by chunk. Writer and reader both cut pieces with
 * chunk_end, so their chunks must agree.
 */
#include "files/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "files/le_words.h"

// XXH3 from libxxhash (libxxhash-dev), compiled in.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace files {

namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'z', 'x', 'r', 'e', 'e', 'l', '-', 'j'};
constexpr std::uint8_t kVersion = 3;
constexpr std::size_t kStateAt = 9;
constexpr std::size_t kNameAt = 24;
constexpr std::size_t kRecordHead = 16;
// The chunk number (4 bytes) and two hashes of 8 bytes each.
constexpr std::size_t kRewriteSize = 20;
// A piece is never larger than this (the session writes at most about 1 MiB
// at once); a record that says more is not one of ours.
constexpr std::uint32_t kPieceMax = 1u << 26;

ChunkHash hash_at(const std::uint8_t* at) {
  ChunkHash h{};
  std::memcpy(h.data(), at, h.size());
  return h;
}

// The 64-bit XXH3 of `bytes`, little-endian.
ChunkHash hash_of(std::span<const std::uint8_t> bytes) {
  const std::uint64_t h = XXH3_64bits(bytes.data(), bytes.size());
  ChunkHash out{};
  put_le64(out, 0, h);
  return out;
}

// Where the chunk that begins at `from` ends, in a piece ending at `end`.
std::int64_t chunk_end(std::int64_t from, std::int64_t end) {
  // With from 700 and end 1700 the chunks end at 1024, 1536 and 1700. `from` must be below `end`,
  // or a loop stepping by this makes no progress.
  return std::min(end, (from / kJournalChunk + 1) * kJournalChunk);
}

// The head's check: over its bytes before the check, with the state as 0.
ChunkHash head_check(std::span<const std::uint8_t> head) {
  // Works on a copy with the state byte cleared, so the check is the same before and after
  // mark_committed changes that byte.
  std::vector<std::uint8_t> open(head.begin(), head.end());
  open[kStateAt] = 0;
  return hash_of(open);
}

FoundJournal strange(std::string why) {
  FoundJournal found;
  found.kind = FoundJournal::Kind::Strange;
  found.why = std::move(why);
  return found;
}

// Reads the records behind the head into `record`, up to the first that is
// not whole and right.
void read_records(std::span<const std::uint8_t> data, Journal& record) {
  // `next` is where the following piece must begin. It starts at the session's start and moves on
  // only past a record that was accepted, so the chunks in `record` have no gaps or overlaps.
  std::int64_t next = record.start;
  while (data.size() >= kRecordHead + kJournalHash) {
    const auto at = static_cast<std::int64_t>(le64(data, 0));
    const std::uint32_t size = le32(data, 8);
    const std::size_t rewrites = le16(data, 12);
    // These fields are not yet covered by a verified check, so they are bounded before they drive
    // the chunk count and the record length.
    if (at != next || size == 0 || size > kPieceMax || rewrites > 2) return;
    std::size_t chunks = 0;
    for (std::int64_t from = at; from < at + size; from = chunk_end(from, at + size)) ++chunks;
    // The chunk count is not stored but derived from `at` and `size`. A piece of 1000 bytes at 700
    // has 3 chunks, so with no rewrites the length is 16 + 24 = 40, and its check lies at bytes 40
    // to 47.
    const std::size_t length = kRecordHead + kJournalHash * chunks + kRewriteSize * rewrites;
    if (data.size() < length + kJournalHash) return;
    // Nothing is added to `record` before this check passes, so a damaged record leaves no partial
    // chunks behind.
    if (hash_of(data.first(length)) != hash_at(data.data() + length)) return;
    const std::size_t first = record.hashes.size();
    std::int64_t from = at;
    for (std::size_t i = 0; i < chunks; ++i) {
      record.hashes.push_back(hash_at(data.data() + kRecordHead + kJournalHash * i));
      from = chunk_end(from, at + size);
      record.ends.push_back(from);
    }
    for (std::size_t i = 0; i < rewrites; ++i) {
      const std::size_t r_at = kRecordHead + kJournalHash * chunks + kRewriteSize * i;
      const std::uint8_t* r = data.data() + r_at;
      const std::uint32_t chunk = le32(data, r_at);
      if (chunk >= chunks) continue;
      // The record numbers chunks within its piece; adding `first` turns that into a place in
      // `hashes`. Both alternatives go in under the same place, and judge_tape accepts either.
      record.rewritten.emplace_back(first + chunk, hash_at(r + 4));
      record.rewritten.emplace_back(first + chunk, hash_at(r + 4 + kJournalHash));
    }
    next = at + size;
    data = data.subspan(length + kJournalHash);
  }
}

}  // namespace

std::vector<std::uint8_t> encode_journal_head(const Journal& head) {
  // The length has a single byte in the head, so at most 255 bytes of the name are stored.
  const std::size_t n = std::min<std::size_t>(head.tape_name.size(), 255);
  std::vector<std::uint8_t> bytes(kNameAt + n + kJournalHash, 0);
  std::memcpy(bytes.data(), kMagic.data(), kMagic.size());
  bytes[8] = kVersion;
  bytes[kStateAt] = head.committed ? 1 : 0;
  bytes[10] = static_cast<std::uint8_t>(n);
  put_le64(bytes, 16, static_cast<std::uint64_t>(head.start));
  std::memcpy(bytes.data() + kNameAt, head.tape_name.data(), n);
  const ChunkHash check = head_check(std::span<const std::uint8_t>(bytes.data(), kNameAt + n));
  std::memcpy(bytes.data() + kNameAt + n, check.data(), check.size());
  return bytes;
}

// Appends at the end of `out`, which may already hold the head or other records, so every offset
// counts from `begin`. The piece must hold 1 to kPieceMax bytes and the rewrite may touch at most
// two chunks, because read_records stops at a record outside those limits.
void encode_piece(std::int64_t at, std::span<const std::uint8_t> bytes,
                  const std::optional<HeadRewrite>& rewrite, std::vector<std::uint8_t>& out) {
  const std::size_t begin = out.size();
  const auto end = at + static_cast<std::int64_t>(bytes.size());
  out.resize(begin + kRecordHead);
  put_le64(out, begin, static_cast<std::uint64_t>(at));
  put_le32(out, begin + 8, static_cast<std::uint32_t>(bytes.size()));
  // The chunks a rewrite touches, as it leaves them.
  struct Rewritten {
    std::uint32_t chunk;
    ChunkHash as_rewritten, as_zeros;
  };
  std::vector<Rewritten> rewrites;
  std::uint32_t index = 0;
  for (std::int64_t from = at; from < end; from = chunk_end(from, end), ++index) {
    const std::int64_t to = chunk_end(from, end);
    const auto chunk =
        bytes.subspan(static_cast<std::size_t>(from - at), static_cast<std::size_t>(to - from));
    const ChunkHash h = hash_of(chunk);
    out.insert(out.end(), h.begin(), h.end());
    if (!rewrite) continue;
    const std::int64_t r_end = rewrite->at + static_cast<std::int64_t>(rewrite->bytes.size());
    // Skips chunks the rewrite does not overlap, both ranges being half-open. For a piece at 1000,
    // a rewrite of 20 bytes at 1020 ends at 1040 and so touches two chunks, the one ending at 1024
    // and the one after it.
    if (rewrite->at >= to || r_end <= from) continue;
    std::vector<std::uint8_t> other(chunk.begin(), chunk.end());
    std::vector<std::uint8_t> zeros(chunk.begin(), chunk.end());
    for (std::int64_t i = std::max(from, rewrite->at); i < std::min(to, r_end); ++i) {
      other[static_cast<std::size_t>(i - from)] =
          rewrite->bytes[static_cast<std::size_t>(i - rewrite->at)];
      zeros[static_cast<std::size_t>(i - from)] = 0;
    }
    // A chunk the rewrite leaves with the same bytes gets no entry, since its hash as rewritten
    // would equal the one already listed.
    if (other != std::vector<std::uint8_t>(chunk.begin(), chunk.end()))
      rewrites.push_back({index, hash_of(other), hash_of(zeros)});
  }
  // The count is known only after the chunk loop, so it is filled in here, ahead of the check that
  // covers it.
  put_le16(out, begin + 12, static_cast<std::uint16_t>(rewrites.size()));
  for (const Rewritten& r : rewrites) {
    // An offset rather than a pointer, because the resize may move the buffer.
    const std::size_t at_r = out.size();
    out.resize(at_r + kRewriteSize);
    put_le32(out, at_r, r.chunk);
    std::memcpy(out.data() + at_r + 4, r.as_rewritten.data(), kJournalHash);
    std::memcpy(out.data() + at_r + 4 + kJournalHash, r.as_zeros.data(), kJournalHash);
  }
  // Covers this record alone, from `begin`, so each record can be verified without the ones before
  // it.
  const ChunkHash check =
      hash_of(std::span<const std::uint8_t>(out.data() + begin, out.size() - begin));
  out.insert(out.end(), check.begin(), check.end());
}

std::string journal_path(const std::string& real_path) {
  return real_path + std::string(kJournalSuffix);
}

std::string set_aside_path(const std::string& journal) {
  return journal + "-changed";
}

// Mode 0600 also matters later: read_journal takes a cut-short file for an unfinished journal only
// if it shows no group or other bits, or the file system keeps none.
Result<File> create_journal(Sys& sys, const std::string& journal) {
  return File::open_with(sys, journal, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, "create");
}

// The contents are flushed before the folder, and each step runs only if the one before it
// succeeded. The status returned is that of the first failing step; the outcome of the cleanup is
// dropped.
Status start_journal(Sys& sys, const std::string& journal, File& file,
                     std::span<const std::uint8_t> bytes) {
  Status done = file.write(bytes);
  if (done) done = file.sync();
  if (done) done = sync_folder_of(sys, journal);
  if (!done) {
    // The tape is untouched, so whatever part of the journal reached the
    // disk could only ever be removed; remove it now.
    (void)file.close();
    (void)remove_file(sys, journal);
  }
  return done;
}

// `at` must be exactly the end of the last record, since the reader finds each record by the
// length of the one before. On failure the journal stays in place, with its earlier records still
// readable.
Status append_journal(File& journal, std::int64_t at, std::span<const std::uint8_t> record) {
  if (auto put = journal.write_at(at, record); !put) return put;
  return journal.sync();
}

// Changes only the state byte. The head's check needs no update because head_check counts that
// byte as 0.
Status mark_committed(File& journal) {
  const std::array<std::uint8_t, 1> mark = {1};
  if (auto put = journal.write_at(kStateAt, mark); !put) return put;
  return journal.sync();
}

namespace {

// Why the journal `st` describes is not one zxreel would have made beside
// `tape`, or nullopt when it may be. `no_permissions`: the file system keeps
// no permission bits.
std::optional<FoundJournal> strange_file(const struct stat& st, const JournalOwner& tape,
                                         bool no_permissions) {
  // `st` must come from lstat, otherwise a link would be seen as its target and this test could
  // not match.
  if (S_ISLNK(st.st_mode)) return strange("is a symbolic link");
  if (S_ISDIR(st.st_mode)) return strange("is a folder");
  if (!S_ISREG(st.st_mode)) return strange("is not a regular file");
  if (st.st_uid != ::geteuid() && st.st_uid != tape.owner)
    return strange("belongs to another user");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !no_permissions)
    return strange("may be written by other users");
  return std::nullopt;
}

// The whole file, read to its end: one byte more than `size`, and more while
// it grows.
Result<std::vector<std::uint8_t>> read_whole(File& file, std::int64_t size) {
  // The spare byte shows the end without a second read: for a size of 100 the buffer is 101, and
  // 100 bytes got means the end was reached. If all 101 are filled the file has grown, so the
  // buffer doubles to 202 and reading goes on behind what is there.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)) + 1);
  std::size_t got = 0;
  for (;;) {
    auto n = file.read_some(std::span(bytes).subspan(got));
    if (!n) return n.error();
    got += *n;
    if (got < bytes.size()) break;
    bytes.resize(bytes.size() * 2);
  }
  bytes.resize(got);
  return bytes;
}

// The journal `data` holds when it starts with a whole, right head of ours;
// nullopt when it does not.
std::optional<FoundJournal> decode_ours(std::span<const std::uint8_t> data,
                                        const JournalOwner& tape) {
  const std::size_t got = data.size();
  // The length test comes first, so that the fixed fields up to byte 23 can be read without
  // running past the data.
  const bool signed_ours = got >= kNameAt + kJournalHash &&
                           std::equal(kMagic.begin(), kMagic.end(), data.begin()) &&
                           data[8] == kVersion && data[kStateAt] <= 1;
  if (!signed_ours) return std::nullopt;
  const std::size_t n = data[10];
  // The length is tested again with the real `n` before the check is read from behind the name.
  if (n == 0 || got < kNameAt + n + kJournalHash ||
      head_check(data.first(kNameAt + n)) != hash_at(data.data() + kNameAt + n))
    return std::nullopt;
  const auto start = le64(data, 16);
  const std::string name(reinterpret_cast<const char*>(data.data() + kNameAt), n);
  // A larger value would turn negative as a signed offset.
  if (start > static_cast<std::uint64_t>(INT64_MAX)) return strange("was not written by zxreel");
  if (name != tape.name) return strange("was written for another tape");
  FoundJournal found;
  found.kind = FoundJournal::Kind::Ours;
  found.record.start = static_cast<std::int64_t>(start);
  found.record.tape_name = name;
  found.record.committed = data[kStateAt] == 1;
  // Bad records do not change the verdict: the journal is still ours, and its list of chunks just
  // ends earlier.
  read_records(data.subspan(kNameAt + n + kJournalHash), found.record);
  return found;
}

// Whether `data` is a journal cut short by a crash before it was flushed:
// empty, zeros (a write that came back as zeros), or a head of ours cut
// short.
bool cut_short(std::span<const std::uint8_t> data) {
  const std::size_t got = data.size();
  // Also true for an empty file, as all_of holds over no bytes.
  const bool zeros = std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0; });
  // Compares only as much of the signature as is there, so a file of 3 bytes matches on its first
  // 3.
  const std::size_t lead = std::min(got, kMagic.size());
  const bool our_start =
      std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(lead), kMagic.begin());
  // The longest head takes 24 + 255 + 8 = 287 bytes; a file that long or longer cannot have been
  // cut inside its head.
  const bool head_only = got < kNameAt + 255 + kJournalHash;
  return zeros || (our_start && head_only);
}

}  // namespace

Result<FoundJournal> read_journal(Sys& sys, const std::string& journal, const JournalOwner& tape) {
  struct stat st {};
  if (sys.lstat(journal.c_str(), &st) < 0) {
    const int err = errno;
    if (err == ENOENT) return FoundJournal{};
    return RunError{error_code_for(sys, err, journal), "open " + journal};
  }
  // A file system that keeps no permissions shows the same bits on every file.
  const bool no_permissions = (st.st_mode & 077) != 0 && (st.st_mode & 0777) == (tape.mode & 0777);
  if (auto odd = strange_file(st, tape, no_permissions)) return std::move(*odd);

  // The name may have come to mean something else since lstat, so links are refused again here,
  // and a file gone by now counts as no journal.
  auto file = File::open_with(sys, journal, O_RDONLY | O_NOFOLLOW, 0, "open");
  if (!file) {
    const int err = file.error().sys_errno;
    if (err == ENOENT) return FoundJournal{};
    if (err == ELOOP) return strange("is a symbolic link");
    if (err == EACCES || err == EPERM) return strange("cannot be read");
    return file.error();
  }
  auto opened = file->info();
  if (!opened) return opened.error();
  // The owner and permission tests were made on what lstat saw. They hold for the open file only
  // if device and inode show it is the same one.
  if (opened->device != static_cast<std::uint64_t>(st.st_dev) ||
      opened->inode != static_cast<std::uint64_t>(st.st_ino) || !opened->regular())
    return strange("was changed while zxreel looked at it");

  auto bytes = read_whole(*file, opened->size);
  if (!bytes) return bytes.error();
  // This must come before cut_short, which also accepts a whole short journal: a complete head
  // with a 5-byte name is only 37 bytes.
  if (auto ours = decode_ours(*bytes, tape)) return std::move(*ours);
  // Cut short, and made as zxreel makes its journals, for this user alone.
  if (cut_short(*bytes) && ((st.st_mode & 077) == 0 || no_permissions)) {
    FoundJournal found;
    found.kind = FoundJournal::Kind::Unfinished;
    return found;
  }
  return strange("was not written by zxreel");
}

// Does not look at `record.committed`, so the caller must do that. Undo is returned only after
// every chunk up to `size` has been accepted.
Result<TapeSince> judge_tape(File& tape, std::int64_t size, const Journal& record) {
  if (size < record.start) return TapeSince::Shorter;
  if (size == record.start) return TapeSince::Nothing;
  if (size > record.end()) return TapeSince::Longer;
  // `size` is now above the start and no more than the last end, so `ends` is not empty and the
  // search finds an element. A tape that stops inside a chunk gives Other.
  const auto last = std::lower_bound(record.ends.begin(), record.ends.end(), size);
  if (*last != size) return TapeSince::Other;
  // Chunks past the tape's end are not compared. With ends 1024, 1536 and 1700 and a size of 1536,
  // two are checked.
  const auto chunks = static_cast<std::size_t>(last - record.ends.begin()) + 1;
  std::vector<std::uint8_t> buf(1 << 20);
  std::size_t in_buf = 0, used = 0;
  std::int64_t buf_at = record.start;
  std::int64_t from = record.start;
  for (std::size_t i = 0; i < chunks; ++i) {
    const std::int64_t to = record.ends[i];
    const auto length = static_cast<std::size_t>(to - from);
    // `buf_at + used` equals `from` at the top of each pass. When the next chunk is not wholly in
    // the buffer, reading restarts at that chunk, so its bytes already loaded are read again. From
    // start 700, a full buffer of 1048576 bytes holds 324 bytes and 2047 whole chunks; the last
    // 188 bytes are read anew from 1049088.
    if (used + length > in_buf) {
      buf_at += static_cast<std::int64_t>(used);
      const auto want = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(buf.size()), size - buf_at));
      auto got = tape.read_at(buf_at, std::span<std::uint8_t>(buf.data(), want));
      if (!got) return got.error();
      // `want` covers at least this chunk, so fewer bytes mean the tape is now shorter than
      // `size`.
      if (*got < length) return TapeSince::Other;
      in_buf = *got;
      used = 0;
    }
    const std::span<const std::uint8_t> chunk(buf.data() + used, length);
    used += length;
    from = to;
    const ChunkHash h = hash_of(chunk);
    if (h == record.hashes[i]) continue;
    // The place must match as well as the hash, so a rewritten form is accepted only in the chunk
    // it was recorded for.
    if (std::any_of(record.rewritten.begin(), record.rewritten.end(),
                    [&](const auto& r) { return r.first == i && r.second == h; })) {
      continue;
    }
    // A page a power cut lost reads back as zeros.
    if (std::all_of(chunk.begin(), chunk.end(), [](std::uint8_t b) { return b == 0; })) continue;
    return TapeSince::Other;
  }
  return TapeSince::Undo;
}

}  // namespace files
