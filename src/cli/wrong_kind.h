// The kinds of file a user hands the wrong command: a disk image or a
// TR-DOS file to list, a tape image to info. Each is recognised as zxreel already knows it
// and said in one line that points to the command that reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/file.h"

namespace cli {

// When `path` is a TRD or SCL disk image (named and read as trdos/disk_image.h
// has it): "game.trd is a TRD disk image, not a tape image: zxreel info
// game.trd lists its files", without "zxreel: " or a line end. A file that
// cannot be read as one gives nullopt, and the caller goes on as before.
std::optional<std::string> disk_image_hint(files::Sys& sys, const std::string& path);

// When `path` is a TR-DOS file and not named as a tape: its first bytes are a
// TR-DOS header of the right checksum. "boot.$b is a TR-DOS file, not a tape
// image: zxreel info boot.$b describes it", as disk_image_hint. A tape's
// name keeps it a tape (its first bytes may read as a header by chance).
std::optional<std::string> trdos_file_hint(files::Sys& sys, const std::string& path);

// When a file whose first bytes are `first` is a tape image and no TR-DOS
// file: it opens with the TZX signature, or its name ends in ".tap", ".tzx"
// or ".spc" (any case); and its bytes do not start with a TR-DOS header of
// the right checksum (such a file is a TR-DOS file, whatever its name).
// Gives the layout's name: "TAP", "TZX" or "SPC".
std::optional<std::string_view> tape_image_kind(std::string_view path,
                                                std::span<const std::uint8_t> first);

// "a TAP tape image, not a TR-DOS file: zxreel list game.tap shows what it
// holds", for a file tape_image_kind names; the path printable.
std::string tape_image_hint(std::string_view path, std::string_view layout);

}  // namespace cli
