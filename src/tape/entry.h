// One entry as the session appends it: the record that opens it, its data,
// and what the side that read the file found. The session writes entries; it
// never reads the files they are made of (trdos/source.h makes them).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "files/result.h"
#include "tape/formats.h"

namespace tape {

// A file as the file system knows it (stat's device and inode), so that the
// tape is never added to itself.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Why an append wrote nothing.
enum class Refusal {
  NotTrDos,     // the header's checksum is wrong
  ShortSource,  // shorter than its header says
  Damaged,      // a file of a damaged disk image
  TapeItself,   // the source is the tape
  ForeignTape,  // the tape is not of its name's layout
};

struct Entry {
  // The record as it goes on without an autostart line (STADR 0xFFFF for a
  // BASIC program), its checksum right.
  TAPEHEADER record{};
  // The FL payload bytes; they must outlive the append.
  std::span<const std::uint8_t> data;
  // A BASIC program's nonzero autostart line, which the session asks about.
  std::optional<std::uint16_t> autostart;
  // The file the bytes were read from; nullopt when unknown.
  std::optional<FileId> origin;
  // Set when the file gives no entry: refused, or a failure (a file cut
  // short before its header ends) that the append returns as it is.
  std::optional<Refusal> refused;
  std::optional<files::RunError> failure;
};

}  // namespace tape
