// The file picker: a framed window that lists one folder at a time and
// returns the absolute path of the file the user chooses. A TR-DOS disk image
// (a file named .trd or .scl that reads as one) opens like a folder; a file
// chosen in it comes back as "<image path>/<path_name>" (files::ImageFile).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"

namespace console {

// Indexes into PICKCOLORARRAY.
enum PickColor : std::size_t { WINDOWATTR, FRAMEATTR, HEADERATTR, SELECTATTR, ALTNORMAL, ALTHIGH };
using PICKCOLORARRAY = std::array<std::uint8_t, 6>;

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
std::uint16_t GETFILENAME(Console& console, std::string_view mask, std::uint8_t file_attr,
                          int left_col, int top_row, int bottom_row, int columns,
                          const PICKCOLORARRAY& colors, std::string& FILENAME,
                          std::string* why = nullptr);

}  // namespace console
