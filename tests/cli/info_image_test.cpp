// zxreel info on TR-DOS disk images: what the image is, then each file as the
// add command would take it, named by its path inside the image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "cli/run_zxreel.h"
#include "support/disk_images.h"
#include "support/mc_fixtures.h"
#include "support/tape_test_support.h"

namespace {

using tape_test::Bytes;
using tape_test::hobeta;

// A BASIC loader with autostart line 10 behind its 20 bytes, and a code file.
std::vector<Bytes> two_files() {
  return {tape_test::with_autostart(hobeta("boot", 'B', 20, 20, Bytes(20, 0x0D)), 10),
          hobeta("code", 'C', 32768, 300, Bytes(300, 1))};
}

// The two files' blocks; each is weighed by its own sectors, which lie at
// `boot_at` and `code_at` in the image (not by the Hobeta file made of it).
std::string files_text(std::uint64_t boot_at, std::uint64_t code_at) {
  return "  name       \"boot    \"\n"
         "  type       B (BASIC program)\n"
         "  length     20 program and variables, 20 program alone\n"
         "  sectors    1\n"
         "  checksum   right\n"
         "  data       256 bytes at offset " +
         std::to_string(boot_at) +
         " of the image, as long as its header says (20 needed)\n"
         "  autostart  line 10\n"
         "  add        takes it\n"
         "\n"
         "disk.X/code.C\n"
         "  name       \"code    \"\n"
         "  type       C (code)\n"
         "  start      32768\n"
         "  length     300\n"
         "  sectors    2\n"
         "  checksum   right\n"
         "  data       512 bytes at offset " +
         std::to_string(code_at) +
         " of the image, as long as its header says (300 needed)\n"
         "  add        takes it\n";
}

std::string with_name(std::string text, const std::string& name) {
  // The search resumes where the new name was put, not behind it, so the name must not contain
  // "disk.X" itself or the loop would not end.
  for (auto at = text.find("disk.X"); at != std::string::npos; at = text.find("disk.X", at)) {
    text.replace(at, 6, name);
  }
  return text;
}

TEST(InfoImage, ListsTheCatalogueWithTheLabelOrTheSum) {
  tape_test::TempDir dir;
  tape_test::write_all(dir.file("disk.trd"), tape_test::trd_image(two_files(), "label"));
  Bytes scl = tape_test::scl_image(two_files());
  tape_test::write_all(dir.file("disk.scl"), scl);
  struct Case {
    const char* file;
    std::string head;
    std::uint64_t boot_at, code_at;  // TRD: track 1; SCL: behind the 2 headers
  } cases[] = {
      {"disk.trd",
       "disk.trd\n"
       "  image      TRD disk image, 655360 bytes\n"
       "  label      \"label\"\n"
       "  free       2541 sectors\n"
       "  files      2\n",
       4096, 4352},
      {"disk.scl",
       "disk.scl\n"
       "  image      SCL disk image, 809 bytes\n"
       "  files      2\n"
       "  sum        right\n",
       37, 293},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto r = cli_test::run_zxreel({"info", c.file}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.head + "\n" + c.file + "/boot.B\n" +
                         with_name(files_text(c.boot_at, c.code_at), c.file));
  }

  scl[tape_test::scl_header(1) + 2] ^= 1;  // a name byte: the files still read
  tape_test::write_all(dir.file("bad.scl"), scl);
  const auto r = cli_test::run_zxreel({"info", "bad.scl"}, dir.path());
  EXPECT_EQ(r.status, 0) << "add takes the files of an image whose sum is wrong";
  EXPECT_NE(r.out.find("  sum        wrong\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "zxreel: warning: bad.scl: its trailing sum is wrong\n");

  // Both streams into one file, as `2>&1` or a terminal gives them: the
  // warning comes behind the image's own lines, before its files.
  const std::string both = dir.file("both.txt");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(both.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(127);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execl(ZXREEL_BINARY, ZXREEL_BINARY, "info", "bad.scl", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const std::string text = cli_test::slurp(both);
  EXPECT_EQ(text.substr(0, text.find("\nbad.scl/")),
            "bad.scl\n"
            "  image      SCL disk image, 809 bytes\n"
            "  files      2\n"
            "  sum        wrong\n"
            "zxreel: warning: bad.scl: its trailing sum is wrong\n");
}

TEST(InfoImage, AFileInsideAnImageAndADamagedOne) {
  tape_test::TempDir dir;
  // Cut inside the code file's second sector.
  tape_test::write_all(dir.file("cut.trd"),
                       tape_test::trd_image(two_files(), "cut", (16 + 2) * 256 + 10));
  const auto one = cli_test::run_zxreel({"info", "cut.trd/boot.B"}, dir.path());
  EXPECT_EQ(one.status, 0) << one.err;
  const std::string files = files_text(4096, 4352);
  EXPECT_EQ(one.out, "cut.trd/boot.B\n" + files.substr(0, files.find("\n\n") + 1));

  const auto all = cli_test::run_zxreel({"info", "cut.trd"}, dir.path());
  EXPECT_EQ(all.status, 1) << "add would refuse the cut file";
  EXPECT_EQ(all.err, "zxreel: cut.trd/code.C has sectors outside the image\n");
  EXPECT_NE(all.out.find("cut.trd/code.C\n"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("  data       2 sectors at offset 4352, but the image ends at 4618\n"
                         "  add        refuses it: has sectors outside the image\n"),
            std::string::npos)
      << all.out;
}

// An image whose lines run past the pieces info writes them in (some
// 76 KiB for 255 files), around a file that cannot be read: every block once,
// in order, each file told apart by its number up to the last.
TEST(InfoImage, ManyFilesKeepTheirOrderAroundAFileThatCannotBeRead) {
  tape_test::TempDir dir;
  std::vector<Bytes> files(255, hobeta("same", 'C', 32768, 3, {1, 2, 3}));
  const std::string image = "many-files-of-one-name.scl";
  tape_test::write_all(dir.file(image), tape_test::scl_image(files));
  const auto alone = cli_test::run_zxreel({"info", image}, dir.path());
  ASSERT_EQ(alone.status, 0) << alone.err;
  ASSERT_GT(alone.out.size(), 64u * 1024);
  std::string numbered;
  for (int n = 1; n <= 255; ++n) {
    numbered +=
        "\n" + image + "/same.C" + (n == 1 ? std::string() : "#" + std::to_string(n)) + "\n";
  }
  std::string named;
  for (auto at = alone.out.find("\n" + image + "/"); at != std::string::npos;
       at = alone.out.find("\n" + image + "/", at + 1)) {
    named += alone.out.substr(at, alone.out.find('\n', at + 1) + 1 - at);
  }
  EXPECT_EQ(named, numbered);

  const auto r = cli_test::run_zxreel({"info", image, "missing.scl", image}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zxreel: missing.scl: No such file or directory\n");
  EXPECT_EQ(r.out, alone.out + "\n" + alone.out);
}

// A boot whose machine code takes its files by name: info says what the
// trace served, and a file the disk has not.
TEST(InfoImage, ABootThatTakesFilesByNameSaysWhatWasTraced) {
  tape_test::TempDir dir;
  struct Row {
    tape_test::ScreenIn screen_in;
    std::string line;
  };
  const Row rows[] = {
      {tape_test::ScreenIn::Files,
       "  traced     2 loads of files, 9 other calls through TR-DOS, 11 calls patched by "
       "--tape-loaders\n"},
      {tape_test::ScreenIn::Boot,
       "  stays:     machine code at #5D69: TR-DOS finds no file \"pic\" (type C) on the disk\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const tape_test::McFixture f{"byname",
                                 "loads_by_name.asm",
                                 "1 REM @\n2 RANDOMIZE USR VAL \"23872\"\n3 PAUSE 0\n",
                                 tape_test::CodeIn::Rem,
                                 1,
                                 row.screen_in};
    std::string why;
    const auto image = tape_test::mc_fixture_image(f, dir.path(), why);
    ASSERT_TRUE(image) << why;
    tape_test::write_all(dir.file("d.trd"), *image);
    const auto r = cli_test::run_zxreel({"info", "d.trd"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(row.line), std::string::npos) << r.out;
  }
}

}  // namespace
