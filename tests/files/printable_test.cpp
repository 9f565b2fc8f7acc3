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
      {"right-to-left override", "cod\u202Eexe.$c", "cod?exe.$c"},
      {"left-to-right and right-to-left marks", "\u200Ea\u200F", "?a?"},
      {"embeddings and pop", "\u202A\u202B\u202C\u202D", "????"},
      {"isolates U+2066..U+2069", "\u2066\u2067\u2068\u2069", "????"},
      {"zero-width space and joiner, byte order mark", "a\u200B\u200D\uFEFFb", "a???b"},
      {"arabic letter mark, soft hyphen", "\u061C\u00AD", "??"},
      {"a tag character", "\U000E0001", "?"},
      {"line and paragraph separators", "a\u2028\u2029", "a??"},
      {"neighbours of the format characters stay", "\u2010\u202F\u2070\uFEFE",
       "\u2010\u202F\u2070\uFEFE"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(files::printable(row.in), row.out);
  }
}

// The screen takes the same text as characters, with the same "?".
TEST(Printable, CharactersFollowTheSameRule) {
  EXPECT_EQ(files::printable_chars("a\x1b\u202E\xFF\u00E9\u4E2D"), U"a???\u00E9\u4E2D");
}

TEST(Printable, SpectrumNamesKeepPrintableAsciiOnly) {
  const std::uint8_t name[] = {'B', 'o', 'o', 't', ' ', 0x00, 0x1B, 0x7F, 0x80, 0xC5};
  EXPECT_EQ(files::printable_name(name), "Boot ?????");

  // Every byte value at every place of a name of each length up to 10: names
  // are taken eight or four bytes at a time where they can be, and no byte
  // may slip through.
  for (std::size_t length = 1; length <= 10; ++length) {
    for (unsigned v = 0; v < 256; ++v) {
      for (std::size_t at = 0; at < length; ++at) {
        std::uint8_t bytes[10] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
        bytes[at] = static_cast<std::uint8_t>(v);
        std::string want = std::string("abcdefghij").substr(0, length);
        want[at] = v >= 0x20 && v < 0x7F ? static_cast<char>(v) : '?';
        ASSERT_EQ(files::printable_name(std::span(bytes, length)), want)
            << "byte " << v << " at " << at << " of " << length;
      }
    }
  }
}

}  // namespace
