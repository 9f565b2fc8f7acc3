// The file picker: a framed window that lists one folder at a time and
// returns the absolute path of the file the user chooses. A file that holds
// others (the caller says which, through FolderFiles) opens like a folder; a
// name chosen in it comes back as "<file's path>/<name>".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "files/file.h"

namespace console {

// Indexes into PICKCOLORARRAY.
enum PickColor : std::size_t { WINDOWATTR, FRAMEATTR, HEADERATTR, SELECTATTR, ALTNORMAL, ALTHIGH };
using PICKCOLORARRAY = std::array<std::uint8_t, 6>;

// The files that open like a folder, and what they hold. The picker knows
// nothing of what they are; the menu gives one for TR-DOS disk images.
class FolderFiles {
 public:
  virtual ~FolderFiles() = default;
  // The names of what the file at `path` holds, in its own order, when Enter
  // on it should open it like a folder; nullopt when it is to be chosen as a
  // file.
  virtual std::optional<std::vector<std::string>> open(const std::string& path) = 0;
};

// Shows the picker and returns its status: 0 when a file was chosen (FILENAME
// holds its absolute path) or the user left with Esc (FILENAME is empty);
// 2 when a folder to be listed has no entries at all; 4 when there is too
// little memory; 5 when the screen is too narrow; otherwise the run-time error
// code of the failed directory read. The screen, the cursor and the text
// colour are left as they were found, and the process's current directory is
// never changed.
//
// With `why`, a status other than 0 comes with one line that tells the user
// what failed, the folder as the file system spells it (e.g. "cannot list
// /home/u/zx: Permission denied"); *why is emptied when the status is 0.
// The folders are read through `sys`.
std::uint16_t GETFILENAME(Console& console, std::string_view mask, std::uint8_t file_attr,
                          int left_col, int top_row, int bottom_row, int columns,
                          const PICKCOLORARRAY& colors, std::string& FILENAME,
                          std::string* why = nullptr, FolderFiles* files = nullptr,
                          files::Sys& sys = files::posix_sys());

}  // namespace console
