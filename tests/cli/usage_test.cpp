// The usage that --help prints is the one synopsis of the commands; the
// README and the manual page say the same, word for word.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_zxreel.h"

namespace {

// Each command's synopsis in the usage ("zxreel add [-t TAPE] ... FILE..."),
// its wrapped lines joined.
std::vector<std::string> usage_synopses(const std::string& usage) {
  std::vector<std::string> out;
  std::istringstream lines(usage);
  std::string line;
  while (std::getline(lines, line) && !line.empty()) {
    const auto at = line.find("zxreel ");
    const bool continued = line.find_first_not_of(' ') > 7 && at == std::string::npos;
    if (continued && !out.empty()) {
      out.back() += " " + line.substr(line.find_first_not_of(' '));
    } else if (at != std::string::npos) {
      out.push_back(line.substr(at));
    }
  }
  std::erase_if(out, [](const std::string& s) {
    for (const char* command :
         {"zxreel add ", "zxreel clear ", "zxreel list ", "zxreel info ", "zxreel convert "}) {
      if (s.starts_with(command)) return false;
    }
    return true;
  });
  return out;
}

// The SYNOPSIS of the manual page as plain text, one command a line: its
// font macros undone (the words of .B and .I kept, those of .RB, .IR and
// .RI joined without blanks) and "\-" as "-".
std::string man_synopsis(const std::string& page) {
  std::istringstream lines(page);
  std::string line, out;
  bool in = false;
  while (std::getline(lines, line)) {
    if (line.starts_with(".SH")) {
      in = line == ".SH SYNOPSIS";
      continue;
    }
    if (!in) continue;
    if (line == ".br") {
      out += '\n';
      continue;
    }
    const auto space = line.find(' ');
    const std::string macro = line.substr(0, space);
    const std::string args = space == std::string::npos ? "" : line.substr(space + 1);
    // The arguments, a quoted one as it stands inside its quotes.
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < args.size();) {
      if (args[at] == ' ') {
        ++at;
      } else if (args[at] == '"') {
        const auto close = args.find('"', at + 1);
        parts.push_back(args.substr(at + 1, close - at - 1));
        at = close == std::string::npos ? args.size() : close + 1;
      } else {
        const auto end = std::min(args.find(' ', at), args.size());
        parts.push_back(args.substr(at, end - at));
        at = end;
      }
    }
    const bool alternating = macro == ".RB" || macro == ".IR" || macro == ".RI" || macro == ".BR";
    std::string words;
    for (const std::string& part : parts) words += (words.empty() || alternating ? "" : " ") + part;
    for (std::size_t at; (at = words.find("\\-")) != std::string::npos;) words.replace(at, 2, "-");
    if (!out.empty() && out.back() != '\n') out += ' ';
    out += words;
  }
  return out;
}

TEST(Usage, TheReadmeAndTheManualPageGiveTheUsagesSynopsis) {
  const cli_test::Ran help = cli_test::run_zxreel({"--help"}, ".");
  ASSERT_EQ(help.status, 0);
  const std::vector<std::string> synopses = usage_synopses(help.out);
  ASSERT_EQ(synopses.size(), 5u) << help.out;
  const std::string readme = cli_test::slurp(ZXREEL_SOURCE_DIR "/README.md");
  const std::string man = man_synopsis(cli_test::slurp(ZXREEL_SOURCE_DIR "/man/zxreel.1.in"));
  for (const std::string& synopsis : synopses) {
    SCOPED_TRACE(synopsis);
    EXPECT_NE(readme.find("\n" + synopsis), std::string::npos);
    EXPECT_NE(man.find(synopsis + "\n"), std::string::npos) << man;
  }
}

}  // namespace
