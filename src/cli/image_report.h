// What the command line says on standard error about a TR-DOS disk image
// that promises more than it holds. add and info say it alike.
#pragma once

#include <ostream>
#include <string>

#include "trdos/disk_image.h"

namespace cli {

// Writes to `err`, for the image at `path`:
//  - one line per file whose header lies past the image's end (an SCL whose
//    count promises more headers than it holds):
//      zxreel: game.scl: file 4 of 5 is not in the image: its header lies past its end
//  - with `each_damaged`, one line per file whose sectors lie outside it
//    (add leaves those to its refusal of the file):
//      zxreel: game.scl/boot.B has sectors outside the image
//  - for an SCL whose trailing sum is wrong, or missing behind whole files,
//    a warning:
//      zxreel: warning: game.scl: its trailing sum is wrong
//      zxreel: warning: game.scl: it ends before its trailing sum
// Returns true when some promised file is missing or damaged: the run then
// ends with exit status 1. A sum alone does not change the status.
bool report_image(std::ostream& err, const std::string& path, const trdos::DiskImage& image,
                  bool each_damaged);

}  // namespace cli
