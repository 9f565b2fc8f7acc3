/*
 * Lists the files of a disk image, testing the path's name first so that other files are not read.
 */
#include "menu/disk_folders.h"

#include "trdos/disk_image.h"

namespace menu {

std::optional<std::vector<std::string>> DiskImageFolders::open(const std::string& path) {
  if (!trdos::has_image_name(path)) return std::nullopt;
  auto image = trdos::read_disk_image(sys_, path);
  // A read error is dropped here: the caller sees only nullopt.
  if (!image.ok() || !*image) return std::nullopt;
  std::vector<std::string> names;
  names.reserve((*image)->files.size());
  for (const trdos::ImageFile& f : (*image)->files) names.push_back(f.path_name);
  return names;
}

}  // namespace menu
