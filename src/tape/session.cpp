#include "tape/session.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "files/journal.h"
#include "tape/beta.h"
#include "tape/layout.h"
#include "tape/tape_header.h"

namespace tape {

static_assert(kOkLine.size() == 52 &&
              kOkLine.substr(4).find_first_not_of(' ') == std::string_view::npos);
static_assert(kOkAfterYesLine.size() == 42 &&
              kOkAfterYesLine.substr(4).find_first_not_of(' ') == std::string_view::npos);
static_assert(kNotTrDosSuffix.size() == 27 + 28);
static_assert(kShortSourceSuffix.size() == 32 + 28);
static_assert(kBusySuffix.size() == 29 + 28);
static_assert(kRecoveredSuffix.size() == 40 + 28);
static_assert(kChangedSuffix.size() == 31 + 28);

// The end of the line for a tape that is not of its name's layout, behind
// " is not a " and the layout's name.
constexpr std::string_view kForeignTail = " tape image                            ";
static_assert(kForeignTail.size() == 11 + 28);

namespace {

Appended failed(files::RunError error) {
  Appended out;
  out.kind = Appended::Kind::Failed;
  out.error = std::move(error);
  return out;
}

Appended with_line(Appended::Kind kind, std::string line) {
  Appended out;
  out.kind = kind;
  out.line = std::move(line);
  return out;
}

// The autostart line a BASIC source carries behind its FL payload bytes: two
// bytes that are skipped, then the line as a word. nullopt when the source
// ends before those 4 bytes or the line is 0 (no autostart).
std::optional<std::uint16_t> autostart_line(const Source& source, std::size_t FL) {
  const std::size_t at = sizeof(BETAHEADER) + FL;
  if (source.bytes.size() < at + 4) return std::nullopt;
  Word16 STADR;
  STADR.b = {source.bytes[at + 2], source.bytes[at + 3]};
  if (STADR.get() == 0) return std::nullopt;
  return STADR.get();
}

}  // namespace

Session::Session(files::Sys& sys, std::string TAPEFILENAME, files::File tape)
    : sys_(&sys),
      TAPEFILENAME_(std::move(TAPEFILENAME)),
      journal_(files::journal_path(TAPEFILENAME_)),
      FTAPE_(std::move(tape)),
      layout_(&layout_for(TAPEFILENAME_)) {}

std::string Session::foreign_line() const {
  return TAPEFILENAME_ + " is not a " + std::string(layout_->name) + std::string(kForeignTail);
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
    // Back to the end, where the entries go.
    if (auto back = FTAPE_.seek(size); !back) return back;
  }
  return files::Ok{};
}

files::Result<Session> Session::open(files::Sys& sys, const std::string& TAPEFILENAME) {
  auto tape = files::File::open_update(sys, TAPEFILENAME);
  if (!tape) return tape.error();
  Session s(sys, TAPEFILENAME, std::move(*tape));
  auto locked = s.FTAPE_.try_lock();
  if (!locked) return locked.error();
  if (!*locked) {
    s.busy_ = true;
    return s;
  }
  if (auto recovered = s.recover(); !recovered) return recovered.error();
  auto end = s.FTAPE_.seek_end();
  if (!end) return end.error();
  s.start_ = s.end_ = s.written_ = *end;
  if (auto checked = s.check_signature(*end); !checked) return checked.error();
  return s;
}

files::Status Session::recover() {
  auto journal = files::read_journal(*sys_, journal_);
  if (!journal) return journal.error();
  if (!*journal) return files::Ok{};
  const files::Journal& record = **journal;

  if (record.start >= 0) {
    auto info = FTAPE_.info();
    if (!info) return info.error();
    // A journal of another file (the tape was replaced since) or one the tape
    // has since shrunk below says nothing about what the tape holds now.
    if (info->device == record.device && info->inode == record.inode && info->size > record.start) {
      // Whole entries from the journal's start on, read a window at a time;
      // a window holds the largest entry twice, so a whole entry at its
      // start is always seen whole.
      std::int64_t at = record.start;
      entry_.resize(2 * layout_->entry_size(65535, true));
      while (at < info->size) {
        auto got = FTAPE_.read_at(at, entry_);
        if (!got) return got.error();
        const std::size_t whole =
            whole_entries(*layout_, std::span<const std::uint8_t>(entry_.data(), *got),
                          static_cast<std::uint64_t>(at));
        if (whole == 0) break;
        at += static_cast<std::int64_t>(whole);
      }
      if (at < info->size) {
        if (auto cut = FTAPE_.truncate(at); !cut) return cut;
        // On disk before the journal goes: otherwise a power loss could bring
        // the fragment back with nothing left to say it is one.
        if (auto synced = FTAPE_.sync(); !synced) return synced;
        recovery_line_ = TAPEFILENAME_ + std::string(kRecoveredSuffix);
      }
    }
  }
  return files::remove_file(*sys_, journal_);
}

files::Status Session::start_journal() {
  auto info = FTAPE_.info();
  if (!info) return info.error();
  auto written = files::write_journal(*sys_, journal_, {info->device, info->inode, start_});
  if (!written) {
    // The tape is untouched, so whatever part of the journal reached the disk
    // could only ever be removed; remove it now.
    (void)files::remove_file(*sys_, journal_);
    return written;
  }
  journal_on_disk_ = true;
  return files::Ok{};
}

void Session::cut_back(std::int64_t to) {
  auto info = FTAPE_.info();
  if (!info) {
    keep_journal_ = true;
    return;
  }
  // Shorter than where we started, or longer than all we wrote: something
  // outside has changed the tape, and what is there now is not ours to cut.
  if (info->size < to || info->size > written_) return;
  if (!FTAPE_.truncate(to) || !FTAPE_.seek(to)) {
    keep_journal_ = true;
    return;
  }
  end_ = to;
}

// For a BASIC entry the autostart step follows the write: `choice` is asked
// and, if it keeps the line, the 24-byte record at HEADSM is rewritten in place
// with STADR = the line and a new CB, once the tape is known to still reach
// the end of the entry.
Appended Session::append(const Source& source, AutostartChoice& choice) {
  if (busy_) return with_line(Appended::Kind::Refused, busy_line());
  if (foreign_) return with_line(Appended::Kind::Refused, foreign_line());
  if (done_) return with_line(Appended::Kind::Changed, TAPEFILENAME_ + std::string(kChangedSuffix));
  if (!source.damage.empty()) {
    return with_line(Appended::Kind::Refused,
                     source.FILENAME + " " + source.damage + std::string(kRowPadding, ' '));
  }
  if (source.bytes.size() < sizeof(BETAHEADER)) {
    return failed({files::ErrorCode::ReadPastEnd, "read " + source.FILENAME});
  }

  tape::BETAHEADER BETAHEADER{};
  if (!CHECKBETA(std::span<const std::uint8_t, sizeof(tape::BETAHEADER)>(source.bytes.data(),
                                                                         sizeof(tape::BETAHEADER)),
                 BETAHEADER)) {
    return with_line(Appended::Kind::Refused, source.FILENAME + std::string(kNotTrDosSuffix));
  }
  TAPEHEADER record = MAKETAPEHEADER(BETAHEADER);
  const std::size_t FL = record.FL.get();
  if (source.bytes.size() < sizeof(tape::BETAHEADER) + FL) {
    return with_line(Appended::Kind::Refused, source.FILENAME + std::string(kShortSourceSuffix));
  }

  if (!journal_on_disk_) {
    if (auto started = start_journal(); !started) {
      done_ = true;
      return failed(started.error());
    }
  }

  const std::int64_t HEADSM = end_;
  // An entry that opens the file carries the layout's signature.
  const bool first = HEADSM == 0;
  layout_->encode_entry(
      record, std::span<const std::uint8_t>(source.bytes.data() + sizeof(tape::BETAHEADER), FL),
      first, entry_);
  const std::int64_t entry_end = HEADSM + static_cast<std::int64_t>(entry_.size());
  auto fail_here = [&](files::RunError error) {
    // A write moves the offset by what reached the file and no further, so
    // the offset now is the end of what this add wrote (or, for the record
    // rewrite, lies inside it).
    auto at = FTAPE_.position();
    written_ = std::max(written_, at ? *at : entry_end);
    cut_back(HEADSM);
    done_ = true;
    return failed(std::move(error));
  };
  if (auto put = FTAPE_.write(entry_); !put) return fail_here(put.error());
  end_ = written_ = entry_end;

  Appended out = with_line(Appended::Kind::Added, std::string(kOkLine));
  if (is_basic(BETAHEADER)) {
    if (const auto line = autostart_line(source, FL)) {
      if (!choice.keep(*line)) {
        out.line = kOkAfterYesLine;
      } else {
        auto info = FTAPE_.info();
        if (!info) return fail_here(info.error());
        if (info->size < entry_end) {
          done_ = true;
          return with_line(Appended::Kind::Changed, TAPEFILENAME_ + std::string(kChangedSuffix));
        }
        record.STADR.set(*line);
        record.CB = header_checksum(record);
        // The entry's head again, now with the line: where the header block
        // lies and how its checksum is taken is the layout's business.
        const std::size_t head = layout_->encode_head(record, first, entry_);
        if (auto moved = FTAPE_.seek(HEADSM); !moved) return fail_here(moved.error());
        if (auto put = FTAPE_.write(std::span<const std::uint8_t>(entry_.data(), head)); !put) {
          return fail_here(put.error());
        }
        if (auto back = FTAPE_.seek(end_); !back) return fail_here(back.error());
      }
    }
  }
  out.record = record;
  out.HEADSM = HEADSM;
  return out;
}

files::Status Session::clear() {
  if (auto cut = FTAPE_.truncate(0); !cut) return cut;
  if (journal_on_disk_) {
    // The journal names where this session's first entry started, which an
    // entry appended after the clear may now run across; the next entry
    // writes a journal of its own from 0.
    if (auto synced = FTAPE_.sync(); !synced) return synced;
    if (auto removed = files::remove_file(*sys_, journal_); !removed) return removed;
    journal_on_disk_ = false;
    keep_journal_ = false;
  }
  start_ = end_ = written_ = 0;
  foreign_ = false;  // an empty file is a tape of every layout
  return FTAPE_.seek(0);
}

files::Status Session::finish() {
  if (!FTAPE_.is_open()) return files::Ok{};
  if (journal_on_disk_) {
    files::Status on_disk = FTAPE_.sync();
    if (on_disk && keep_journal_) return FTAPE_.close();
    if (on_disk) on_disk = files::remove_file(*sys_, journal_);
    if (!on_disk) {
      // Not known to be on disk: none of this session's entries stays.
      cut_back(start_);
      (void)FTAPE_.sync();
      (void)FTAPE_.close();
      return on_disk;
    }
    journal_on_disk_ = false;
  }
  return FTAPE_.close();
}

}  // namespace tape
