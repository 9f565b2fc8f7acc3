// What may reach the terminal of a name: text stays, controls and format
// characters become "?"; nothing in it may act as a command or change how the
// text around it reads.
#include "files/printable.h"

#include <gtest/gtest.h>

namespace {

TEST(Printable, PathsKeepTheirTextAndLoseTheirControls) {
  const struct {
    const char* name;
    std::string in, out;
  } rows[] = {
      {"plain ASCII", "games/boot.$b", "games/boot.$b"},
      {"UTF-8 stays", "spi\xc3\xa9l/\xe2\x95\x94.$c", "spi\xc3\xa9l/\xe2\x95\x94.$c"},
      {"a four-byte character stays", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"C0 controls and DEL", std::string("a\x1b[1m\n\t\x7f") + '\0' + "z", "a?[1m????z"},
      {"a C1 control: CSI as U+009B",
       "x\xc2\x9b"
       "2J",
       "x?2J"},
      {"a stray continuation byte", "\x80x", "?x"},
      {"a raw 8-bit CSI",
       "\x9b"
       "2J",
       "?2J"},
      {"an overlong slash", "\xc0\xaf", "??"},
      {"a surrogate", "\xed\xa0\x80", "???"},
      {"a sequence cut short at the end", "ab\xe2\x95", "ab??"},
      {"plain text and UTF-8 kept byte for byte", "/home/u/tapé ╔.$c", "/home/u/tapé ╔.$c"},
      {"clear screen and set title", "\x1b[2J\x1b]0;title\a.$c", "?[2J?]0;title?.$c"},
      {"first character past the C1 controls", "\xC2\xA0", "\xC2\xA0"},
      // Format characters (general category Cf): a right-to-left override
      // shows "cod<U+202E>exe.$c" on a terminal as "codc$.exe".
      {"right-to-left override", "cod\xE2\x80\xAE" "exe.$c", "cod?exe.$c"},
      {"left-to-right and right-to-left marks", "\xE2\x80\x8E" "a\xE2\x80\x8F", "?a?"},
      {"embeddings and pop", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "????"},
      {"isolates U+2066..U+2069",
       "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "????"},
      {"zero-width space and joiner, byte order mark",
       "a\xE2\x80\x8B\xE2\x80\x8D\xEF\xBB\xBF"
       "b",
       "a???b"},
      {"arabic letter mark, soft hyphen", "\xD8\x9C\xC2\xAD", "??"},
      {"a tag character", "\xF3\xA0\x80\x81", "?"},
      {"line and paragraph separators", "a\xE2\x80\xA8\xE2\x80\xA9", "a??"},
      {"neighbours of the format characters stay",
       "\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xB0\xEF\xBB\xBE",
       "\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xB0\xEF\xBB\xBE"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(files::printable(row.in), row.out);
  }
}

// The screen takes the same text as characters, with the same "?".
TEST(Printable, CharactersFollowTheSameRule) {
  EXPECT_EQ(files::printable_chars("a\x1b\xE2\x80\xAE\xFF\xC3\xA9\xE4\xB8\xAD"),
            U"a???\u00E9\u4E2D");
}

TEST(Printable, SpectrumNamesKeepPrintableAsciiOnly) {
  const std::uint8_t name[] = {'B', 'o', 'o', 't', ' ', 0x00, 0x1B, 0x7F, 0x80, 0xC5};
  EXPECT_EQ(files::printable_name(name), "Boot ?????");
}

}  // namespace
