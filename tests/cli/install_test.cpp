// make install: the program and its manual page land under PREFIX, below
// DESTDIR, and the page is well-formed and names the program's version.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cli/run_zxreel.h"
#include "support/tape_test_support.h"

namespace {

int shell(const std::string& command) {
  const int ws = std::system(command.c_str());
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

// cmake --install always writes the list of what it installed into the build
// folder; the test puts back what was there (a user's own make install may
// have left one), so that it leaves nothing outside its own folder.
class ManifestKept {
 public:
  ManifestKept() : was_there_(tape_test::exists(kPath)) {
    if (was_there_) text_ = cli_test::slurp(kPath);
  }
  ~ManifestKept() {
    if (was_there_) {
      std::ofstream(kPath, std::ios::binary | std::ios::trunc) << text_;
    } else {
      std::remove(kPath);
    }
  }
  ManifestKept(const ManifestKept&) = delete;
  ManifestKept& operator=(const ManifestKept&) = delete;

 private:
  static constexpr const char* kPath = ZXREEL_BUILD_DIR "/install_manifest.txt";
  bool was_there_;
  std::string text_;
};

TEST(Install, PutsTheProgramAndItsManualPageUnderPrefixBelowDestdir) {
  tape_test::TempDir dir;
  const std::string root = dir.file("root");
  const ManifestKept manifest;
  ASSERT_EQ(shell("DESTDIR='" + root +
                  "' '" ZXREEL_CMAKE "' --install '" ZXREEL_BUILD_DIR "' --prefix /opt/zx >'" +
                  dir.file("log") + "' 2>&1"),
            0)
      << cli_test::slurp(dir.file("log"));

  const std::string program = root + "/opt/zx/bin/zxreel";
  const std::string page = root + "/opt/zx/share/man/man1/zxreel.1";
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0) << program;
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  ASSERT_TRUE(tape_test::exists(page)) << page;

  const auto version = cli_test::run_zxreel({"--version"}, dir.path());
  ASSERT_EQ(version.out.rfind("zxreel ", 0), 0u);
  const std::string number = version.out.substr(7, version.out.size() - 8);
  const std::string text = cli_test::slurp(page);
  EXPECT_EQ(text.rfind(".TH ZXREEL 1 ", 0), 0u);
  EXPECT_NE(text.find("\"zxreel " + number + "\""), std::string::npos)
      << "the page's title line must name version " << number;

  // groff -ww warns of every fault in the page's markup; -z renders to nothing.
  EXPECT_EQ(shell("groff -man -Tutf8 -ww -z '" + page + "' >'" + dir.file("groff") + "' 2>&1"), 0);
  EXPECT_EQ(cli_test::slurp(dir.file("groff")), "");
}

}  // namespace
