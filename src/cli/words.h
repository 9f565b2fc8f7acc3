// The command line's words for what the cores return, each said here once:
// add, info, list and --json use them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tape/entry.h"
#include "trdos/disk_image.h"
#include "trdos/source.h"

namespace cli {

// The kind of a tape header by its type byte (TapeHeaderBlock::FTYPE).
inline constexpr std::array<std::string_view, 4> kHeaderKinds = {"Program", "Number array",
                                                                 "Character array", "Bytes"};

// Why add refuses a source, to follow its name ("game.$c is not TR-DOS
// archive file"). Not for ForeignTape, which is said of the tape.
std::string_view refusal_words(tape::Refusal why, trdos::Damage damage);

// Why a file cannot be taken at all, to follow its name ("has sectors
// outside the image"); empty for None.
std::string_view damage_words(trdos::Damage damage);

// What add says of a source check that is not Taken (info, --json): the
// refusal's words; empty for Taken. A header cut short is no TR-DOS file.
std::string_view verdict_words(trdos::SourceCheck::Verdict verdict, trdos::Damage damage);

}  // namespace cli
