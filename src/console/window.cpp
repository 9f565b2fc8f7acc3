/*
 * Formats the actual and the needed size into one ASCII line.
 */
#include "console/window.h"

#include <algorithm>

namespace console {

std::string too_small_notice(int cols, int rows) {
  std::string text = "Too small: " + std::to_string(cols) + " x " + std::to_string(rows) +
                     ", needs " + std::to_string(kMinWindowCols) + " x " +
                     std::to_string(kMinWindowRows);
  // A negative width counts as 0; cast directly, it would cut nothing.
  text.resize(std::min(text.size(), static_cast<std::size_t>(std::max(cols, 0))));
  return text;
}

}  // namespace console
