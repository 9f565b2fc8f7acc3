// The manual's examples, run as a reader would run them: each command line
// of the page, as groff shows it, goes through sh in a folder of the files it
// names, and does what the text beside it says.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_zxreel.h"
#include "support/disk_images.h"
#include "support/tape_test_support.h"

namespace {

using tape_test::Bytes;

// The text of a line of the page's source as groff prints it: the escapes
// the page uses in its examples, and a failure for any other.
std::string unescaped(const std::string& line) {
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      text += line[i];
      continue;
    }
    const std::string rest = line.substr(i + 1);
    if (rest.starts_with("-")) {
      text += '-';
      i += 1;
    } else if (rest.starts_with("e")) {
      text += '\\';
      i += 1;
    } else if (rest.starts_with("&")) {
      i += 1;
    } else if (rest.starts_with("(aq")) {
      text += '\'';
      i += 3;
    } else if (rest.starts_with("(dq")) {
      text += '"';
      i += 3;
    } else {
      ADD_FAILURE() << "an escape this test does not read, in: " << line;
      return {};
    }
  }
  return text;
}

// Every command line in the page's example blocks (.EX/.EE, .nf/.fi): the
// lines that start with the program's name and a blank. (Lines of what the
// program says start "zxreel:".)
std::vector<std::string> example_commands(const std::string& page) {
  std::vector<std::string> commands;
  std::istringstream in(page);
  bool in_block = false;
  for (std::string line; std::getline(in, line);) {
    if (line == ".EX" || line == ".nf") {
      in_block = true;
    } else if (line == ".EE" || line == ".fi") {
      in_block = false;
    } else if (in_block && line.starts_with("zxreel ")) {
      commands.push_back(unescaped(line));
    }
  }
  return commands;
}

// The lines of the page as a reader sees it, stripped of their indent.
std::vector<std::string> rendered_lines(const tape_test::TempDir& dir, const std::string& page) {
  const auto r = cli_test::run_shell(
      "groff -man -Tutf8 -P-cbou '" + page + "' >" + dir.file(".rendered"), dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(cli_test::slurp(dir.file(".rendered")));
  for (std::string line; std::getline(in, line);) {
    const auto start = line.find_first_not_of(' ');
    lines.push_back(start == std::string::npos ? "" : line.substr(start));
  }
  return lines;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ManualExamples, EachRunsThroughShAndDoesWhatTheTextSays) {
  tape_test::TempDir dir;
  // The files the examples name: a BASIC loader,
  //   10 RANDOMIZE USR 15619: REM : LOAD "game" CODE
  // with autostart line 10, the code it loads, and a disk image of both.
  const Bytes line = {0xF9, 0xC0, '1', '5',  '6', '1', '9', 0x0E, 0,   0,   0x03, 0x3D, 0,
                      ':',  0xEA, ':', 0xEF, '"', 'g', 'a', 'm',  'e', '"', 0xAF, 0x0D};
  Bytes program = {0x00, 0x0A, static_cast<std::uint8_t>(line.size()), 0x00};
  program.insert(program.end(), line.begin(), line.end());
  const auto length = static_cast<std::uint16_t>(program.size());
  const Bytes boot =
      tape_test::hobeta("boot", 'B', length, length, tape_test::with_autostart(program, 10));
  const Bytes game = tape_test::hobeta("game", 'C', 32768, 3, {1, 2, 3});
  tape_test::write_all(dir.file("boot.$b"), boot);
  tape_test::write_all(dir.file("game.$c"), game);
  tape_test::write_all(dir.file("game.trd"), tape_test::trd_image({boot, game}));
  // And a TZX tape of both whose code has a wrong checksum: its last byte.
  ASSERT_EQ(
      cli_test::run_zxreel({"add", "-t", "game.tzx", "boot.$b", "game.$c"}, dir.path()).status, 0);
  Bytes tzx = tape_test::read_all(dir.file("game.tzx"));
  tzx.back() ^= 1;
  tape_test::write_all(dir.file("game.tzx"), tzx);
  const std::string damage_at = std::to_string(tzx.size() - 10);  // the code's data block

  auto tape = [&](const std::string& name) {
    return tape_test::read_tape(tape_test::read_all(dir.file(name)), name);
  };
  using Check = std::function<void(const cli_test::Ran&)>;
  // Each example in the page's order, and what its text says it does.
  const std::vector<std::pair<std::string, Check>> expected = {
      {"zxreel list --json game.tzx | jq -r '.entries[] | select(.kind == \"Bytes\") | .name'",
       [&](const cli_test::Ran& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(r.out, "game      \n");
       }},
      {"zxreel list --json game.tzx | jq '.damage[].offset'",
       [&](const cli_test::Ran& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(r.out, damage_at + "\n");
       }},
      {"zxreel add -t game.tap 'boot.$b' 'game.$c'",
       [&](const cli_test::Ran& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(tape_test::entry_names(tape("game.tap")),
                   (std::vector<std::string>{"boot      ", "game      "}));
       }},
      {"zxreel list game.tap",
       [&](const cli_test::Ran& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(contains(
             r.out, "game.tap: TAP, 2 entries, 4 blocks, 82 bytes; every block whole and right\n"))
             << r.out;
       }},
      {"zxreel info *.\\$?",
       [&](const cli_test::Ran& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(r.out.rfind("boot.$b\n", 0), 0u) << r.out;
         EXPECT_TRUE(contains(r.out, "\n\ngame.$c\n")) << r.out;
         EXPECT_FALSE(contains(r.out, "game.trd")) << r.out;
         EXPECT_TRUE(contains(r.out, "  add        takes it\n\n")) << r.out;
       }},
      {"zxreel add --tape-loaders -t fire.tap game.trd",
       [&](const cli_test::Ran& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(contains(r.out, "tape order: game.trd/boot.B, game.trd/game.C\n")) << r.out;
         const auto blocks = tape("fire.tap");
         ASSERT_EQ(tape_test::entry_names(blocks),
                   (std::vector<std::string>{"boot      ", "game      "}));
         const std::string loader(blocks[1].payload.begin(), blocks[1].payload.end());
         EXPECT_FALSE(contains(loader, "15619")) << "the loader no longer calls TR-DOS";
       }},
      {"zxreel list game.tap fire.tap",
       [&](const cli_test::Ran& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(r.out.rfind("game.tap:\n", 0), 0u) << r.out;
         EXPECT_TRUE(contains(r.out, "\n\nfire.tap:\n")) << r.out;
       }},
      {"zxreel clear --wait 5 game.tap",
       [&](const cli_test::Ran& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(tape_test::read_all(dir.file("game.tap")).empty());
         EXPECT_FALSE(tape_test::exists(dir.file("5")));
       }},
  };

  const std::string page = ZXREEL_BUILD_DIR "/zxreel.1";
  const std::vector<std::string> commands = example_commands(cli_test::slurp(page));
  const std::vector<std::string> shown = rendered_lines(dir, page);
  std::vector<std::string> checked;
  for (const auto& [command, check] : expected) checked.push_back(command);
  EXPECT_EQ(commands, checked) << "every example of the manual has its check here, in order";

  // The page's own lines are what runs.
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    EXPECT_NE(std::find(shown.begin(), shown.end(), command), shown.end())
        << "the reader sees another line than the one run";
    const auto it = std::find_if(expected.begin(), expected.end(),
                                 [&](const auto& row) { return row.first == command; });
    const auto ran = cli_test::run_shell(command, dir.path());
    if (it == expected.end()) {
      ADD_FAILURE() << "an example without a check: " << ran.err;
    } else {
      it->second(ran);
    }
  }
}

}  // namespace
