/*
 * Gives the command line its English for failed file calls, odd tape headers, refused sources and
 * BASIC calls of TR-DOS that cannot be converted, and picks the exit status of a failed tape. The
 * texts are fragments without program name or line end, which the caller adds. Verdicts on a
 * source pass through refusal_words, and damage through damage_words, so one fault has the same
 * words wherever it is met. A value with nothing to complain of gives an empty text, which callers
 * must not print as a reason.
 */
#include "cli/messages.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "files/printable.h"
#include "trdos/basic.h"

namespace cli {

namespace {

// The errno a code stands for when the failure carries none.
int errno_of(files::ErrorCode code) {
  using files::ErrorCode;
  // Several codes share one errno, and those with no closer match end as EIO. ReadPastEnd is
  // listed to keep the switch complete: reason() answers it before it would ask here.
  switch (code) {
    case ErrorCode::FileNotFound:
    case ErrorCode::PathNotFound:
      return ENOENT;
    case ErrorCode::TooManyOpenFiles:
      return EMFILE;
    case ErrorCode::AccessDenied:
      return EACCES;
    case ErrorCode::InvalidHandle:
      return EBADF;
    case ErrorCode::DiskWrite:
      return ENOSPC;
    case ErrorCode::WriteProtected:
      return EROFS;
    case ErrorCode::DriveNotReady:
      return ENXIO;
    case ErrorCode::SeekError:
      return ESPIPE;
    case ErrorCode::OutOfMemory:
      return ENOMEM;
    case ErrorCode::ReadPastEnd:
    case ErrorCode::GeneralFailure:
      break;
  }
  return EIO;
}

std::string reason(const files::RunError& error) {
  // This has to come before the errno lookup, which would turn a file that simply ended into an
  // input/output error.
  if (error.sys_errno == 0 && error.code == files::ErrorCode::ReadPastEnd) {
    return "unexpected end of file";
  }
  // The system's own errno is more exact than the code, so the code is used only when there is
  // none.
  const int err = error.sys_errno != 0 ? error.sys_errno : errno_of(error.code);
  switch (err) {
    case EISDIR:
      return "Is a folder";
    case ENOTDIR:
      return "Not a folder";
    default:
      break;
  }
  // The untranslated text: the rest of what zxreel says is English too.
  const char* text = ::strerrordesc_np(err);
  // strerrordesc_np gives null for a number it does not know, and a std::string must not be built
  // from null.
  return text ? text : "Unknown error " + std::to_string(err);
}

}  // namespace

// `place` holds the operation, a space and the path. It is split at the first space only, so a
// path may have spaces of its own: "seek my tape.tap" becomes "cannot seek in my tape.tap: " and
// the reason. An empty place leaves the reason alone, and "open" and "read" need no verb before
// it.
std::string failure_text(const files::RunError& error) {
  const std::string_view place = error.place;
  if (place.empty()) return reason(error);
  const auto space = place.find(' ');
  const std::string_view op = place.substr(0, space);
  const std::string path =
      files::printable(space == std::string_view::npos ? place : place.substr(space + 1));
  if (op == "open" || op == "read") return path + ": " + reason(error);
  const std::string_view verb = op == "size" ? "stat" : op == "seek" ? "seek in" : op;
  return "cannot " + std::string(verb) + " " + path + ": " + reason(error);
}

// The code's number is the exit status, except that a missing tape file is reported with the
// number of PathNotFound.
int tape_failure_status(const files::RunError& error) {
  if (error.code == files::ErrorCode::FileNotFound) {
    return static_cast<int>(files::ErrorCode::PathNotFound);
  }
  return static_cast<int>(error.code);
}

// tape::odd_header makes the judgement; this only puts the header's numbers into words, so a new
// kind there needs its text here. An ordinary header gives an empty string.
std::string odd_header_text(const tape::TapeHeaderBlock& header) {
  switch (tape::odd_header(header)) {
    case tape::OddHeader::ProgramPastData:
      return "its program length " + std::to_string(header.PLENGTH.get()) + " is more than its " +
             std::to_string(header.FLENGTH.get()) + " bytes of data";
    case tape::OddHeader::PastTopOfMemory:
      return "its start " + std::to_string(header.STADR.get()) + " and length " +
             std::to_string(header.FLENGTH.get()) + " run past 65535";
    case tape::OddHeader::None:
      break;
  }
  return {};
}

std::string_view damage_words(trdos::Damage damage) {
  switch (damage) {
    case trdos::Damage::SectorsOutside:
      return "has sectors outside the image";
    case trdos::Damage::HeaderCutShort:
      return "is shorter than a TR-DOS header";
    case trdos::Damage::None:
      break;
  }
  return {};
}

// `damage` counts only when `why` is Damaged and is ignored otherwise. ForeignTape has no words
// here and comes back empty, so a caller that can meet it needs its own text.
std::string_view refusal_words(tape::Refusal why, trdos::Damage damage) {
  switch (why) {
    case tape::Refusal::NotTrDos:
      return "is not TR-DOS archive file";
    case tape::Refusal::ShortSource:
      return "is shorter than its header says";
    case tape::Refusal::Damaged:
      return damage_words(damage);
    case tape::Refusal::TapeItself:
      return "is the tape itself";
    case tape::Refusal::ForeignTape:
      break;
  }
  return {};
}

// A source too short for a header is told in the same words as one that is not TR-DOS at all; the
// text about a short header comes only from Damage::HeaderCutShort. Taken gives an empty view.
std::string_view verdict_words(trdos::SourceCheck::Verdict verdict, trdos::Damage damage) {
  using Verdict = trdos::SourceCheck::Verdict;
  switch (verdict) {
    case Verdict::Damaged:
      return refusal_words(tape::Refusal::Damaged, damage);
    case Verdict::HeaderCutShort:
    case Verdict::NotTrDos:
      return refusal_words(tape::Refusal::NotTrDos, damage);
    case Verdict::ShortPayload:
      return refusal_words(tape::Refusal::ShortSource, damage);
    case Verdict::Taken:
      break;
  }
  return {};
}

// `verb` is the BASIC keyword of the command, used by the kinds that concern one command.
// MachineCode leaves the switch for the last return.
std::string call_refusal_text(const trdos::CallRefusal& why) {
  using Kind = trdos::CallRefusal::Kind;
  const std::string verb(trdos::basic::keyword(why.verb));
  switch (why.kind) {
    case Kind::CommandLine:
      return "USR 15616 enters the TR-DOS command line, which a tape has not";
    case Kind::CodeEntry:
      return "USR " + std::to_string(why.address) + " is a TR-DOS entry for machine code";
    case Kind::NoRem:
      return "no REM with a TR-DOS command follows the call";
    case Kind::NoCommand:
      return "the REM holds no TR-DOS command";
    case Kind::MoreThanOne:
      return "the REM holds more than one TR-DOS command";
    case Kind::WritesDisk:
      return verb + " writes to the disk";
    case Kind::ErasesFiles:
      return verb + " erases files on the disk";
    case Kind::NoTapeEquivalent:
      return verb + " has no tape equivalent";
    case Kind::NamesNoFile:
      // RUN is the one verb with a meaning when no file is named, so its message says which file
      // the disk system would take.
      return why.verb == trdos::basic::kRun ? "RUN names no file (it would run \"boot\")"
                                            : verb + " names no file";
    case Kind::NameNotQuoted:
      return "the file name is not written out in quotes";
    case Kind::NameEmpty:
      return "the file name is empty";
    case Kind::NameTooLong:
      return "the file name \"" + why.name + "\" is longer than a TR-DOS name (8 characters)";
    case Kind::MoreAfterName:
      return verb + " \"" + why.name + "\" followed by more is not a form known here";
    case Kind::UnknownForm:
      return verb + " \"" + why.name + "\" with what follows it is not a form known here";
    case Kind::MachineCode:
      break;
  }
  return "machine code in this line calls TR-DOS";
}

}  // namespace cli
