// Where the bytes of one TR-DOS file come from. The add procedure works only
// from a Source and never knows whether it was a Hobeta file on disk or a file
// taken out of a disk image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/disk_image.h"
#include "files/file.h"
#include "files/result.h"
#include "tape/formats.h"

namespace tape {

// The most a source can need: the 17-byte header, the largest payload and the
// 4 autostart bytes behind a BASIC program. Anything further is never looked at.
inline constexpr std::size_t kSourceMax = sizeof(BETAHEADER) + 65535 + 4;

// One TR-DOS file in the Hobeta layout: the 17-byte BETAHEADER, then its data
// (at least 17 and at most kSourceMax bytes; a longer file is cut to that).
struct Source {
  std::string FILENAME;  // the path as given; row-9 lines name the file by it
  std::vector<std::uint8_t> bytes;
  // Set when the file cannot be taken at all, worded to follow FILENAME: a
  // file of a disk image whose sectors lie outside the image ("has sectors
  // outside the image"). Then `bytes` holds only the header. Initialised
  // here, so that `{path, bytes}` may leave it out without a warning.
  std::string damage{};
};

// What a file shorter than the 17 bytes of a header is. The menu stops at
// it with a run-time error, as it always has; the command line refuses it
// like any file that is no TR-DOS file and goes on with the others.
enum class ShortSource {
  Fails,    // ReadPastEnd (100) at "read <path>"
  Refused,  // a Source whose damage is kShortHeaderDamage (and its few bytes)
};

// Worded to follow the file's name, as every Source::damage is.
inline constexpr std::string_view kShortHeaderDamage = "is shorter than a TR-DOS header";

// Reads the source named by `path`. A path "<image>/<name>.<type>[#n]" whose
// folder part is a TRD or SCL disk image (files/disk_image.h) names one file
// of it: its bytes are that file as a Hobeta file. Any other path is opened
// read-only, read up to kSourceMax bytes and closed. Failures carry "open <path>", "read <path>" or
// "close <path>"; a source shorter than 17 bytes is as `short_source` says. FIFOs and devices give
// what they have without waiting.
files::Result<Source> read_source(files::Sys& sys, const std::string& path,
                                  ShortSource short_source = ShortSource::Fails);

// The source for one file of a disk image already loaded (load_disk_image),
// named FILENAME: without reading anything. A damaged file gives its header
// and its damage, as read_source does.
Source image_source(std::string FILENAME, const files::DiskImage& image,
                    const files::ImageFile& file);

}  // namespace tape
