// The real sample files live beside the project (ZXREEL_CORPUS_DIR, i.e.
// ../shared/corpus), not in it, so a clone on its own has none. A test that
// reads them starts with
//
//   ZXREEL_NEED_CORPUS(folder);
//
// which skips the test, naming the folder, when it is not there; with
// ZXREEL_REQUIRE_CORPUS=1 in the environment (CI sets it) it fails instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace tape_test {

inline bool corpus_required() {
  const char* value = std::getenv("ZXREEL_REQUIRE_CORPUS");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

}  // namespace tape_test

#define ZXREEL_NEED_CORPUS(folder)                                                          \
  do {                                                                                      \
    if (!std::filesystem::is_directory(folder)) {                                           \
      if (tape_test::corpus_required())                                                     \
        FAIL() << "no corpus at " << (folder) << ", and ZXREEL_REQUIRE_CORPUS asks for it"; \
      GTEST_SKIP() << "no corpus at " << (folder);                                          \
    }                                                                                       \
  } while (false)
