/*
 * Adds one picked file to a tape, or empties a tape, each within one session that open_tape hands
 * out. The row-9 texts come ready-made from the session and the append, so the code here chooses
 * when to show them and whether to commit or roll back. Once the tape is held, an add calls commit
 * or rollback before each return.
 */
#include "tape/add.h"

#include <utility>

#include "files/file.h"
#include "files/journal.h"
#include "tape/source.h"

namespace tape {

static_assert(kDisableAutostartQuestion.size() == 25 + 18);

namespace {

AddEnd failed(const std::string& TAPEFILENAME, files::RunError error) {
  AddEnd end;
  end.kind = AddEnd::Kind::Failed;
  // Uses `error` before the next line moves it away.
  end.reason = rolled_back_reason(TAPEFILENAME, error, "add");
  end.error = std::move(error);
  return end;
}

}  // namespace

// `what` names the command in the sentence, such as "add". The journal hint needs both a place of
// the form "create ...-journal" and a denied or write-protected code; other errors get the first
// part alone.
std::string rolled_back_reason(const std::string& TAPEFILENAME, const files::RunError& error,
                               std::string_view what) {
  std::string reason = TAPEFILENAME + " is as it was before this " + std::string(what);
  const bool journal = error.place.starts_with("create ") && error.place.ends_with("-journal");
  if (journal && (error.code == files::ErrorCode::AccessDenied ||
                  error.code == files::ErrorCode::WriteProtected)) {
    // Skips the 7 characters of "create ": "create /x/t.spc-journal" leaves "/x/t.spc-journal".
    const std::string name = error.place.substr(7);
    reason += "; zxreel needs to write its journal " + name + " in " + files::folder_of(name) +
              ", beside the tape";
  }
  return reason;
}

AddEnd ADDTOTAPE(files::Sys& sys, AddIo& io, const std::string& TAPEFILENAME) {
  Picked picked = io.pick();
  if (picked.status != 0) {
    AddEnd end;
    end.kind = AddEnd::Kind::PickerFailed;
    end.picker_status = picked.status;
    return end;
  }
  if (picked.FILENAME.empty()) return AddEnd{};

  auto opened = open_tape(sys, TAPEFILENAME);
  if (!opened) return failed(TAPEFILENAME, opened.error());
  if (opened->kind != Opened::Kind::Held) {
    io.result_line(opened->line, false);
    return AddEnd{};
  }
  Session& session = *opened->session;
  // The same `line` field holds the refusal when the tape is not held and the recovery note when
  // it is.
  if (opened->recovered) io.note(opened->line);
  if (session.foreign()) {
    if (auto closed = session.commit(); !closed) return failed(TAPEFILENAME, closed.error());
    io.result_line(session.foreign_line(), false);
    return AddEnd{};
  }

  auto source = read_source(sys, picked.FILENAME);
  if (!source) {
    (void)session.rollback();
    return failed(TAPEFILENAME, source.error());
  }
  AskAutostart choice(io);
  Appended appended;
  try {
    appended = session.append(*source, choice);
  } catch (...) {
    // Ctrl-Break at the question ends the program there: the entry stays as
    // it was written before the question, and is put on disk first.
    (void)session.commit();
    throw;
  }
  if (appended.kind == Appended::Kind::Failed) {
    (void)session.rollback();
    return failed(TAPEFILENAME, appended.error);
  }
  // Rolled back rather than committed, unlike a refusal, which goes on to the commit below.
  if (appended.kind == Appended::Kind::Changed) {
    (void)session.rollback();
    io.result_line(appended.line, false);
    return AddEnd{};
  }
  if (auto committed = session.commit(); !committed) {
    return failed(TAPEFILENAME, committed.error());
  }
  // Of the result lines only the refusal of a bad header ends its line.
  io.result_line(appended.line, appended.line.ends_with(kNotTrDosSuffix));
  return AddEnd{};
}

files::Result<ClearEnd> CLEARTAPE(files::Sys& sys, const std::string& TAPEFILENAME,
                                  const OpenOptions& options) {
  auto opened = open_tape(sys, TAPEFILENAME, options);
  if (!opened) return opened.error();
  ClearEnd end;
  if (opened->kind != Opened::Kind::Held) {
    end.refusal = opened->line;
    return end;
  }
  if (opened->recovered) end.recovery = opened->line;
  // Clearing alone doesn't finish the job: the commit has to succeed as well before an empty
  // `refusal` reports the tape as cleared.
  if (auto cleared = opened->session->clear(); !cleared) return cleared.error();
  if (auto committed = opened->session->commit(); !committed) return committed.error();
  return end;
}

}  // namespace tape
