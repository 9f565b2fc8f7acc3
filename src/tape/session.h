// A tape image held for writing: one exclusive lock, one recovery, then any
// number of appends, then one finish.
//
// Contract, in the order of use:
//  - Session::open(sys, TAPEFILENAME) opens the tape image for reading and
//    writing (creating it empty if it does not exist, never truncating it) and
//    takes the exclusive lock without waiting (flock; the kernel drops it when
//    the process dies).
//      * Another program holds the lock: busy() is true and busy_line() is the
//        row-9 line; nothing else is done and nothing is written. finish() only
//        closes the file.
//      * The tape's layout follows its name (tape/layout.h). A non-empty file
//        named for a layout with a signature that it does not open with (a
//        .tzx that is no TZX tape): foreign() is true and foreign_line() is
//        the row-9 line; append() refuses every source with it.
//      * Otherwise, if the tape has a journal left by an add that did not
//        finish, it is dealt with before anything else: the entries from the
//        journal's start on are kept as long as they are whole (lengths and both
//        checksums right) and the tape is cut at the first that is not; a
//        journal of another file, one the tape has since shrunk below, or one
//        that is not ours is just removed. recovery_line() is the row-9 line
//        when something was cut, empty otherwise.
//    A failed file operation here is a RunError; the lock, if taken, goes with
//    the file.
//  - append(source, choice) appends one entry for `source` at the tape's end:
//      * Refused (row-9 line in `line`): not a TR-DOS file, shorter than its
//        header says, or damaged (Source::damage); nothing written.
//      * Added: the entry is written (not yet flushed to disk); for a BASIC
//        source carrying a nonzero autostart line, `choice` was asked and the
//        record rewritten with the line if it said keep; `line` is kOkLine, or
//        kOkAfterYesLine when the user dropped the line; `record` and `HEADSM`
//        are the record as it now stands on the tape and where it starts.
//      * Changed (row-9 line): before the autostart rewrite the tape turned out
//        shorter than this entry's end: something outside changed it. Nothing
//        more was written. The session takes no further entries.
//      * Failed (RunError): a file operation failed; the tape is cut back to
//        where this entry started, unless its length shows that something
//        outside changed it (then nothing is cut). The session takes no
//        further entries; entries added before stay.
//    The entry is laid out as the tape's layout has it; an entry that goes to
//    an empty file opens with the layout's signature, so cutting back to its
//    start removes the signature too.
//    Before the first entry's first byte, the journal (<tape>-journal) is
//    written and flushed with its folder; a failure there is Failed with the
//    tape untouched.
//  - finish() flushes the tape to disk, removes the journal and closes the
//    file (which drops the lock). Success means every Added entry is on disk.
//    If the flush or the removal fails, the tape is cut back to where the
//    session's first entry started (under the same check as above) and the
//    failure returned; the journal, if it could not go, is sorted out by the
//    next open. A failed close is returned as it is: the lock is gone by then,
//    so nothing is cut. Without finish() (a death, or the destructor) the
//    journal stays and the next open recovers.
//  - clear() empties the tape (CLEARTAPE), under the lock and after recovery.
//    A journal this session wrote goes with it (after the cut is on disk), and
//    entries appended after the clear get a journal from offset 0.
//
// A death at any moment leaves either no journal (and whole entries) or a
// journal that the next open uses to keep every whole entry behind its start
// and cut the first that is not. Nothing is ever cut below the journal's start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file.h"
#include "files/result.h"
#include "tape/formats.h"
#include "tape/layout.h"
#include "tape/source.h"

namespace tape {

// The row-9 texts, padding included.
inline constexpr std::string_view kOkLine =
    "O.K.                                                ";  // 52
inline constexpr std::string_view kOkAfterYesLine =
    "O.K.                                      ";  // 42
inline constexpr std::string_view kNotTrDosSuffix =
    " is not TR-DOS archive file                            ";  // 55
inline constexpr std::string_view kShortSourceSuffix =
    " is shorter than its header says                            ";  // 60
inline constexpr std::string_view kBusySuffix =
    " is in use by another program                            ";  // 57
inline constexpr std::string_view kRecoveredSuffix =
    " had an unfinished entry: it was removed                            ";  // 68
inline constexpr std::string_view kChangedSuffix =
    " was changed by another program                            ";  // 59
// The blanks behind every refusal's text; a damaged source's line is
// FILENAME, a blank, Source::damage and these.
inline constexpr std::size_t kRowPadding = 28;

// Decides the autostart line of a BASIC entry that is already on the tape.
class AutostartChoice {
 public:
  virtual ~AutostartChoice() = default;
  // Called only for a BASIC source that carries a nonzero autostart `line`.
  // True keeps it (the record is rewritten with it), false leaves the entry
  // without autostart (STADR 0xFFFF). May throw; the entry stays whole and
  // the session's destructor leaves the journal for the next open.
  virtual bool keep(std::uint16_t line) = 0;
};

// A fixed answer, for callers that do not ask.
class FixedAutostart final : public AutostartChoice {
 public:
  explicit FixedAutostart(bool keep_line) : keep_(keep_line) {}
  bool keep(std::uint16_t) override { return keep_; }

 private:
  bool keep_;
};

struct Appended {
  enum class Kind { Added, Refused, Changed, Failed };
  Kind kind = Kind::Failed;
  std::string line;         // Added, Refused, Changed: the row-9 line
  TAPEHEADER record{};      // Added: the TAPEHEADER as it stands on the tape
  std::int64_t HEADSM = 0;  // Added: the entry's offset in the tape image
  files::RunError error{files::ErrorCode::GeneralFailure, {}};  // Failed
};

class Session {
 public:
  static files::Result<Session> open(files::Sys& sys, const std::string& TAPEFILENAME);

  Session(Session&&) noexcept = default;
  Session& operator=(Session&&) noexcept = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() = default;

  bool busy() const { return busy_; }
  std::string busy_line() const { return TAPEFILENAME_ + std::string(kBusySuffix); }
  bool foreign() const { return foreign_; }
  // "<tape> is not a TZX tape image", padded like the other row-9 lines.
  std::string foreign_line() const;
  const std::string& recovery_line() const { return recovery_line_; }

  Appended append(const Source& source, AutostartChoice& choice);
  files::Status clear();
  files::Status finish();

 private:
  Session(files::Sys& sys, std::string TAPEFILENAME, files::File tape);
  // Sets foreign_ when the file does not open as its layout asks.
  files::Status check_signature(std::int64_t size);
  files::Status recover();
  files::Status start_journal();
  // Cuts the tape back to `to` if its length is between `to` and written_
  // (so it holds nothing but what this session wrote behind `to`). A cut that
  // was due but failed keeps the journal for the next open.
  void cut_back(std::int64_t to);

  files::Sys* sys_;
  std::string TAPEFILENAME_;
  std::string journal_;
  files::File FTAPE_;
  const Layout* layout_;
  bool busy_ = false;
  bool foreign_ = false;
  bool journal_on_disk_ = false;
  bool done_ = false;          // no further entries (a failure or a change)
  bool keep_journal_ = false;  // a cut-back failed: the next open must recover
  std::int64_t start_ = 0;    // the tape's length before the first entry
  std::int64_t end_ = 0;      // where the next entry goes
  std::int64_t written_ = 0;  // the furthest offset this session has written to
  std::string recovery_line_;
  std::vector<std::uint8_t> entry_;  // the entry being appended; reused
};

}  // namespace tape
