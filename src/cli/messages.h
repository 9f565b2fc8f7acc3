// What the command line says of what the cores return, each said here once:
// a failure and an odd header, in plain words as Linux tools say them, a
// refused or damaged source, the kinds of tape headers. The menu keeps its
// own words.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "files/result.h"
#include "tape/entry.h"
#include "tape/formats.h"
#include "trdos/disk_image.h"
#include "trdos/loaders.h"
#include "trdos/source.h"

namespace cli {

// A failed file operation, without "zxreel: " and the line end. An open or a
// read names the file and the reason, as cat and cp do; any other operation
// is named too:
//   nosuch.$c: No such file or directory
//   sub: Is a folder
//   cannot write tape_zx.spc: No space left on device
// The reason is the system's text for the errno (English whatever the
// locale), but a folder is called a folder; a failure without an errno is
// worded from its code ("unexpected end of file" for a read that came back
// short). The path is printable (files/printable.h).
std::string failure_text(const files::RunError& error);

// The exit status after a failure of the tape itself: its run-time error
// code, but 3 (path not found) for 2 (file not found), which is the usage's.
int tape_failure_status(const files::RunError& error);

// What is odd in a header that goes on the tape as it is (tape::odd_header),
// to follow "warning: <name>: " or the like; empty when nothing is:
//   its program length 300 is more than its 250 bytes of data
//   its start 65000 and length 1000 run past 65535
std::string odd_header_text(const tape::TapeHeaderBlock& header);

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

// Why add --tape-loaders leaves a call of TR-DOS as it is: "ERASE erases
// files on the disk", "USR 15635 is a TR-DOS entry for machine code". The
// names in it are as written (make them printable to show them).
std::string call_refusal_text(const trdos::CallRefusal& why);

}  // namespace cli
