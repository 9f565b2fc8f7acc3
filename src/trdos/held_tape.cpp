#include "trdos/held_tape.h"

#include "trdos/disk_image.h"

namespace trdos {

namespace {

// A file with an image's name that reads without failing: images are only
// read, never written to.
bool is_image(files::Sys& sys, const std::string& TAPEFILENAME, const std::string& real_path) {
  return has_image_name(real_path) && static_cast<bool>(read_disk_image(sys, TAPEFILENAME));
}

tape::OpenOptions options(double wait_seconds) {
  tape::OpenOptions out;
  out.wait_seconds = wait_seconds;
  out.never_written = is_image;
  return out;
}

}  // namespace

files::Result<tape::Opened> open_tape(files::Sys& sys, const std::string& TAPEFILENAME,
                                      double wait_seconds) {
  return tape::open_tape(sys, TAPEFILENAME, options(wait_seconds));
}

files::Result<tape::Cleared> clear_tape(files::Sys& sys, const std::string& TAPEFILENAME,
                                        double wait_seconds) {
  return tape::clear_tape(sys, TAPEFILENAME, options(wait_seconds));
}

}  // namespace trdos
