// What a file that is no TR-DOS file is, where zxreel can tell: a tape image
// or a disk image, so that a refusal can say which rather than only what the
// file is not.
#pragma once

#include <optional>

#include "files/file.h"
#include "trdos/disk_image.h"
#include "trdos/source.h"

namespace trdos {

struct KnownKind {
  enum class Kind { TapeImage, DiskImage };
  Kind kind = Kind::TapeImage;
  ImageKind image = ImageKind::Trd;  // DiskImage: which
};

// Judges `source` (a file read whole by read_source, or as far as it goes) by
// its bytes first, then by its name:
//  - a TRD or SCL disk image, as read_disk_image reads one (any name);
//  - a tape image: a file that opens with the TZX signature, or that reads
//    cleanly from end to end as a TAP or an SPC tape (a header block first,
//    every block whole and right, nothing behind the last), or that is named
//    .tap, .tzx or .spc (any case);
//  - nothing known otherwise, and for a file of a disk image.
// Meant for a source whose header was refused (check_source's NotTrDos): a
// Hobeta file with a right checksum is a TR-DOS file whatever else it reads as.
std::optional<KnownKind> known_kind(files::Sys& sys, const Source& source);

}  // namespace trdos
