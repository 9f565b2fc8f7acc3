#include "menu/add.h"

#include <optional>
#include <utility>

#include "files/printable.h"
#include "trdos/file_kind.h"
#include "trdos/held_tape.h"
#include "trdos/source.h"

namespace menu {

static_assert(kOkLine.size() == 52 &&
              kOkLine.substr(4).find_first_not_of(' ') == std::string_view::npos);
static_assert(kOkAfterYesLine.size() == 42 &&
              kOkAfterYesLine.substr(4).find_first_not_of(' ') == std::string_view::npos);
static_assert(kNotTrDosSuffix.size() == 27 + 28);
static_assert(kShortSourceSuffix.size() == 32 + 28);
static_assert(kBusySuffix.size() == 29 + 28);
static_assert(kRecoveredSuffix.size() == 37 + 28);
static_assert(kChangedSuffix.size() == 31 + 28);
static_assert(kKeptSuffix.size() == 62 + 28);
static_assert(kTapeItselfSuffix.size() == 19 + 28);
static_assert(kDiskImageSuffix.size() == 41 + 28);
static_assert(kDisableAutostartQuestion.size() == 25 + 18);

namespace {

// For lines put together at run time, which have no constant suffix to bring the blanks.
std::string padded(std::string text) {
  return text + std::string(kRowPadding, ' ');
}

// The refusal of a bad header: what the file is, where zxreel knows.
std::string not_trdos_line(files::Sys& sys, const trdos::Source& source) {
  using Kind = trdos::KnownKind::Kind;
  const std::optional<trdos::KnownKind> known = trdos::known_kind(sys, source);
  if (!known) return source.FILENAME + std::string(kNotTrDosSuffix);
  if (known->kind == Kind::TapeImage) return padded(source.FILENAME + std::string(kTapeImageFile));
  return padded(source.FILENAME +
                std::string(known->image == trdos::ImageKind::Trd ? kTrdImageFile : kSclImageFile));
}

// The row-9 line of an append, by what it did.
std::string appended_line(files::Sys& sys, const tape::Appended& a, const trdos::Source& source,
                          const tape::Session& session) {
  using Why = tape::Appended::Why;
  switch (a.kind) {
    case tape::Appended::Kind::Added:
      return std::string(a.dropped_autostart ? kOkAfterYesLine : kOkLine);
    case tape::Appended::Kind::Changed:
      return session.tape_name() + std::string(kChangedSuffix);
    case tape::Appended::Kind::Failed:
      return {};
    case tape::Appended::Kind::Refused:
      break;
  }
  switch (a.why) {
    case Why::NotTrDos:
      return not_trdos_line(sys, source);
    case Why::ShortSource:
      return source.FILENAME + std::string(kShortSourceSuffix);
    case Why::Damaged:
      // The menu reads no file cut short before its header ends as a source
      // (ShortSource::Fails): a damaged one is a file of an image.
      return padded(source.FILENAME + std::string(kSectorsOutsideFile));
    case Why::TapeItself:
      return source.FILENAME + std::string(kTapeItselfSuffix);
    case Why::ForeignTape:
      break;
  }
  return padded(session.tape_name() + " is not a " + std::string(session.layout_name()) +
                " tape image");
}

// What a failed add says on standard error once it has been rolled back.
std::string rolled_back(const std::string& TAPEFILENAME,
                        const std::optional<std::string>& journal_refused) {
  std::string reason = TAPEFILENAME + " is as it was before this add";
  if (journal_refused) {
    reason += "; zxreel needs to write its journal " + *journal_refused + " in " +
              files::folder_of(*journal_refused) + ", beside the tape";
  }
  return reason;
}

// The row-10 note of what the open did with an earlier add's journal.
std::string recovery_note(const std::string& TAPEFILENAME, bool recovered,
                          const std::optional<tape::Kept>& kept) {
  if (recovered) return TAPEFILENAME + std::string(kRecoveredSuffix);
  if (kept) return TAPEFILENAME + std::string(kKeptSuffix);
  return {};
}

AddEnd failed(const std::string& TAPEFILENAME, files::RunError error,
              const tape::Session* session = nullptr) {
  AddEnd end;
  end.kind = AddEnd::Kind::Failed;
  end.reason = rolled_back(TAPEFILENAME, session ? session->journal_refused() : std::nullopt);
  end.error = std::move(error);
  return end;
}

}  // namespace

std::string held_not_line(tape::Opened::Kind kind, const std::string& TAPEFILENAME,
                          const std::string& journal, const std::string& why) {
  switch (kind) {
    case tape::Opened::Kind::Busy:
      return TAPEFILENAME + std::string(kBusySuffix);
    case tape::Opened::Kind::DiskImage:
      return TAPEFILENAME + std::string(kDiskImageSuffix);
    case tape::Opened::Kind::StrangeJournal:
      return padded(journal + " " + why + ", not a journal of zxreel: move it away");
    case tape::Opened::Kind::NameTooLong:
      return padded(TAPEFILENAME + " is too long a name for a tape: its journal's name would be " +
                    "longer than a file system takes");
    case tape::Opened::Kind::Held:
      break;
  }
  return {};
}

namespace {

// A held tape that is no tape image of its layout: closed as it was, and said
// so.
AddEnd refuse_foreign(files::Sys& sys, AddIo& io, const std::string& TAPEFILENAME,
                      tape::Session& session) {
  if (auto closed = session.commit(); !closed)
    return failed(TAPEFILENAME, closed.error(), &session);
  tape::Appended foreign;
  foreign.kind = tape::Appended::Kind::Refused;
  foreign.why = tape::Appended::Why::ForeignTape;
  io.result_line(appended_line(sys, foreign, trdos::Source{}, session), false);
  return AddEnd{};
}

// The file at FILENAME appended onto the held tape, kept or rolled back, and
// the result line said.
AddEnd append_file(files::Sys& sys, AddIo& io, const std::string& TAPEFILENAME,
                   tape::Session& session, const std::string& FILENAME) {
  auto source = trdos::read_source(sys, FILENAME);
  if (!source) {
    (void)session.rollback();
    return failed(TAPEFILENAME, source.error(), &session);
  }
  AskAutostart choice(io);
  tape::Appended appended;
  try {
    appended = session.append(trdos::entry_of(*source), choice);
  } catch (...) {
    // Ctrl-Break at the question ends the program there: the entry stays as
    // it was written before the question, and is put on disk first.
    (void)session.commit();
    throw;
  }
  if (appended.kind == tape::Appended::Kind::Failed) {
    (void)session.rollback();
    return failed(TAPEFILENAME, appended.error, &session);
  }
  const std::string line = appended_line(sys, appended, *source, session);
  if (appended.kind == tape::Appended::Kind::Changed) {
    (void)session.rollback();
    io.result_line(line, false);
    return AddEnd{};
  }
  if (auto committed = session.commit(); !committed) {
    return failed(TAPEFILENAME, committed.error(), &session);
  }
  // Of the result lines only the refusal of a bad header ends its line.
  const bool not_trdos = appended.kind == tape::Appended::Kind::Refused &&
                         appended.why == tape::Appended::Why::NotTrDos;
  io.result_line(line, not_trdos);
  return AddEnd{};
}

}  // namespace

AddEnd ADDTOTAPE(files::Sys& sys, AddIo& io, const std::string& TAPEFILENAME) {
  Picked picked = io.pick();
  if (picked.status != 0) {
    AddEnd end;
    end.kind = AddEnd::Kind::PickerFailed;
    end.picker_status = picked.status;
    return end;
  }
  if (picked.FILENAME.empty()) return AddEnd{};

  auto opened = trdos::open_tape(sys, TAPEFILENAME);
  if (!opened) return failed(TAPEFILENAME, opened.error());
  if (opened->kind != tape::Opened::Kind::Held) {
    io.result_line(held_not_line(opened->kind, TAPEFILENAME, opened->journal, opened->why), false);
    return AddEnd{};
  }
  tape::Session& session = *opened->session;
  // The add's first step makes the tape; it stays whatever follows.
  session.keep_made_tape();
  if (const std::string note = recovery_note(TAPEFILENAME, opened->recovered, opened->kept);
      !note.empty()) {
    io.note(note);
  }
  if (session.foreign()) return refuse_foreign(sys, io, TAPEFILENAME, session);
  return append_file(sys, io, TAPEFILENAME, session, picked.FILENAME);
}

files::Result<ClearEnd> CLEARTAPE(files::Sys& sys, const std::string& TAPEFILENAME) {
  auto cleared = trdos::clear_tape(sys, TAPEFILENAME);
  if (!cleared) return cleared.error();
  ClearEnd end;
  end.refusal = held_not_line(cleared->kind, TAPEFILENAME, cleared->journal, cleared->why);
  end.recovery = recovery_note(TAPEFILENAME, cleared->recovered, cleared->kept);
  return end;
}

}  // namespace menu
