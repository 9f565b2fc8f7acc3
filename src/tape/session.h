// A tape image held for writing, shaped like a lock file: one object that
// holds the tape under an exclusive lock, takes entries, and ends in one of
// two ways.
//
// The calling sequence:
//
//   auto opened = open_tape(sys, TAPEFILENAME, options);  // hold
//   if (opened->kind == Opened::Kind::Held) {
//     Session& s = *opened->session;
//     s.append(entry, choice);  // any number of times; or s.clear() once
//     s.commit();               // keep all of it, or
//     s.rollback();             // keep none of it
//   }
//
// and a session that reaches its destructor neither committed nor rolled
// back is rolled back there. A session is all or nothing: once commit()
// returns Ok everything it appended is on disk; until then a death or a power
// cut at any moment leaves a journal that the next open uses to bring the
// tape back to exactly what it was before the session began
// (files/journal.h).
//
//  - open_tape(sys, TAPEFILENAME, options) is the one way to hold a tape. It
//    opens the tape for reading and writing (creating it empty if it does not
//    exist, never truncating it), takes the exclusive lock (flock; the kernel
//    drops it when the process dies), waiting for another program's lock as
//    long as the options allow, and then deals with a leftover journal. It
//    gives either a Session that holds the lock and has done its recovery, or
//    why not: another program holds the tape (Busy), something zxreel did not
//    write lies under the journal's name (StrangeJournal: never removed or
//    followed), or the tape is a disk image, which zxreel only reads
//    (DiskImage). Nothing is written in those cases.
//    Once the lock is taken the tape's name must still lead to the file
//    that was locked (the same device and inode, still linked): a file
//    removed or replaced meanwhile (a rollback of a session that made the
//    tape removes it, under its lock) is let go, and the name is opened and
//    waited for again.
//    The journal lives beside the tape's real path, so every name of a tape
//    finds the same one. A leftover journal is undone only where every byte
//    behind its start is the unfinished session's own (files/journal.h);
//    a tape changed since is left as it is and the journal set aside
//    (`kept`). A tape name whose journal's name would pass the file system's
//    limit is refused (NameTooLong) before anything is made; a refusal by an
//    open that made the tape removes it again.
//    Only regular files get a journal: a device or FIFO as the tape is
//    written straight through (there is nothing to roll back), every run as
//    a tape of its own from its first byte, with the autostart line settled
//    before the entry goes; a clear of one has nothing to empty.
//    A failed file operation here is a RunError; the lock, if taken, goes
//    with the file.
//  - What the open found the tape to be is fixed apart from the session's
//    state (TapeFacts): whether this open made it, whether it is a stream,
//    and whether it is foreign: a non-empty file named for a layout with a
//    signature that it does not open with (a .tzx that is no TZX tape).
//    append() refuses every source of a foreign tape; clear() still empties
//    it.
//  - The tape's layout follows its name (tape/layout.h).
//  - append(entry, choice) appends one entry (tape/entry.h) at the tape's end:
//      * Refused (`why`): the tape is foreign, the entry's file is the tape
//        itself, or the side that read the file refused it (Entry::refused:
//        not a TR-DOS file, shorter than its header says, damaged); nothing
//        written. An Entry::failure comes back as Failed, as it is.
//      * Added: the entry is written, or gathered to be written with the next
//        ones (on disk only once commit() says so);
//        for a BASIC source carrying a nonzero autostart line, `choice` was
//        asked and the record rewritten with the line if it said keep
//        (dropped_autostart when it did not).
//      * Changed: before the autostart rewrite the tape turned
//        out shorter than this entry's end: something outside changed it.
//        Nothing more is written; the session takes no further entries.
//      * Failed (RunError): a file operation failed. The session takes no
//        further entries; the caller rolls it back.
//    Before each piece of the session's bytes goes to the tape, the journal
//    says where it goes and what it is, and is flushed (files/journal.h).
//    Where the journal could not be created beside the tape because the
//    folder may not be written, journal_refused() names it.
//  - clear() empties the tape and flushes it (CLEARTAPE); only in a session
//    that has appended nothing.
//  - commit() flushes the tape (and, for a tape this session made, its
//    folder), then removes the journal and flushes its folder; where the
//    journal cannot go, it is marked committed and flushed instead. Only then
//    is the session's work on disk. Any failure on the way rolls the session
//    back and is returned.
//  - rollback() cuts the tape back to its length before the session, flushes
//    it and removes the journal; a tape this session made (and so now empty)
//    is removed as well, unless keep_made_tape() was called, while the lock
//    is held, so that no program waiting for it takes the lock on a file
//    that has no name any more. If the undo fails the journal stays for the
//    next open.
// After commit() or rollback() the session is over: a second ending does
// nothing and returns Ok.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "files/file.h"
#include "files/journal.h"
#include "files/result.h"
#include "tape/entry.h"
#include "tape/formats.h"
#include "tape/layout.h"

namespace tape {

// Decides the autostart line of a BASIC entry that is already on the tape.
class AutostartChoice {
 public:
  virtual ~AutostartChoice() = default;
  // Called only for a BASIC source that carries a nonzero autostart `line`.
  // True keeps it (the record is rewritten with it), false leaves the entry
  // without autostart (STADR 0xFFFF). May throw; the entry is then whole on
  // the tape and the caller decides whether the session commits.
  virtual bool keep(std::uint16_t line) = 0;
  // The answer, when it is known without asking: the entry is then written
  // with it at once and nobody is asked.
  virtual std::optional<bool> known() const { return std::nullopt; }
};

// A fixed answer, for callers that do not ask.
class FixedAutostart final : public AutostartChoice {
 public:
  explicit FixedAutostart(bool keep_line) : keep_(keep_line) {}
  bool keep(std::uint16_t) override { return keep_; }
  std::optional<bool> known() const override { return keep_; }

 private:
  bool keep_;
};

// What append() did. The session says what happened; the menu and the
// command line each say it in their own words.
struct Appended {
  enum class Kind { Added, Refused, Changed, Failed };
  using Why = Refusal;
  Kind kind = Kind::Failed;
  Why why = Why::NotTrDos;         // Refused
  bool dropped_autostart = false;  // Added: the autostart line was declined
  TAPEHEADER record{};             // Added: the TAPEHEADER as it stands on the tape
  std::int64_t HEADSM = 0;         // Added: the entry's offset in the tape image
  files::RunError error{files::ErrorCode::GeneralFailure, {}};  // Failed
};

struct Opened;
struct OpenOptions;

// What the open found the tape to be, apart from what the session has done.
struct TapeFacts {
  bool made = false;     // this open made it: the name led to no file
  bool stream = false;   // a FIFO or device: written straight through, never sought
  bool foreign = false;  // not a tape of its name's layout (until clear() empties it)
};

class Session {
 public:
  // Moved from, a session is over: its destructor undoes nothing.
  Session(Session&& other) noexcept;
  Session& operator=(Session&&) = delete;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Rolls back a session that was neither committed nor rolled back.
  ~Session();

  const std::string& tape_name() const { return TAPEFILENAME_; }
  const TapeFacts& tape() const { return tape_; }
  bool foreign() const { return tape_.foreign; }
  // The journal this session could not create beside the tape, in a folder
  // the user may not write or a read-only one, when that is why it failed.
  const std::optional<std::string>& journal_refused() const { return journal_refused_; }
  // The layout's name: "SPC", "TAP", "TZX".
  std::string_view layout_name() const { return layout_->name; }

  // What open_tape does (open_tape is the name to call it by): the one way
  // a Session comes to be, holding the lock.
  static files::Result<Opened> hold(files::Sys& sys, const std::string& TAPEFILENAME,
                                    const OpenOptions& options);

  Appended append(const Entry& entry, AutostartChoice& choice);
  files::Status clear();
  files::Status commit();
  files::Status rollback();
  // From here on a tape this open made stays, emptied, when the session
  // rolls back: for the menu's add, whose first step makes the tape (before
  // the source is read) and keeps it whatever follows.
  void keep_made_tape() { made_stays_ = true; }

 private:
  using Clock = std::chrono::steady_clock;
  // What may happen next. Over: nothing, and nothing is left to undo (not
  // yet handed out by the open, committed or rolled back). Taking: entries
  // may be appended; nothing of this session is on the tape. Written: the
  // same, and something of this session may be on the tape. Stopped: a
  // failure or a change outside ended the appends, and something may be on
  // the tape; only a commit or a rollback is left.
  enum class State { Over, Taking, Written, Stopped };

  Session(files::Sys& sys, std::string TAPEFILENAME, files::File tape);

  bool taking() const { return state_ == State::Taking || state_ == State::Written; }

  // One try: nullopt when the name no longer leads to the file it locked.
  static files::Result<std::optional<Opened>> open_once(files::Sys& sys,
                                                        const std::string& TAPEFILENAME,
                                                        const OpenOptions& options,
                                                        Clock::time_point deadline);
  // The tape at TAPEFILENAME opened (made when it does not exist), not yet
  // locked; or, when it may not be made, why not.
  static files::Result<std::variant<Session, Opened>> open_file(files::Sys& sys,
                                                                const std::string& TAPEFILENAME);
  // For a tape that does not exist yet: what stops it from being made.
  static files::Result<std::optional<Opened>> before_making(files::Sys& sys,
                                                            const std::string& TAPEFILENAME);
  files::Result<bool> lock(const OpenOptions& options, Clock::time_point deadline);
  // The journal's name, and the journal left by an earlier session dealt
  // with, in a tape just locked; fills `opened` when something stands in
  // the way, the tape was rolled back, or the journal was set aside.
  files::Status take_journal(Opened& opened);
  // Deals with what lies under the journal's name; fills `opened` when it
  // stands in the way, the tape was rolled back, or the journal was set aside.
  files::Status recover(Opened& opened);
  // A tape this open made (and so, with the session undone, empty) removed
  // again, under its lock, where its name still leads to it.
  files::Status unmake();

  files::Status check_signature(std::int64_t size);
  // Tells the journal of the piece gathered in pending_, going to `at`.
  files::Status note_piece(std::int64_t at);
  // The entry in entry_ after the journal (before the session's first), at
  // end_, gathered or written; written at once when its head may yet be
  // rewritten with autostart `line`.
  files::Status put_entry(const TAPEHEADER& record, std::optional<std::uint16_t> line, bool first);
  // Rewrites the entry at HEADSM with autostart `line`: false, and nothing
  // written, when the tape no longer reaches the entry's end.
  files::Result<bool> keep_autostart(TAPEHEADER& record, std::uint16_t line, std::int64_t HEADSM,
                                     bool first);
  // Writes the record's head again, now with the autostart line.
  files::Status rewrite_head(const TAPEHEADER& record, std::int64_t HEADSM, bool first);
  files::Status drop_journal();
  // Entries are gathered in `pending_` and written in large pieces; this
  // writes what is gathered.
  files::Status write_pending();
  // Cuts the tape back and removes the journal, keeping the file open.
  files::Status undo();
  // True when the tape's name still leads to the open file.
  bool still_named(const std::string& name);
  files::Status close_all();

  files::Sys* sys_;
  std::string TAPEFILENAME_;
  std::string real_;     // the tape's real path (links and dots resolved)
  std::string journal_;  // empty: the tape gets no journal (not a regular file)
  files::File FTAPE_;
  std::optional<files::File> journal_file_;  // open while the journal is on disk
  std::int64_t journal_size_ = 0;            // its bytes so far
  std::optional<std::string> journal_refused_;
  const Layout* layout_;
  files::FileInfo info_{};  // the tape, as it was opened
  TapeFacts tape_;
  bool made_stays_ = false;  // keep_made_tape()
  State state_ = State::Over;
  std::int64_t start_ = 0;             // the tape's length before the session
  std::int64_t end_ = 0;               // where the next entry goes
  std::int64_t reach_ = 0;             // the furthest offset this session has written to
  std::vector<std::uint8_t> entry_;    // the entry being appended; reused
  std::vector<std::uint8_t> pending_;  // entries not yet written, from end_ - size on
  // The head the autostart rewrite may put at rewrite_at_, while the piece
  // that holds it is noted in the journal.
  std::vector<std::uint8_t> rewrite_;
  std::int64_t rewrite_at_ = -1;
};

struct OpenOptions {
  // How long to wait for another program's lock, in seconds: 0 not at all,
  // a negative value for as long as it takes.
  double wait_seconds = 0;
  // Whether a non-empty file is never written as a tape (DiskImage), asked
  // with the tape's name and its real path once it is open; nullptr: none is.
  bool (*never_written)(files::Sys& sys, const std::string& TAPEFILENAME,
                        const std::string& real_path) = nullptr;
};

// A journal of an unfinished session that no longer fits the tape: nothing
// was cut, and the journal now lies at `journal`.
struct Kept {
  files::TapeSince since = files::TapeSince::Other;  // Shorter, Longer or Other
  std::string journal;
};

struct Opened {
  enum class Kind {
    Held,            // `session` holds the tape
    Busy,            // another program holds it
    StrangeJournal,  // `journal` is under the journal's name and not ours: `why`
    DiskImage,       // the tape is a disk image
    NameTooLong,     // `journal`, the journal's name, would pass the file system's limit
  };
  Kind kind = Kind::Busy;
  std::optional<Session> session;
  bool recovered = false;    // Held: an unfinished session was undone first
  std::string journal;       // StrangeJournal, NameTooLong: its path
  std::string why;           // StrangeJournal: what it is ("is a symbolic link", ...)
  std::optional<Kept> kept;  // Held: an unfinished session's journal was set aside
};

files::Result<Opened> open_tape(files::Sys& sys, const std::string& TAPEFILENAME,
                                const OpenOptions& options = {});

// Holds the tape (open_tape), empties it and flushes it: key 2 and zxreel
// clear. What could not be held comes back as it is; Held when it was
// emptied (recovered says whether an unfinished add was undone first).
struct Cleared {
  Opened::Kind kind = Opened::Kind::Held;
  bool recovered = false;
  std::string journal, why;  // StrangeJournal, NameTooLong
  std::optional<Kept> kept;
};
files::Result<Cleared> clear_tape(files::Sys& sys, const std::string& TAPEFILENAME,
                                  const OpenOptions& options = {});

// An add that is not over, as a reader of the tape finds it (zxreel list).
struct AddUnderWay {
  enum class Kind {
    None,        // no journal of an unfinished add
    InProgress,  // another program holds the tape and its add is not on disk yet
    Unfinished,  // an add died: the next add or clear cuts its `bytes` from `start`
    Changed,     // an add died, but the tape was changed since: nothing will be cut
  };
  Kind kind = Kind::None;
  std::int64_t start = 0;  // InProgress, Unfinished: where the add began
  std::int64_t bytes = 0;  // InProgress, Unfinished: the tape's bytes from there on
};
// Looks at the journal of `tape` (opened from `TAPEFILENAME`, for reading),
// and at its lock only when there is one; nothing is changed.
files::Result<AddUnderWay> add_under_way(files::Sys& sys, files::File& tape,
                                         const std::string& TAPEFILENAME);

}  // namespace tape
