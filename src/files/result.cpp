/*
 * Formats an error as one sentence, its code padded to three digits: 5 becomes 005.
 */
#include "files/result.h"

#include <cstdio>

namespace files {

std::string format_report(const RunError& error) {
  char code[8];
  std::snprintf(code, sizeof code, "%03d", static_cast<int>(error.code) % 1000);
  return "Runtime error " + std::string(code) + " at " + error.place + ".";
}

}  // namespace files
