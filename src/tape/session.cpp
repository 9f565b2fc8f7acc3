#include "tape/session.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <span>
#include <thread>
#include <utility>

#include "files/journal.h"
#include "tape/beta.h"
#include "tape/disk_image.h"
#include "tape/tape_header.h"

namespace tape {

namespace {

// The most entries gathered before they are written.
constexpr std::size_t kPendingMax = 1 << 20;

Appended failed(files::RunError error) {
  Appended out;
  out.kind = Appended::Kind::Failed;
  out.error = std::move(error);
  return out;
}

Appended of_kind(Appended::Kind kind) {
  Appended out;
  out.kind = kind;
  return out;
}

Appended refused(Appended::Why why) {
  Appended out = of_kind(Appended::Kind::Refused);
  out.why = why;
  return out;
}

// The record with `line` as its autostart line, and its checksum anew.
void with_autostart(TAPEHEADER& record, std::uint16_t line) {
  record.BG.STADR.set(line);
  record.CB = header_checksum(record);
}

// The tape's real path: links, "." and ".." resolved. The file exists.
files::Result<std::string> real_path(files::Sys& sys, const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) {
    const int err = errno;
    return files::run_error(sys, err, "open", path);
  }
  return std::string(real.get());
}

// The SHA-256 of the last min(at, kJournalTail) bytes before `at`.
files::Result<files::Sha256> hash_before(files::File& tape, std::int64_t at) {
  const std::int64_t from = std::max<std::int64_t>(0, at - files::kJournalTail);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(at - from));
  if (!tail.empty()) {
    auto got = tape.read_at(from, tail);
    if (!got) return got.error();
    tail.resize(*got);
  }
  return files::sha256(tail);
}

}  // namespace

// Opening, locking and recovery, with the access to Session they need.
struct Opener {
  static files::Result<Opened> open(files::Sys& sys, const std::string& TAPEFILENAME,
                                    const OpenOptions& options);
  static files::Result<bool> lock(Session& s, const OpenOptions& options);
  // Deals with what lies under the journal's name; fills `opened` when it
  // stands in the way or the tape was rolled back.
  static files::Status recover(Session& s, Opened& opened);
  static files::Result<bool> matches(Session& s, const files::Journal& record);
};

Session::Session(files::Sys& sys, std::string TAPEFILENAME, files::File tape)
    : sys_(&sys),
      TAPEFILENAME_(std::move(TAPEFILENAME)),
      FTAPE_(std::move(tape)),
      layout_(&layout_for(TAPEFILENAME_)) {}

Session::~Session() {
  if (!ended_) (void)rollback();
}

files::Status Session::check_signature(std::int64_t size) {
  // Only as much as the signature: the rest of the tape is never read.
  std::array<std::uint8_t, 16> start{};
  const auto look = static_cast<std::size_t>(
      std::min<std::int64_t>(size, static_cast<std::int64_t>(layout_->signature.size())));
  if (look > 0) {
    auto got = FTAPE_.read_at(0, std::span<std::uint8_t>(start.data(), look));
    if (!got) return got.error();
    foreign_ = !layout_->takes(std::span<const std::uint8_t>(start.data(), *got),
                               static_cast<std::uint64_t>(size));
  }
  return files::Ok{};
}

files::Result<bool> Opener::lock(Session& s, const OpenOptions& options) {
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(std::max(0.0, options.wait_seconds)));
  for (;;) {
    auto locked = s.FTAPE_.try_lock();
    if (!locked || *locked) return locked;
    if (options.wait_seconds == 0) return false;
    if (options.wait_seconds > 0 && Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

files::Result<bool> Opener::matches(Session& s, const files::Journal& record) {
  auto info = s.FTAPE_.info();
  if (!info) return info.error();
  if (info->size <= record.start) return false;
  auto before = hash_before(s.FTAPE_, record.start);
  if (!before) return before.error();
  if (*before != record.before) return false;
  // The session's first bytes, or zeros where a power cut lost them.
  const auto look = static_cast<std::size_t>(std::min<std::int64_t>(
      info->size - record.start, static_cast<std::int64_t>(record.lead_size)));
  std::array<std::uint8_t, files::kJournalLead> lead{};
  auto got = s.FTAPE_.read_at(record.start, std::span<std::uint8_t>(lead.data(), look));
  if (!got) return got.error();
  if (*got != look) return false;
  for (std::size_t i = 0; i < look; ++i) {
    if (lead[i] != record.lead[i] && lead[i] != 0) return false;
  }
  return true;
}

files::Status Opener::recover(Session& s, Opened& opened) {
  auto found = files::read_journal(*s.sys_, s.journal_, s.info_.owner);
  if (!found) return found.error();
  using Kind = files::FoundJournal::Kind;
  switch (found->kind) {
    case Kind::None:
      return files::Ok{};
    case Kind::Strange:
      opened.kind = Opened::Kind::StrangeJournal;
      opened.journal = s.journal_;
      opened.why = found->why;
      return files::Ok{};
    case Kind::Unfinished:
      break;
    case Kind::Ours:
      if (!found->record.committed) {
        auto ours = matches(s, found->record);
        if (!ours) return ours.error();
        if (*ours) {
          if (auto cut = s.FTAPE_.truncate(found->record.start); !cut) return cut;
          // On disk before the journal goes: otherwise a power cut could bring
          // the session's bytes back with nothing left to say what they are.
          if (auto synced = s.FTAPE_.sync(); !synced) return synced;
          opened.recovered = true;
        }
      }
      break;
  }
  if (auto removed = files::remove_file(*s.sys_, s.journal_); !removed) return removed;
  return files::sync_folder_of(*s.sys_, s.journal_);
}

files::Result<Opened> Opener::open(files::Sys& sys, const std::string& TAPEFILENAME,
                                   const OpenOptions& options) {
  Opened opened;
  bool made = false;
  auto tape = files::File::open_with(sys, TAPEFILENAME, O_RDWR, 0666, "open");
  if (!tape && tape.error().code == files::ErrorCode::FileNotFound) {
    tape = files::File::open_with(sys, TAPEFILENAME, O_RDWR | O_CREAT, 0666, "open");
    made = true;
  }
  if (!tape) return tape.error();
  Session s(sys, TAPEFILENAME, std::move(*tape));
  s.ended_ = true;  // nothing to undo until the session is handed out
  s.made_ = made;
  auto info = s.FTAPE_.info();
  if (!info) return info.error();
  s.info_ = *info;
  auto real = real_path(sys, TAPEFILENAME);
  if (!real) return real.error();
  s.real_ = std::move(*real);

  // Images are only read, never written to.
  if (s.info_.size > 0 && tape::has_image_name(s.real_) &&
      tape::read_disk_image(sys, TAPEFILENAME)) {
    opened.kind = Opened::Kind::DiskImage;
    return opened;
  }

  auto locked = lock(s, options);
  if (!locked) return locked.error();
  if (!*locked) {
    opened.kind = Opened::Kind::Busy;
    return opened;
  }

  opened.kind = Opened::Kind::Held;
  if (s.info_.regular()) {
    s.journal_ = files::journal_path(s.real_);
    if (auto recovered = recover(s, opened); !recovered) return recovered.error();
    if (opened.kind != Opened::Kind::Held) return opened;  // a strange journal
  }
  auto end = s.FTAPE_.seek_end();
  if (!end) return end.error();
  s.start_ = s.end_ = s.reach_ = *end;
  if (auto checked = s.check_signature(*end); !checked) return checked.error();
  s.ended_ = false;
  opened.session.emplace(std::move(s));
  return opened;
}

files::Result<Opened> open_tape(files::Sys& sys, const std::string& TAPEFILENAME,
                                const OpenOptions& options) {
  return Opener::open(sys, TAPEFILENAME, options);
}

files::Status Session::begin(std::span<const std::uint8_t> lead) {
  files::Journal record;
  record.start = start_;
  auto before = hash_before(FTAPE_, start_);
  if (!before) return before.error();
  record.before = *before;
  record.lead_size = std::min(lead.size(), files::kJournalLead);
  std::copy_n(lead.begin(), record.lead_size, record.lead.begin());
  auto journal = files::write_journal(*sys_, journal_, record);
  if (!journal) return journal.error();
  journal_file_.emplace(std::move(*journal));
  return files::Ok{};
}

files::Status Session::rewrite_head(const TAPEHEADER& record, std::int64_t HEADSM, bool first) {
  // Where the header block lies and how its checksum is taken is the
  // layout's business.
  const std::size_t head = layout_->encode_head(record, first, entry_);
  return FTAPE_.write_at(HEADSM, std::span<const std::uint8_t>(entry_.data(), head));
}

Appended Session::refusal(const Source& source, SourceCheck::Verdict verdict) {
  using Verdict = SourceCheck::Verdict;
  switch (verdict) {
    case Verdict::Damaged:
      return refused(Appended::Why::Damaged);
    case Verdict::HeaderCutShort:
      return failed({files::ErrorCode::ReadPastEnd, "read " + source.FILENAME});
    case Verdict::NotTrDos:
      return refused(Appended::Why::NotTrDos);
    case Verdict::ShortPayload:
      return refused(Appended::Why::ShortSource);
    case Verdict::Taken:
      break;
  }
  return of_kind(Appended::Kind::Added);
}

// In steps: the source checked, the entry laid out (with the autostart line
// already in it when the answer is known), the journal written before the
// first entry, the entry written or gathered, and for a BASIC program whose
// answer is not known the question asked with the entry on the tape and, if
// it keeps the line, the 24-byte record at HEADSM rewritten in place.
Appended Session::append(const Source& source, AutostartChoice& choice) {
  if (foreign_) return refused(Appended::Why::ForeignTape);
  if (done_ || ended_) return of_kind(Appended::Kind::Changed);
  if (source.origin && source.origin->device == info_.device &&
      source.origin->inode == info_.inode) {
    return refused(Appended::Why::TapeItself);
  }
  SourceCheck check = check_source(source);
  if (check.verdict != SourceCheck::Verdict::Taken) return refusal(source, check.verdict);

  TAPEHEADER& record = check.record;
  const std::optional<std::uint16_t> line = check.autostart;
  const std::optional<bool> known = line ? choice.known() : std::nullopt;
  if (line && known == true) with_autostart(record, *line);

  const std::int64_t HEADSM = end_;
  // An entry that opens the file carries the layout's signature.
  const bool first = HEADSM == 0;
  layout_->encode_entry(
      record,
      std::span<const std::uint8_t>(source.bytes.data() + sizeof(BETAHEADER), record.FL.get()),
      first, entry_);
  if (auto put = put_entry(record, line && !known ? line : std::nullopt, first); !put) {
    done_ = true;
    return failed(put.error());
  }

  Appended out = of_kind(Appended::Kind::Added);
  out.dropped_autostart = line && known == false;
  if (line && !known) {
    if (!choice.keep(*line)) {
      out.dropped_autostart = true;
    } else if (auto kept = keep_autostart(record, *line, HEADSM, first); !kept) {
      done_ = true;
      return failed(kept.error());
    } else if (!*kept) {
      done_ = true;
      return of_kind(Appended::Kind::Changed);
    }
  }
  out.record = record;
  out.HEADSM = HEADSM;
  return out;
}

files::Status Session::put_entry(const TAPEHEADER& record, std::optional<std::uint16_t> line,
                                 bool first) {
  if (!journal_.empty() && !journal_file_) {
    if (auto started = begin(lead_of(record, line, first)); !started) return started;
  }
  if (pending_.size() + entry_.size() > kPendingMax) {
    if (auto put = write_pending(); !put) return put;
  }
  pending_.insert(pending_.end(), entry_.begin(), entry_.end());
  end_ += static_cast<std::int64_t>(entry_.size());
  // An entry whose head may yet be rewritten is on the tape before the
  // question, as it always was.
  if (line) return write_pending();
  return files::Ok{};
}

files::Result<bool> Session::keep_autostart(TAPEHEADER& record, std::uint16_t line,
                                            std::int64_t HEADSM, bool first) {
  auto info = FTAPE_.info();
  if (!info) return info.error();
  if (info->size < end_) return false;  // something outside changed the tape
  with_autostart(record, line);
  if (auto put = rewrite_head(record, HEADSM, first); !put) return put.error();
  return true;
}

files::Status Session::write_pending() {
  if (pending_.empty()) return files::Ok{};
  const std::int64_t at = end_ - static_cast<std::int64_t>(pending_.size());
  written_ = true;
  files::Status put = FTAPE_.write_at(at, pending_);
  if (!put) {
    // A write moves the offset by what reached the file and no further, so
    // the offset now is the end of what this session wrote.
    auto reached = FTAPE_.position();
    reach_ = std::max(reach_, reached ? *reached : end_);
    done_ = true;
    return put;
  }
  reach_ = std::max(reach_, end_);
  pending_.clear();
  return files::Ok{};
}

std::vector<std::uint8_t> Session::lead_of(const TAPEHEADER& record,
                                           std::optional<std::uint16_t> line, bool first) const {
  if (!line) return entry_;
  // The autostart rewrite may change the head: the journal knows the bytes
  // before the first one it can touch.
  TAPEHEADER with_line = record;
  with_autostart(with_line, *line);
  std::vector<std::uint8_t> other(entry_.size());
  const std::size_t head = layout_->encode_head(with_line, first, other);
  const auto differ =
      std::mismatch(entry_.begin(), entry_.begin() + static_cast<long>(head), other.begin());
  return std::vector<std::uint8_t>(entry_.begin(), differ.first);
}

files::Status Session::clear() {
  if (auto cut = FTAPE_.truncate(0); !cut) return cut;
  if (auto synced = FTAPE_.sync(); !synced) return synced;
  start_ = end_ = reach_ = 0;
  foreign_ = false;  // an empty file is a tape of every layout
  return files::Ok{};
}

files::Status Session::drop_journal() {
  if (!journal_file_) return files::Ok{};
  files::Status gone = files::remove_file(*sys_, journal_);
  if (gone) gone = files::sync_folder_of(*sys_, journal_);
  // Where the journal cannot go (or its going is not known to be on disk),
  // the mark says the session is over.
  if (!gone && !files::mark_committed(*journal_file_)) return gone;
  (void)journal_file_->close();
  journal_file_.reset();
  return files::Ok{};
}

files::Status Session::close_all() {
  ended_ = true;
  if (journal_file_) (void)journal_file_->close();
  journal_file_.reset();
  return FTAPE_.close();
}

files::Status Session::commit() {
  if (ended_) return files::Ok{};
  files::Status on_disk = write_pending();
  if (on_disk) on_disk = FTAPE_.sync();
  // A tape made new is entered in the folder it really lives in; where a
  // journal was written beside it, that flush of the folder came after the
  // tape was made, and did it.
  if (on_disk && made_ && !journal_file_) on_disk = files::sync_folder_of(*sys_, real_);
  if (on_disk) on_disk = drop_journal();
  if (!on_disk) {
    (void)rollback();
    return on_disk;
  }
  return close_all();
}

files::Status Session::rollback() {
  if (ended_) return files::Ok{};
  pending_.clear();
  if (written_ && info_.regular()) {
    auto info = FTAPE_.info();
    if (!info) return info.error();
    // Only what this session wrote: a tape cut below where it began, or
    // grown past all it wrote, was changed from outside and is left as it is.
    if (info->size > start_ && info->size <= reach_) {
      if (auto cut = FTAPE_.truncate(start_); !cut) return cut;
    }
    if (auto synced = FTAPE_.sync(); !synced) return synced;
  }
  if (journal_file_) {
    if (auto removed = files::remove_file(*sys_, journal_); !removed) return removed;
    // A journal that comes back after a power cut finds the tape as it was
    // and undoes nothing, so its going need not be flushed.
  }
  return close_all();
}

files::Status Session::discard() {
  if (ended_) return files::Ok{};
  if (auto undone = rollback(); !undone) return undone;
  if (made_ && start_ == 0) return files::remove_file(*sys_, real_);
  return files::Ok{};
}

std::string journal_needed(const files::RunError& error) {
  const bool journal = error.place.starts_with("create ") && error.place.ends_with("-journal");
  if (!journal || (error.code != files::ErrorCode::AccessDenied &&
                   error.code != files::ErrorCode::WriteProtected)) {
    return {};
  }
  const std::string path = error.place.substr(7);
  return "zxreel needs to write its journal " + path + " in " + files::folder_of(path) +
         ", beside the tape";
}

files::Result<Cleared> clear_tape(files::Sys& sys, const std::string& TAPEFILENAME,
                                  const OpenOptions& options) {
  auto opened = open_tape(sys, TAPEFILENAME, options);
  if (!opened) return opened.error();
  Cleared out{opened->kind, opened->recovered, opened->journal, opened->why};
  if (opened->kind != Opened::Kind::Held) return out;
  if (auto cleared = opened->session->clear(); !cleared) return cleared.error();
  if (auto committed = opened->session->commit(); !committed) return committed.error();
  return out;
}

}  // namespace tape
