// make install: the program and its manual page land under PREFIX, below
// DESTDIR, and the page is well-formed and names the program's version; a
// user who may not write there is told what PREFIX does before anything is
// copied.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The project's own Makefile, run as a user who may not write where it would
// install (as root: as nobody, without root's groups), with its build taken
// as done; apart from any make that runs the tests.
TEST(Install, AUserWhoMayNotWriteThereIsToldWhatPrefixDoes) {
  tape_test::TempDir dir = tape_test::TempDir::reachable_by_others();
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(shell("cp '" ZXREEL_SOURCE_DIR "/Makefile' '" + dir.path() + "/'"), 0);
  ASSERT_EQ(::mkdir(dir.file("ro").c_str(), 0555), 0);
  const std::string as_user =
      ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  struct Row {
    const char* name;
    std::string prefix;  // empty: the default
    std::string says;
  };
  const Row rows[] = {
      {"the default place", "", "under /usr/local, but you may not write in /usr/local"},
      {"a PREFIX of the user's", "PREFIX='" + dir.file("ro") + "/zx'",
       "under " + dir.file("ro") + "/zx, but you may not write in " + dir.file("ro") + "."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.prefix.empty() && as_user.empty() && ::access("/usr/local/bin", W_OK) == 0) continue;
    const int status = shell("cd '" + dir.path() + "' && " + as_user +
                             "env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS make -o build install " +
                             row.prefix + " >out 2>err");
    const std::string err = cli_test::slurp(dir.file("err"));
    EXPECT_EQ(status, 2) << err;
    EXPECT_NE(err.find("zxreel: make install puts zxreel " + row.says), std::string::npos) << err;
    EXPECT_NE(err.find("choose another place with PREFIX,\nfor example: make install "
                       "PREFIX=~/.local\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(row.prefix.empty(), err.find("The default place needs root") != std::string::npos)
        << err;
    EXPECT_EQ(cli_test::slurp(dir.file("out")), "") << "the copy was not even begun";
  }
}

}  // namespace
