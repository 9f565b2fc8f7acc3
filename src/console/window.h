// The terminal window against the screen model: the model keeps the size it
// was given at start, and the window shows as much of it as fits. A window
// narrower than 80 columns or shorter than 24 rows cannot show the program's
// screen; while it is that small it shows a one-line notice instead, and the
// program carries on as before.
#pragma once

#include <string>

namespace console {

inline constexpr int kMinWindowCols = 80;
inline constexpr int kMinWindowRows = 24;  // the 25th row may be missing; it is then not shown

constexpr bool window_fits(int cols, int rows) {
  return cols >= kMinWindowCols && rows >= kMinWindowRows;
}

// The notice for a window too small to show the screen, cut to its width,
// e.g. "Too small: 40 x 10, needs 80 x 24".
std::string too_small_notice(int cols, int rows);

}  // namespace console
