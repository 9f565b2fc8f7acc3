// What the menu's picker opens like a folder: a TR-DOS disk image (a file
// named .trd or .scl, any case, that reads as one), listed by the names its
// files have in a path ("boot.B", "game.C", "game.C#2"), in catalogue order.
// An image that cannot be read is chosen as a file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/picker.h"
#include "files/file.h"

namespace menu {

class DiskImageFolders final : public console::FolderFiles {
 public:
  explicit DiskImageFolders(files::Sys& sys) : sys_(sys) {}
  std::optional<std::vector<std::string>> open(const std::string& path) override;

 private:
  files::Sys& sys_;
};

}  // namespace menu
