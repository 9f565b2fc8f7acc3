// The command line's words for why add --tape-loaders leaves a call of
// TR-DOS as it is: one row per kind the loader reader returns.
#include "cli/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row fills a refusal by position: the kind, the keyword's token, the file name, the USR
// address. Fields left off the end keep their defaults, and a row that needs a later one fills
// those before it with 0 or {}, as CodeEntry does to reach 15635.
TEST(CallRefusalText, EachKindIsSaidWithItsFields) {
  using Kind = trdos::CallRefusal::Kind;
  // BASIC keeps a keyword as one byte. The text must turn it back into the word, so 0xF8 gives
  // SAVE.
  constexpr std::uint8_t kSave = 0xF8, kErase = 0xD2, kFormat = 0xD0, kCat = 0xCF, kRun = 0xF7,
                         kLoad = 0xEF, kMerge = 0xD5;
  struct Row {
    trdos::CallRefusal why;
    std::string text;
  };
  // WritesDisk and NamesNoFile come twice to show that the keyword follows the token, and that
  // only RUN adds the note on "boot". The name "ninechars" has nine characters, one over the limit
  // of 8.
  const std::vector<Row> rows = {
      {{Kind::CommandLine}, "USR 15616 enters the TR-DOS command line, which a tape has not"},
      {{Kind::CodeEntry, 0, {}, 15635}, "USR 15635 is a TR-DOS entry for machine code"},
      {{Kind::NoRem}, "no REM with a TR-DOS command follows the call"},
      {{Kind::NoCommand}, "the REM holds no TR-DOS command"},
      {{Kind::MoreThanOne}, "the REM holds more than one TR-DOS command"},
      {{Kind::WritesDisk, kSave}, "SAVE writes to the disk"},
      {{Kind::WritesDisk, kFormat}, "FORMAT writes to the disk"},
      {{Kind::ErasesFiles, kErase}, "ERASE erases files on the disk"},
      {{Kind::NoTapeEquivalent, kCat}, "CAT has no tape equivalent"},
      {{Kind::NamesNoFile, kRun}, "RUN names no file (it would run \"boot\")"},
      {{Kind::NamesNoFile, kLoad}, "LOAD names no file"},
      {{Kind::NameNotQuoted}, "the file name is not written out in quotes"},
      {{Kind::NameEmpty}, "the file name is empty"},
      {{Kind::NameTooLong, 0, "ninechars"},
       "the file name \"ninechars\" is longer than a TR-DOS name (8 characters)"},
      {{Kind::MoreAfterName, kMerge, "x"}, "MERGE \"x\" followed by more is not a form known here"},
      {{Kind::UnknownForm, kLoad, "x"}, "LOAD \"x\" with what follows it is not a form known here"},
      {{Kind::MachineCode}, "machine code in this line calls TR-DOS"},
  };
  for (const Row& row : rows) {
    // Names the row in a failure; the check does not stop the loop, so the later rows still run.
    SCOPED_TRACE(row.text);
    EXPECT_EQ(cli::call_refusal_text(row.why), row.text);
  }
}

}  // namespace
