#include "cli/messages.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "files/printable.h"
#include "tape/tape_header.h"

namespace cli {

namespace {

// The errno a code stands for when the failure carries none.
int errno_of(files::ErrorCode code) {
  using files::ErrorCode;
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
  if (error.sys_errno == 0 && error.code == files::ErrorCode::ReadPastEnd) {
    return "unexpected end of file";
  }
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
  return text ? text : "Unknown error " + std::to_string(err);
}

}  // namespace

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

int tape_failure_status(const files::RunError& error) {
  if (error.code == files::ErrorCode::FileNotFound) {
    return static_cast<int>(files::ErrorCode::PathNotFound);
  }
  return static_cast<int>(error.code);
}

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

}  // namespace cli
