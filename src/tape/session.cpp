#include "tape/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <span>
#include <thread>
#include <utility>
#include <variant>

#include "files/journal.h"

namespace tape {

namespace {

// The most bytes of entries gathered before they are written.
constexpr std::size_t kPendingBytesMax = 1 << 20;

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
  std::unique_ptr<char, decltype(&std::free)> real(sys.realpath(path.c_str()), &std::free);
  if (!real) {
    const int err = errno;
    return files::run_error(sys, err, "open", path);
  }
  return std::string(real.get());
}

// The last part of a path.
std::string base_name(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when the journal of a tape at `real` would have a name longer than a
// file system takes.
bool journal_name_too_long(const std::string& real) {
  const std::string journal = files::journal_path(real);
  return base_name(journal).size() > NAME_MAX || journal.size() >= PATH_MAX;
}

// How often a tape whose name moved to another file meanwhile is opened again.
constexpr int kReopens = 100;

}  // namespace

Session::Session(files::Sys& sys, std::string TAPEFILENAME, files::File tape)
    : sys_(&sys),
      TAPEFILENAME_(std::move(TAPEFILENAME)),
      FTAPE_(std::move(tape)),
      layout_(&layout_for(TAPEFILENAME_)) {}

Session::Session(Session&& other) noexcept
    : sys_(other.sys_),
      TAPEFILENAME_(std::move(other.TAPEFILENAME_)),
      real_(std::move(other.real_)),
      journal_(std::move(other.journal_)),
      FTAPE_(std::move(other.FTAPE_)),
      journal_file_(std::move(other.journal_file_)),
      journal_size_(other.journal_size_),
      journal_refused_(std::move(other.journal_refused_)),
      layout_(other.layout_),
      info_(other.info_),
      tape_(other.tape_),
      made_stays_(other.made_stays_),
      state_(std::exchange(other.state_, State::Over)),
      start_(other.start_),
      end_(other.end_),
      reach_(other.reach_),
      entry_(std::move(other.entry_)),
      pending_(std::move(other.pending_)),
      rewrite_(std::move(other.rewrite_)),
      rewrite_at_(other.rewrite_at_) {}

Session::~Session() {
  if (state_ != State::Over) (void)rollback();
}

files::Status Session::check_signature(std::int64_t size) {
  // Only as much as the signature: the rest of the tape is never read.
  std::array<std::uint8_t, 16> start{};
  const auto look = static_cast<std::size_t>(
      std::min<std::int64_t>(size, static_cast<std::int64_t>(layout_->signature.size())));
  if (look > 0) {
    auto got = FTAPE_.read_at(0, std::span<std::uint8_t>(start.data(), look));
    if (!got) return got.error();
    tape_.foreign = !layout_->takes(std::span<const std::uint8_t>(start.data(), *got),
                                    static_cast<std::uint64_t>(size));
  }
  return files::Ok{};
}

files::Result<bool> Session::lock(const OpenOptions& options, Clock::time_point deadline) {
  for (;;) {
    auto locked = FTAPE_.try_lock();
    if (!locked || *locked) return locked;
    if (options.wait_seconds == 0) return false;
    if (options.wait_seconds > 0 && Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool Session::still_named(const std::string& name) {
  struct stat st {};
  if (sys_->stat(name.c_str(), &st) != 0) return false;
  auto now = FTAPE_.info();
  return now && now->links > 0 && static_cast<std::uint64_t>(st.st_dev) == now->device &&
         static_cast<std::uint64_t>(st.st_ino) == now->inode;
}

files::Status Session::recover(Opened& opened) {
  Session& s = *this;
  const files::JournalOwner owner{s.info_.owner, s.info_.mode, base_name(s.real_)};
  auto found = files::read_journal(*s.sys_, s.journal_, owner);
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
      if (found->record.committed) break;
      auto info = s.FTAPE_.info();
      if (!info) return info.error();
      auto since = files::judge_tape(s.FTAPE_, info->size, found->record);
      if (!since) return since.error();
      if (*since == files::TapeSince::Undo) {
        if (auto cut = s.FTAPE_.truncate(found->record.start); !cut) return cut;
        // On disk before the journal goes: otherwise a power cut could bring
        // the session's bytes back with nothing left to say what they are.
        if (auto synced = s.FTAPE_.sync(); !synced) return synced;
        opened.recovered = true;
      } else if (*since != files::TapeSince::Nothing) {
        // Changed since: nothing is cut, and the journal is kept where it
        // says so, out of the way of the sessions to come.
        const std::string aside = files::set_aside_path(s.journal_);
        if (s.sys_->rename(s.journal_.c_str(), aside.c_str()) != 0) {
          const int err = errno;
          return files::RunError{files::error_code_for(*s.sys_, err, aside), "rename " + aside};
        }
        opened.kept = Kept{*since, aside};
        return files::sync_folder_of(*s.sys_, s.journal_);
      }
      break;
  }
  if (auto removed = files::remove_file(*s.sys_, s.journal_); !removed) return removed;
  return files::sync_folder_of(*s.sys_, s.journal_);
}

files::Status Session::unmake() {
  if (!tape_.made || start_ != 0 || !still_named(real_)) return files::Ok{};
  return files::remove_file(*sys_, real_);
}

files::Result<std::optional<Opened>> Session::before_making(files::Sys& sys,
                                                            const std::string& TAPEFILENAME) {
  std::unique_ptr<char, decltype(&std::free)> folder(
      sys.realpath(files::folder_of(TAPEFILENAME).c_str()), &std::free);
  if (!folder) return std::optional<Opened>{};  // the create says why
  const std::string real = (std::string(folder.get()) == "/" ? "" : std::string(folder.get())) +
                           "/" + base_name(TAPEFILENAME);
  Opened opened;
  opened.journal = files::journal_path(real);
  if (journal_name_too_long(real)) {
    opened.kind = Opened::Kind::NameTooLong;
    return std::optional<Opened>(std::move(opened));
  }
  const files::JournalOwner owner{static_cast<std::uint32_t>(::geteuid()), 0, base_name(real)};
  auto found = files::read_journal(sys, opened.journal, owner);
  if (!found) return found.error();
  if (found->kind != files::FoundJournal::Kind::Strange) return std::optional<Opened>{};
  opened.kind = Opened::Kind::StrangeJournal;
  opened.why = found->why;
  return std::optional<Opened>(std::move(opened));
}

files::Result<std::variant<Session, Opened>> Session::open_file(files::Sys& sys,
                                                                const std::string& TAPEFILENAME) {
  // A FIFO is opened for writing only: with no program reading it the open
  // says so, and none is kept waiting for a writer that goes again.
  struct stat st {};
  const bool fifo = sys.stat(TAPEFILENAME.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  auto tape = files::File::open_with(sys, TAPEFILENAME, fifo ? O_WRONLY : O_RDWR, 0666, "open");
  bool made = false;
  if (!tape && tape.error().code == files::ErrorCode::FileNotFound) {
    auto refused = before_making(sys, TAPEFILENAME);
    if (!refused) return refused.error();
    if (*refused) return std::variant<Session, Opened>(std::move(**refused));
    tape = files::File::open_with(sys, TAPEFILENAME, O_RDWR | O_CREAT, 0666, "open");
    made = true;
  }
  if (!tape) return tape.error();
  auto info = tape->info();
  if (!info) return info.error();
  Session s(sys, TAPEFILENAME, std::move(*tape));
  // Over (as it starts) until it is handed out: nothing to undo before.
  s.tape_.made = made;
  s.info_ = *info;
  s.tape_.stream = !s.info_.regular();
  if (s.tape_.stream) {
    if (auto blocking = s.FTAPE_.set_blocking(); !blocking) return blocking.error();
  }
  auto real = real_path(sys, TAPEFILENAME);
  if (!real) return real.error();
  s.real_ = std::move(*real);
  return std::variant<Session, Opened>(std::move(s));
}

files::Status Session::take_journal(Opened& opened) {
  journal_ = files::journal_path(real_);
  if (journal_name_too_long(real_)) {
    opened.kind = Opened::Kind::NameTooLong;
    opened.journal = journal_;
    (void)unmake();
    return files::Ok{};
  }
  if (auto recovered = recover(opened); !recovered) return recovered;
  if (opened.kind != Opened::Kind::Held) {  // a strange journal
    (void)unmake();
    return files::Ok{};
  }
  auto end = FTAPE_.seek_end();
  if (!end) return end.error();
  start_ = end_ = reach_ = *end;
  return check_signature(*end);
}

files::Result<std::optional<Opened>> Session::open_once(files::Sys& sys,
                                                        const std::string& TAPEFILENAME,
                                                        const OpenOptions& options,
                                                        Clock::time_point deadline) {
  using Found = std::optional<Opened>;
  auto file = open_file(sys, TAPEFILENAME);
  if (!file) return file.error();
  if (Opened* refused = std::get_if<Opened>(&*file)) return Found(std::move(*refused));
  Session& s = std::get<Session>(*file);
  Opened opened;
  // Images are only read, never written to.
  if (s.info_.size > 0 && options.never_written &&
      options.never_written(sys, TAPEFILENAME, s.real_)) {
    opened.kind = Opened::Kind::DiskImage;
    return Found(std::move(opened));
  }

  auto locked = s.lock(options, deadline);
  if (!locked) return locked.error();
  if (!*locked) {
    opened.kind = Opened::Kind::Busy;
    return Found(std::move(opened));
  }
  // A tape removed or replaced while this open waited is not the tape any
  // more: its name is opened again.
  if (!s.still_named(TAPEFILENAME)) return Found{};
  auto now = s.FTAPE_.info();
  if (!now) return now.error();
  s.info_ = *now;

  opened.kind = Opened::Kind::Held;
  if (!s.tape_.stream) {
    if (auto taken = s.take_journal(opened); !taken) return taken.error();
    if (opened.kind != Opened::Kind::Held) return Found(std::move(opened));
  }
  s.state_ = State::Taking;
  opened.session.emplace(std::move(s));
  return Found(std::move(opened));
}

files::Result<Opened> Session::hold(files::Sys& sys, const std::string& TAPEFILENAME,
                                    const OpenOptions& options) {
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(std::max(0.0, options.wait_seconds)));
  for (int tries = 0;; ++tries) {
    auto once = open_once(sys, TAPEFILENAME, options, deadline);
    if (!once) return once.error();
    if (*once) return std::move(**once);
    if (tries == kReopens) {
      Opened busy;
      busy.kind = Opened::Kind::Busy;
      return busy;
    }
  }
}

files::Result<Opened> open_tape(files::Sys& sys, const std::string& TAPEFILENAME,
                                const OpenOptions& options) {
  return Session::hold(sys, TAPEFILENAME, options);
}

files::Status Session::note_piece(std::int64_t at) {
  std::vector<std::uint8_t> record;
  if (!journal_file_) {
    files::Journal head;
    head.start = start_;
    head.tape_name = base_name(real_);
    record = files::encode_journal_head(head);
  }
  std::optional<files::HeadRewrite> rewrite;
  if (rewrite_at_ >= at) rewrite = files::HeadRewrite{rewrite_at_, rewrite_};
  files::encode_piece(at, pending_, rewrite, record);
  if (journal_file_) {
    if (auto put = files::append_journal(*journal_file_, journal_size_, record); !put) return put;
  } else {
    auto journal = files::create_journal(*sys_, journal_);
    if (!journal) {
      // A folder the user may not write, or a read-only one: the front ends
      // say where the journal must go.
      const files::ErrorCode code = journal.error().code;
      if (code == files::ErrorCode::AccessDenied || code == files::ErrorCode::WriteProtected)
        journal_refused_ = journal_;
      return journal.error();
    }
    if (auto started = files::start_journal(*sys_, journal_, *journal, record); !started)
      return started;
    journal_file_.emplace(std::move(*journal));
  }
  journal_size_ += static_cast<std::int64_t>(record.size());
  return files::Ok{};
}

files::Status Session::rewrite_head(const TAPEHEADER& record, std::int64_t HEADSM, bool first) {
  // Where the header block lies and how its checksum is taken is the
  // layout's business. A head still gathered is rewritten where it waits.
  const std::int64_t gathered = end_ - static_cast<std::int64_t>(pending_.size());
  if (HEADSM >= gathered) {
    (void)layout_->encode_head(
        record, first,
        std::span<std::uint8_t>(pending_).subspan(static_cast<std::size_t>(HEADSM - gathered)));
    return files::Ok{};
  }
  if (entry_.size() < layout_->head_size(first)) entry_.resize(layout_->head_size(first));
  const std::size_t head = layout_->encode_head(record, first, entry_);
  return FTAPE_.write_at(HEADSM, std::span<const std::uint8_t>(entry_.data(), head));
}

// In steps: the source checked, the entry laid out (with the autostart line
// already in it when the answer is known), the journal written before the
// first entry, the entry written or gathered, and for a BASIC program whose
// answer is not known the question asked with the entry on the tape and, if
// it keeps the line, the 24-byte record at HEADSM rewritten in place.
Appended Session::append(const Entry& entry, AutostartChoice& choice) {
  if (tape_.foreign) return refused(Appended::Why::ForeignTape);
  if (!taking()) return of_kind(Appended::Kind::Changed);
  if (entry.origin && entry.origin->device == info_.device && entry.origin->inode == info_.inode) {
    return refused(Appended::Why::TapeItself);
  }
  if (entry.failure) return failed(*entry.failure);
  if (entry.refused) return refused(*entry.refused);

  TAPEHEADER record = entry.record;
  const std::optional<std::uint16_t> line = entry.autostart;
  const std::optional<bool> known = line ? choice.known() : std::nullopt;
  if (line && known == true) with_autostart(record, *line);

  const std::int64_t HEADSM = end_;
  // An entry that opens the file carries the layout's signature.
  const bool first = HEADSM == 0;
  layout_->encode_entry(record, entry.data, first, entry_);
  if (auto put = put_entry(record, line && !known ? line : std::nullopt, first); !put) {
    state_ = State::Stopped;
    return failed(put.error());
  }

  Appended out = of_kind(Appended::Kind::Added);
  out.dropped_autostart = line && known == false;
  if (line && !known) {
    if (!choice.keep(*line)) {
      out.dropped_autostart = true;
    } else if (auto kept = keep_autostart(record, *line, HEADSM, first); !kept) {
      state_ = State::Stopped;
      return failed(kept.error());
    } else if (!*kept) {
      state_ = State::Stopped;
      return of_kind(Appended::Kind::Changed);
    }
  }
  out.record = record;
  out.HEADSM = HEADSM;
  return out;
}

files::Status Session::put_entry(const TAPEHEADER& record, std::optional<std::uint16_t> line,
                                 bool first) {
  if (pending_.size() + entry_.size() > kPendingBytesMax) {
    if (auto put = write_pending(); !put) return put;
  }
  const auto size = static_cast<std::int64_t>(entry_.size());
  // The first entry gathered is taken as it is, not copied.
  if (pending_.empty()) {
    pending_.swap(entry_);
  } else {
    pending_.insert(pending_.end(), entry_.begin(), entry_.end());
  }
  end_ += size;
  // An entry whose head may yet be rewritten is on the tape before the
  // question, and the journal knows the head the rewrite may give it. A
  // stream cannot be rewritten: the entry waits for the answer.
  if (!line || tape_.stream) return files::Ok{};
  TAPEHEADER with_line = record;
  with_autostart(with_line, *line);
  rewrite_.resize(layout_->head_size(first));
  (void)layout_->encode_head(with_line, first, rewrite_);
  rewrite_at_ = end_ - size;
  files::Status put = write_pending();
  rewrite_at_ = -1;
  return put;
}

files::Result<bool> Session::keep_autostart(TAPEHEADER& record, std::uint16_t line,
                                            std::int64_t HEADSM, bool first) {
  if (HEADSM < end_ - static_cast<std::int64_t>(pending_.size())) {
    auto info = FTAPE_.info();
    if (!info) return info.error();
    if (info->size < end_) return false;  // something outside changed the tape
  }
  with_autostart(record, line);
  if (auto put = rewrite_head(record, HEADSM, first); !put) return put.error();
  return true;
}

files::Status Session::write_pending() {
  if (pending_.empty()) return files::Ok{};
  const std::int64_t at = end_ - static_cast<std::int64_t>(pending_.size());
  if (!journal_.empty()) {
    if (auto noted = note_piece(at); !noted) {
      state_ = State::Stopped;
      return noted;
    }
  }
  if (state_ == State::Taking) state_ = State::Written;
  files::Status put = tape_.stream ? FTAPE_.write(pending_) : FTAPE_.write_at(at, pending_);
  if (!put) {
    // A write moves the offset by what reached the file and no further, so
    // the offset now is the end of what this session wrote.
    auto reached = FTAPE_.position();
    reach_ = std::max(reach_, reached ? *reached : end_);
    state_ = State::Stopped;
    return put;
  }
  reach_ = std::max(reach_, end_);
  pending_.clear();
  return files::Ok{};
}

files::Status Session::clear() {
  if (tape_.stream) return files::Ok{};  // a stream holds nothing to empty
  if (auto cut = FTAPE_.truncate(0); !cut) return cut;
  if (auto synced = FTAPE_.sync(); !synced) return synced;
  start_ = end_ = reach_ = 0;
  tape_.foreign = false;  // an empty file is a tape of every layout
  return files::Ok{};
}

files::Status Session::drop_journal() {
  if (!journal_file_) return files::Ok{};
  if (files::Status gone = files::remove_file(*sys_, journal_); !gone) {
    // Where the journal cannot go, the mark says the session is over.
    if (auto marked = files::mark_committed(*journal_file_); !marked) return gone;
    (void)journal_file_->close();
    journal_file_.reset();
    return files::Ok{};
  }
  // Closed before its going is flushed, so that the flush takes the freeing
  // of the file along with it (and the next session's first flush does not).
  // Where the going is not known to be on disk, the session rolls back.
  (void)journal_file_->close();
  journal_file_.reset();
  return files::sync_folder_of(*sys_, journal_);
}

files::Status Session::close_all() {
  state_ = State::Over;
  if (journal_file_) (void)journal_file_->close();
  journal_file_.reset();
  return FTAPE_.close();
}

files::Status Session::commit() {
  if (state_ == State::Over) return files::Ok{};
  files::Status on_disk = write_pending();
  if (on_disk) on_disk = FTAPE_.sync();
  // A tape made new is entered in the folder it really lives in; where a
  // journal was written beside it, that flush of the folder came after the
  // tape was made, and did it.
  if (on_disk && tape_.made && !journal_file_) on_disk = files::sync_folder_of(*sys_, real_);
  if (on_disk) on_disk = drop_journal();
  if (!on_disk) {
    (void)rollback();
    return on_disk;
  }
  return close_all();
}

files::Status Session::undo() {
  pending_.clear();
  if (state_ != State::Taking && !tape_.stream) {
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
  return files::Ok{};
}

files::Status Session::rollback() {
  if (state_ == State::Over) return files::Ok{};
  if (auto undone = undo(); !undone) return undone;
  // A tape this session made goes again, while the lock is held, so that no
  // program waiting for it can take the lock on a file that has no name any
  // more.
  if (auto removed = made_stays_ ? files::Status(files::Ok{}) : unmake(); !removed) {
    (void)close_all();
    return removed;
  }
  return close_all();
}

files::Result<Cleared> clear_tape(files::Sys& sys, const std::string& TAPEFILENAME,
                                  const OpenOptions& options) {
  auto opened = open_tape(sys, TAPEFILENAME, options);
  if (!opened) return opened.error();
  Cleared out{opened->kind, opened->recovered, opened->journal, opened->why, opened->kept};
  if (opened->kind != Opened::Kind::Held) return out;
  if (auto cleared = opened->session->clear(); !cleared) return cleared.error();
  if (auto committed = opened->session->commit(); !committed) return committed.error();
  return out;
}

files::Result<AddUnderWay> add_under_way(files::Sys& sys, files::File& tape,
                                         const std::string& TAPEFILENAME) {
  AddUnderWay out;
  auto info = tape.info();
  if (!info) return info.error();
  if (!info->regular()) return out;
  auto real = real_path(sys, TAPEFILENAME);
  if (!real) return real.error();
  const files::JournalOwner owner{info->owner, info->mode, base_name(*real)};
  auto found = files::read_journal(sys, files::journal_path(*real), owner);
  if (!found) return found.error();
  if (found->kind != files::FoundJournal::Kind::Ours || found->record.committed) return out;
  out.start = found->record.start;
  out.bytes = std::max<std::int64_t>(0, info->size - out.start);
  auto free = tape.try_lock();
  if (!free) return free.error();
  if (!*free) {
    out.kind = AddUnderWay::Kind::InProgress;
    return out;
  }
  auto since = files::judge_tape(tape, info->size, found->record);
  (void)tape.unlock();
  if (!since) return since.error();
  if (*since == files::TapeSince::Undo) {
    out.kind = AddUnderWay::Kind::Unfinished;
  } else if (*since != files::TapeSince::Nothing) {
    out.kind = AddUnderWay::Kind::Changed;
  }
  return out;
}

}  // namespace tape
