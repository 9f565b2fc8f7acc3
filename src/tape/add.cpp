#include "tape/add.h"

#include <utility>

#include "tape/source.h"

namespace tape {

static_assert(kDisableAutostartQuestion.size() == 25 + 18);

namespace {

AddEnd failed(files::RunError error) {
  AddEnd end;
  end.kind = AddEnd::Kind::Failed;
  end.error = std::move(error);
  return end;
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

  auto session = Session::open(sys, TAPEFILENAME);
  if (!session) return failed(session.error());
  if (session->busy() || !session->recovery_line().empty() || session->foreign()) {
    const std::string line = session->busy()                     ? session->busy_line()
                             : !session->recovery_line().empty() ? session->recovery_line()
                                                                 : session->foreign_line();
    if (auto closed = session->finish(); !closed) return failed(closed.error());
    io.result_line(line, false);
    return AddEnd{};
  }

  auto source = read_source(sys, picked.FILENAME);
  if (!source) {
    (void)session->finish();
    return failed(source.error());
  }
  AskAutostart choice(io);
  const Appended appended = session->append(*source, choice);
  if (appended.kind == Appended::Kind::Failed) {
    (void)session->finish();
    return failed(appended.error);
  }
  if (auto finished = session->finish(); !finished) return failed(finished.error());
  // Of the result lines only the refusal of a bad header ends its line.
  io.result_line(appended.line, appended.line.ends_with(kNotTrDosSuffix));
  return AddEnd{};
}

}  // namespace tape
