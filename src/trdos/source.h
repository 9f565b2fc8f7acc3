// Where the bytes of one TR-DOS file come from. The add procedure works only
// from a Source and never knows whether it was a Hobeta file on disk or a file
// taken out of a disk image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/file.h"
#include "files/result.h"
#include "tape/entry.h"
#include "tape/formats.h"
#include "trdos/beta.h"
#include "trdos/disk_image.h"

namespace trdos {

// The record TR-DOS keeps behind a BASIC program and its variables for its
// autostart line: 0x80 (the end of the variables), 0xAA, the line
// (little-endian).
inline constexpr std::size_t kAutostartRecord = 4;
inline constexpr std::uint8_t kVariablesEnd = 0x80;
constexpr std::array<std::uint8_t, kAutostartRecord> autostart_record(std::uint16_t line) {
  return {kVariablesEnd, 0xAA, static_cast<std::uint8_t>(line),
          static_cast<std::uint8_t>(line >> 8)};
}

// The most a source can need: the 17-byte header, the largest payload and the
// autostart record behind a BASIC program. Anything further is never looked at.
inline constexpr std::size_t kSourceMax = sizeof(BETAHEADER) + 65535 + kAutostartRecord;

// One TR-DOS file in the Hobeta layout: the 17-byte BETAHEADER, then its data
// (at least 17 and at most kSourceMax bytes; a longer file is cut to that).
struct Source {
  std::string FILENAME;  // the path as given; row-9 lines name the file by it
  std::vector<std::uint8_t> bytes;
  // Set when the file cannot be taken at all (a file of a disk image whose
  // sectors lie outside the image, or one cut short before its header ends):
  // then `bytes` holds only what there is of the header. Initialised here, so
  // that `{path, bytes}` may leave it out without a warning.
  Damage damage{Damage::None};
  // The file the bytes were read from (for a file of a disk image, the
  // image), so that the tape is never added to itself. Unknown: nullopt.
  using Origin = tape::FileId;
  std::optional<Origin> origin{};
  // The autostart line zxreel gave a program it made for the tape (a loader
  // started from its first line), which goes on the tape whatever the
  // record behind the program says. It may be line 0, which that record
  // cannot give: there 0 reads as no line.
  std::optional<std::uint16_t> given_autostart{};
};

// What a file shorter than the 17 bytes of a header is. The menu stops at
// it with a run-time error; the command line refuses it
// like any file that is no TR-DOS file and goes on with the others.
enum class ShortSource {
  Fails,    // ReadPastEnd (100) at "read <path>"
  Refused,  // a Source whose damage is HeaderCutShort (and its few bytes)
};

// Reads the source named by `path`. A path "<image>/<name>.<type>[#n]" whose
// folder part is a TRD or SCL disk image (trdos/disk_image.h) names one file
// of it: its bytes are that file as a Hobeta file. Any other path is opened
// read-only, read up to kSourceMax bytes and closed. Failures carry "open <path>", "read <path>" or
// "close <path>"; a source shorter than 17 bytes is as `short_source` says. FIFOs and devices give
// what they have without waiting.
files::Result<Source> read_source(files::Sys& sys, const std::string& path,
                                  ShortSource short_source = ShortSource::Fails);

// The source for one file of a disk image already loaded (load_disk_image),
// named FILENAME: without reading anything. A damaged file gives its header
// and its damage, as read_source does.
// `origin` is the image's own (Source::origin).
Source image_source(std::string FILENAME, const trdos::DiskImage& image,
                    const trdos::ImageFile& file,
                    std::optional<Source::Origin> origin = std::nullopt);

// The device and inode of the file at `path` (stat), for Source::origin.
std::optional<Source::Origin> origin_of(files::Sys& sys, const std::string& path);

// Whether the add takes a source: the one decision, which the add and info
// both ask.
struct SourceCheck {
  enum class Verdict {  // the first that holds, in this order
    Damaged,            // Source::damage says why
    HeaderCutShort,     // fewer bytes than the 17 of a header
    NotTrDos,           // the header's checksum is wrong
    ShortPayload,       // shorter than its header says
    Taken,
  };
  Verdict verdict = Verdict::NotTrDos;
  // What the bytes say, whatever the verdict, as far as they go (nothing
  // without the 17 bytes of a header):
  BETAHEADER header{};        // the header as read
  bool accepted = false;      // its checksum is right (beta_accepted)
  tape::TAPEHEADER record{};  // MAKETAPEHEADER of it
  // For a BASIC program: the autostart line behind its FL payload bytes (two
  // bytes that are skipped, then the line as a word); nullopt when the source
  // ends before those 4 bytes or the line is 0. A Source's given_autostart
  // stands in its place.
  std::optional<std::uint16_t> autostart;
};
SourceCheck check_source(const Source& source);
// The same for bytes that lie apart: the header (as many of its 17 bytes as
// there are) and what follows it (a file of a disk image: the header made
// from its catalogue entry, and its sectors in the image), with the
// source's damage.
SourceCheck check_source(std::span<const std::uint8_t> header, std::span<const std::uint8_t> data,
                         Damage damage);
// The same for a header already taken from its bytes, with beta_checksum of
// its bytes 0..14 (which whoever made the header has at hand).
SourceCheck check_source(const BETAHEADER& header, std::uint16_t checksum,
                         std::span<const std::uint8_t> data, Damage damage);

// The entry the session appends for `source`: check_source's record, payload
// (pointing into source.bytes) and autostart line, or why there is none. A
// header cut short is a failure, ReadPastEnd (100) at "read <FILENAME>".
tape::Entry entry_of(const Source& source);

}  // namespace trdos
