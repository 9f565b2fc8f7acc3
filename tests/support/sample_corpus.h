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
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tape_test {

inline bool corpus_required() {
  const char* value = std::getenv("ZXREEL_REQUIRE_CORPUS");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

// The rows of a manifest (tab-separated, the first line naming the columns),
// each split into its columns. A file that cannot be read fails the test.
inline std::vector<std::vector<std::string>> tsv_rows(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> col;
    std::stringstream ss(line);
    for (std::string c; std::getline(ss, c, '\t');) col.push_back(c);
    rows.push_back(std::move(col));
  }
  return rows;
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
