// zxreel convert, run as a user runs it: one tape per image, written whole
// or not at all, the report as a table or JSON, the TZX's own blocks read
// back by libspectrum, and the corpus images converted twice to the same
// bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "cli/run_zxreel.h"
#include "support/disk_images.h"
#include "support/mc_fixtures.h"
#include "support/sample_corpus.h"
#include "support/tape_test_support.h"

namespace {

using tape_test::Bytes;

const tape_test::McFixture kBoot{"boot", "reads_screen.asm", tape_test::kCodeInRem,
                                 tape_test::CodeIn::Rem, 10};

// kBoot's disk image, written under each of `names` in `dir`.
::testing::AssertionResult write_boot_image(const tape_test::TempDir& dir,
                                            std::initializer_list<std::string> names) {
  std::string why;
  const auto image = tape_test::mc_fixture_image(kBoot, dir.path(), why);
  if (!image) return ::testing::AssertionFailure() << why;
  for (const std::string& name : names) tape_test::write_all(dir.file(name), *image);
  return ::testing::AssertionSuccess();
}

TEST(ConvertCli, EachImageBecomesOneTapeAndTheReportSaysWhatWasDone) {
  tape_test::TempDir dir;
  ASSERT_TRUE(write_boot_image(dir, {"game.trd"}));
  tape_test::write_all(dir.file("junk.scl"), Bytes{'n', 'o', 't'});
  std::filesystem::create_directory(dir.file("out"));

  auto r = cli_test::run_zxreel(
      {"convert", "-d", "out", "-j", "2", "--json", "game.trd", "junk.scl"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.err;  // junk.scl is no image; game.trd still converts
  EXPECT_EQ(r.out,
            "[\n"
            "{\"image\":\"game.trd\",\"tape\":\"out/game.tzx\",\"outcome\":\"converted\","
            "\"entries\":5,\"calls_patched\":2,\"left\":[],\"needs_128k\":false,"
            "\"bytes_dropped\":0},\n"
            "{\"image\":\"junk.scl\",\"tape\":null,\"outcome\":\"not an image\",\"why\":"
            "\"is not a TRD or SCL disk image\",\"entries\":0,\"calls_patched\":0,\"left\":"
            "[],\"needs_128k\":false,\"bytes_dropped\":0}\n"
            "]\n");
  const Bytes tape = tape_test::read_all(dir.file("out/game.tzx"));
  // The archive information first (0x32), then the entries (0x10).
  std::vector<int> types;
  ASSERT_TRUE(tape_test::libspectrum_block_types(tape, "game.tzx", types));
  ASSERT_EQ(types.size(), 11u);
  EXPECT_EQ(types[0], 0x32);
  for (std::size_t i = 1; i < types.size(); ++i) EXPECT_EQ(types[i], 0x10);
  // 0x32, its length (the count, then type, length and text of the title,
  // the disk's label, and of "Made from game.trd by zxreel " and the version).
  const std::string comment = "Made from game.trd by zxreel " + std::string(ZXREEL_VERSION);
  EXPECT_EQ(Bytes(tape.begin() + 10, tape.begin() + 20),
            (Bytes{0x32, static_cast<std::uint8_t>(1 + 6 + 2 + comment.size()), 0, 2, 0x00, 4, 'b',
                   'o', 'o', 't'}));
  EXPECT_EQ(std::string(tape.begin() + 22, tape.begin() + 22 + static_cast<long>(comment.size())),
            comment);

  // A tape of that name stays unless asked; asked, it is made again the same.
  tape_test::write_all(dir.file("out/game.tzx"), Bytes{1, 2, 3});
  r = cli_test::run_zxreel({"convert", "-d", "out", "game.trd"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(tape_test::read_all(dir.file("out/game.tzx")), (Bytes{1, 2, 3}));
  EXPECT_NE(r.out.find("exists"), std::string::npos) << r.out;
  r = cli_test::run_zxreel({"convert", "-f", "-d", "out", "game.trd"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(tape_test::read_all(dir.file("out/game.tzx")), tape);
  // Nothing but the tapes is left in the folder.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.file("out")))
    ++files;
  EXPECT_EQ(files, 1u);
}

// Two images of one name from two folders, at once: the first tape made
// stays, the other is said to exist.
TEST(ConvertCli, TwoImagesOfOneNameGiveOneTape) {
  tape_test::TempDir dir;
  std::filesystem::create_directory(dir.file("a"));
  std::filesystem::create_directory(dir.file("b"));
  ASSERT_TRUE(write_boot_image(dir, {"a/game.trd", "b/game.trd"}));
  const auto r = cli_test::run_zxreel({"convert", "-j", "2", "--json", "a/game.trd", "b/game.trd"},
                                      dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\"outcome\":\"converted\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"outcome\":\"exists\""), std::string::npos) << r.out;
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
    files += e.path().extension() == ".tzx" || e.path().extension() == ".tmp";
  }
  EXPECT_EQ(files, 1u);
}

TEST(ConvertCli, AWrongOptionIsAUsageError) {
  tape_test::TempDir dir;
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"convert"},
                                             {"convert", "--format", "wav", "a.trd"},
                                             {"convert", "-j", "0", "a.trd"},
                                             {"add", "-f", "a.trd"},
                                             {"clear", "--json"}}) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(cli_test::run_zxreel(args, dir.path()).status, 2);
  }
}

// What cannot be read or written is said on standard error as the other
// commands say it, with the exit status of their table; the other images go
// on.
TEST(ConvertCli, FailuresAreSaidInPlainWordsWithTheCommonExitStatus) {
  tape_test::TempDir dir;
  ASSERT_TRUE(write_boot_image(dir, {"game.trd"}));
  std::filesystem::create_directory(dir.file("sub.trd"));
  std::filesystem::create_directory(dir.file("out"));
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::vector<std::string> made;  // in out/
  };
  const std::vector<Row> rows = {
      {{"convert", "-d", "out", "nosuch.trd", "game.trd"},
       1,
       "zxreel: nosuch.trd: No such file or directory\n",
       {"game.tzx"}},
      {{"convert", "-f", "-d", "out", "sub.trd", "game.trd"},
       1,
       "zxreel: sub.trd: Is a folder\n",
       {"game.tzx"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[3]);
    const auto r = cli_test::run_zxreel(row.args, dir.path());
    EXPECT_EQ(r.status, row.status) << r.out << r.err;
    EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("zxreel: ", 0), 0u) << r.err;
    EXPECT_NE(r.out.find("failed"), std::string::npos) << r.out;
    for (const std::string& name : row.made)
      EXPECT_TRUE(tape_test::exists(dir.file("out/" + name)));
  }
}

// The folder the tapes go to is made where it is missing, as mkdir -p does;
// a file in its way stops the run before any image is read.
TEST(ConvertCli, TheFolderOfTheTapesIsMadeWhereItIsMissing) {
  tape_test::TempDir dir;
  ASSERT_TRUE(write_boot_image(dir, {"game.trd"}));
  const auto made = cli_test::run_zxreel({"convert", "-d", "new/deep", "game.trd"}, dir.path());
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(tape_test::exists(dir.file("new/deep/game.tzx")));
  tape_test::write_all(dir.file("plain"), Bytes{1});
  const auto refused = cli_test::run_zxreel({"convert", "-d", "plain", "game.trd"}, dir.path());
  EXPECT_EQ(refused.status, 3);
  EXPECT_EQ(refused.err, "zxreel: cannot create plain: Not a folder\n");
  EXPECT_EQ(refused.out, "");
}

TEST(ConvertCorpus, EveryImageGivesOneTapeTheSameEachTimeAndListAndInfoAgree) {
  const std::string images = std::string(ZXREEL_CORPUS_DIR) + "/images";
  ZXREEL_NEED_CORPUS(images);
  tape_test::TempDir dir;
  std::vector<std::string> args = {"convert", "--json", "-d", dir.path(), "--format", "tap"};
  std::vector<std::string> names;
  std::map<std::string, std::string> names_ext;
  for (const auto& e : std::filesystem::directory_iterator(images)) {
    const std::string n = e.path().filename().string();
    if (n.ends_with(".trd") || n.ends_with(".scl")) {
      args.push_back(e.path().string());
      names.push_back(n.substr(0, n.size() - 4));
      names_ext[names.back()] = n.substr(n.size() - 4);
    }
  }
  auto r = cli_test::run_zxreel(args, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<Bytes> first;
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    const std::string tape = dir.file(n + ".tap");
    first.push_back(tape_test::read_all(tape));
    // As many entries as the report says, every block whole.
    const auto listed = cli_test::run_zxreel({"list", tape}, dir.path());
    EXPECT_EQ(listed.status, 0) << listed.out;
    const auto blocks = tape_test::read_tape(first.back(), "t.tap");
    const std::string entries = "\"entries\":" + std::to_string(blocks.size() / 2) + ",";
    const auto at = r.out.find("/" + n + ".tap\"");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(entries, at), r.out.find("\"entries\"", at)) << r.out;
    // What info says of the image's programs: the calls patched and 128K.
    const auto info = cli_test::run_zxreel({"info", images + "/" + n + names_ext[n]}, dir.path());
    std::size_t patched = 0;
    for (std::size_t p = info.out.find("calls patched"); p != std::string::npos;
         p = info.out.find("calls patched", p + 1)) {
      const auto num = info.out.rfind(", ", p) + 2;
      patched += std::stoul(info.out.substr(num, p - num));
    }
    const auto object_end = r.out.find('}', at);
    EXPECT_NE(r.out.find("\"calls_patched\":" + std::to_string(patched) + ",", at),
              std::string::npos);
    EXPECT_LT(r.out.find("\"calls_patched\":" + std::to_string(patched) + ",", at), object_end);
    // A tape that needs 128K is one whose info says some program pages (the
    // starter pack's disk menus page too, but stay as they are and do not
    // make their tapes 128K ones).
    if (r.out.find("\"needs_128k\":true", at) < object_end) {
      EXPECT_NE(info.out.find("  128K       needs a 128K Spectrum"), std::string::npos) << n;
    }
    EXPECT_EQ(r.out.find("\"needs_128k\":true", at) < object_end, n == "cd_cptdrexx");
  }
  args.insert(args.begin() + 1, "-f");
  r = cli_test::run_zxreel(args, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(tape_test::read_all(dir.file(names[i] + ".tap")), first[i]) << names[i];
  }
}

}  // namespace
