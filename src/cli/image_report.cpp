/*
 * Turns a loaded image's damage marks, file shortfall and trailing-sum state into lines on `err`,
 * and tells the caller whether files were lost.
 */
#include "cli/image_report.h"

#include "cli/messages.h"
#include "files/printable.h"

namespace cli {

bool report_image(std::ostream& err, const std::string& path, const trdos::DiskImage& image,
                  bool each_damaged) {
  const std::string shown = files::printable(path);
  bool damaged = false;
  for (const trdos::ImageFile& f : image.files) {
    if (f.damage == trdos::Damage::None) continue;
    // Set before `each_damaged` is tested, so damage counts in the result even when no line is
    // written.
    damaged = true;
    if (each_damaged)
      err << "zxreel: " << files::printable(path + "/" + f.path_name) << ' '
          << damage_words(f.damage) << '\n';
  }
  const std::size_t missing = image.missing();
  // Numbering goes on after the files held: 3 held of 5 declared reports files 4 and 5.
  for (std::size_t n = image.files.size() + 1; n <= image.declared_count && missing > 0; ++n) {
    err << "zxreel: " << shown << ": file " << n << " of " << image.declared_count
        << " is not in the image: its header lies past its end\n";
  }
  // With headers missing, nothing is said of the sum.
  if (image.kind == trdos::ImageKind::Scl && missing == 0) {
    if (image.sum == trdos::SclSum::Wrong) {
      err << "zxreel: warning: " << shown << ": its trailing sum is wrong\n";
    } else if (image.sum == trdos::SclSum::Missing && !damaged) {
      err << "zxreel: warning: " << shown << ": it ends before its trailing sum\n";
    }
  }
  return damaged || missing > 0;
}

}  // namespace cli
