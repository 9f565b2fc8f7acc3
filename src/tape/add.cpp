#include "tape/add.h"

#include <algorithm>
#include <span>

#include "tape/beta.h"
#include "tape/tape_header.h"

namespace tape {

static_assert(kOkLine.size() == 52 &&
              kOkLine.substr(4).find_first_not_of(' ') == std::string_view::npos);
static_assert(kOkAfterYesLine.size() == 42 &&
              kOkAfterYesLine.substr(4).find_first_not_of(' ') == std::string_view::npos);
static_assert(kDisableAutostartQuestion.size() == 25 + 18);
static_assert(kNotTrDosSuffix.size() == 27 + 28);
static_assert(kShortSourceSuffix.size() == 32 + 28);

namespace {

// Writes the 24 bytes of the record.
files::Status write_record(files::Writer& out, const TAPEHEADER& record) {
  const auto bytes = to_bytes(record);
  return out.write(bytes);
}

// Closes the source, then the tape (its outcome matters only for the
// failure it reports). Used on the paths that wrote nothing.
files::Status close_both(AddState& s) {
  auto disk = s.FDISK->close();
  auto tape_closed = s.FTAPE->close();
  if (!disk) return disk;
  return tape_closed;
}

// Puts the tape back as it was before the add: its length back to HEADSM.
// Best effort: the failure being reported is the one that matters. A tape
// whose handle is gone (a failed close) is opened again for it.
void cut_back(files::Sys& sys, AddState& s, const std::string& TAPEFILENAME) {
  if (!s.tape_out || !s.tape_out->touched()) return;
  if (s.FTAPE && s.FTAPE->is_open()) {
    (void)s.FTAPE->truncate(s.HEADSM);
    return;
  }
  auto again = files::File::open_existing(sys, TAPEFILENAME);
  if (again) (void)again->truncate(s.HEADSM);
}

// Everything from the tape's open on; returns the result line to show.
files::Result<std::string> add_entry(files::Sys& sys, AddIo& io, AddState& s,
                                     const std::string& TAPEFILENAME) {
  auto tape = files::File::open_write(sys, TAPEFILENAME);
  if (!tape) return tape.error();
  s.FTAPE.emplace(std::move(*tape));
  auto end = s.FTAPE->seek_end();
  if (!end) return end.error();
  s.HEADSM = *end;
  s.tape_out.emplace(*s.FTAPE, kTapeBuffer);

  auto disk = files::File::open_read(sys, s.FILENAME);
  if (!disk) return disk.error();
  s.FDISK.emplace(std::move(*disk));
  s.disk_in.emplace(*s.FDISK, kSourceBuffer);

  auto accepted = CHECKBETA(*s.disk_in, s.BETAHEADER);
  if (!accepted) return accepted.error();
  if (!*accepted) {
    if (auto closed = close_both(s); !closed) return closed.error();
    return s.FILENAME + std::string(kNotTrDosSuffix);
  }

  s.TAPEHEADER = MAKETAPEHEADER(s.BETAHEADER);
  const std::size_t FL = s.TAPEHEADER.FL.get();
  // The whole payload must be there before the first byte goes to the tape.
  auto have = s.disk_in->fill(FL);
  if (!have) return have.error();
  if (*have < FL) {
    if (auto closed = close_both(s); !closed) return closed.error();
    return s.FILENAME + std::string(kShortSourceSuffix);
  }

  if (auto put = write_record(*s.tape_out, s.TAPEHEADER); !put) return put.error();
  s.CB2 = 0;
  for (std::size_t left = FL; left > 0;) {
    const std::size_t piece = std::min(left, s.BUF.size());
    const std::span<std::uint8_t> chunk(s.BUF.data(), piece);
    if (auto got = s.disk_in->read(chunk); !got) return got.error();
    s.CB2 = xor_checksum(chunk, s.CB2);
    if (auto put = s.tape_out->write(chunk); !put) return put.error();
    left -= piece;
  }
  if (auto put = s.tape_out->write(std::span<const std::uint8_t>(&s.CB2, 1)); !put) {
    return put.error();
  }
  // The entry is complete and goes out now, before any question: whatever
  // happens while the user thinks, the tape holds a whole entry.
  if (auto out = s.tape_out->flush(); !out) return out.error();

  std::string_view line = kOkLine;
  if (is_basic(s.BETAHEADER)) {
    auto more = s.disk_in->fill(1);
    if (!more) return more.error();
    if (*more > 0) {
      auto autostart = AUTOSTART(s, io);
      if (!autostart) return autostart.error();
      line = *autostart;
    }
  }

  if (auto closed = s.FDISK->close(); !closed) return closed.error();
  if (auto synced = s.FTAPE->sync(); !synced) return synced.error();
  if (auto closed = s.FTAPE->close(); !closed) return closed.error();
  return std::string(line);
}

}  // namespace

files::Result<std::string_view> AUTOSTART(AddState& s, AddIo& io) {
  std::array<std::uint8_t, 2> I{};
  auto J = s.disk_in->read_some(I);
  if (!J) return J.error();
  if (*J < I.size()) return kOkLine;
  J = s.disk_in->read_some(s.TAPEHEADER.STADR.b);
  if (!J) return J.error();
  if (*J < s.TAPEHEADER.STADR.b.size() || s.TAPEHEADER.STADR.get() == 0) {
    s.TAPEHEADER.STADR.set(0xFFFF);  // the record keeps what was written
    return kOkLine;
  }

  if (io.ask(kDisableAutostartQuestion) == U'y') {
    s.TAPEHEADER.STADR.set(0xFFFF);
    return kOkAfterYesLine;
  }
  s.TAPEHEADER.CB = header_checksum(s.TAPEHEADER);
  if (auto moved = s.FTAPE->seek(s.HEADSM); !moved) return moved.error();
  const auto bytes = to_bytes(s.TAPEHEADER);
  if (auto put = s.FTAPE->write(bytes); !put) return put.error();
  return kOkLine;
}

AddEnd ADDTOTAPE(files::Sys& sys, AddIo& io, const std::string& TAPEFILENAME) {
  AddState s;
  Picked picked = io.pick();
  if (picked.status != 0) {
    AddEnd end;
    end.kind = AddEnd::Kind::PickerFailed;
    end.picker_status = picked.status;
    return end;
  }
  if (picked.FILENAME.empty()) return AddEnd{};
  s.FILENAME = std::move(picked.FILENAME);

  auto line = add_entry(sys, io, s, TAPEFILENAME);
  if (!line) {
    cut_back(sys, s, TAPEFILENAME);
    AddEnd end;
    end.kind = AddEnd::Kind::Failed;
    end.error = line.error();
    return end;
  }
  io.result_line(*line);
  return AddEnd{};
}

}  // namespace tape
