// The key translation: what a terminal reports, and what the program reads.
#include "console/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ncurses_console.h"

namespace console::keys {
namespace {

using Keys = std::vector<Key>;

struct Row {
  const char* name;
  Deliveries got;
  Keys want;
};

Keys as_keys(const Deliveries& d) {
  return Keys(d.begin(), d.end());
}

const Row kRows[] = {
    // characters pass through as themselves
    {"printable ASCII", translate_char(U'a'), {U'a'}},
    {"digit (menu key)", translate_char(U'4'), {U'4'}},
    {"UTF-8 letter", translate_char(U'é'), {U'é'}},
    {"Enter is CR", translate_char(13), {13}},
    {"Esc alone", translate_char(27), {27}},
    {"Ctrl-A", translate_char(1), {1}},
    {"Ctrl-C is an ordinary character", translate_char(3), {3}},
    {"Ctrl-S", translate_char(19), {19}},
    {"Ctrl-Z", translate_char(26), {26}},
    {"Ctrl-J stays a line feed", translate_char(10), {10}},
    {"Tab", translate_char(9), {9}},
    // the erase key, whichever code the terminal sends
    {"erase key as DEL", translate_char(0x7F), {8}},
    {"erase key as BS", translate_char(0x08), {8}},
    {"erase key named by the terminal", translate_named(Named::Backspace), {8}},
    {"Ctrl-@ is extended 3, not a lone zero", translate_char(0), {0, 0x03}},
    // named keys: 0, then the scan code
    {"Up", translate_named(Named::Up), {0, 0x48}},
    {"Down", translate_named(Named::Down), {0, 0x50}},
    {"Left", translate_named(Named::Left), {0, 0x4B}},
    {"Right", translate_named(Named::Right), {0, 0x4D}},
    {"Home", translate_named(Named::Home), {0, 0x47}},
    {"End", translate_named(Named::End), {0, 0x4F}},
    {"PgUp", translate_named(Named::PgUp), {0, 0x49}},
    {"PgDn", translate_named(Named::PgDn), {0, 0x51}},
    {"Ins", translate_named(Named::Ins), {0, 0x52}},
    {"Del", translate_named(Named::Del), {0, 0x53}},
    {"F1", translate_named(Named::F1), {0, 0x3B}},
    {"F10", translate_named(Named::F10), {0, 0x44}},
    {"F11 is not F10 + 1", translate_named(Named::F11), {0, 0x85}},
    {"F12", translate_named(Named::F12), {0, 0x86}},
    {"keypad Enter", translate_named(Named::Enter), {13}},
    // a modifier with a cursor, editing or function key gives nothing: the PC
    // codes of Alt-F7 (0x6E, "n") or Shift-F6 (0x59, "Y") would answer a
    // question, and the 0 in front of any of them would
    {"Shift-Up", translate_named(Named::Up, Modifier::Shift), {}},
    {"Ctrl-Left", translate_named(Named::Left, Modifier::Ctrl), {}},
    {"Alt-Up", translate_named(Named::Up, Modifier::Alt), {}},
    {"Shift-Ins", translate_named(Named::Ins, Modifier::Shift), {}},
    {"Ctrl-Del", translate_named(Named::Del, Modifier::Ctrl), {}},
    {"Alt-PgDn", translate_named(Named::PgDn, Modifier::Alt), {}},
    {"Shift-F6", translate_named(Named::F6, Modifier::Shift), {}},
    {"Ctrl-F10", translate_named(Named::F10, Modifier::Ctrl), {}},
    {"Alt-F7", translate_named(Named::F7, Modifier::Alt), {}},
    {"Alt-F12", translate_named(Named::F12, Modifier::Alt), {}},
    // the keys that keep a meaning with a modifier
    {"Shift-Tab", translate_named(Named::Tab, Modifier::Shift), {0, 0x0F}},
    {"Ctrl-Backspace is 127", translate_named(Named::Backspace, Modifier::Ctrl), {127}},
    // Alt (Esc and the key at once): the four that act as menu keys 1 to 4
    {"Alt-N", translate_char(U'n', true), {0, 0x31}},
    {"Alt-M", translate_char(U'm', true), {0, 0x32}},
    {"Alt-comma", translate_char(U',', true), {0, 0x33}},
    {"Alt-period", translate_char(U'.', true), {0, 0x34}},
    // and the rest of the keyboard
    {"Alt-Q, first of the top letter row", translate_char(U'q', true), {0, 0x10}},
    {"Alt-P, last of the top letter row", translate_char(U'p', true), {0, 0x19}},
    {"Alt-A", translate_char(U'a', true), {0, 0x1E}},
    {"Alt-L", translate_char(U'l', true), {0, 0x26}},
    {"Alt-Z", translate_char(U'z', true), {0, 0x2C}},
    {"Alt-Shift-N as Alt-N", translate_char(U'N', true), {0, 0x31}},
    {"Alt-slash", translate_char(U'/', true), {0, 0x35}},
    {"Alt-Shift-period as Alt-period", translate_char(U'>', true), {0, 0x34}},
    {"Alt-1", translate_char(U'1', true), {0, 0x78}},
    {"Alt-0", translate_char(U'0', true), {0, 0x81}},
    {"Alt-Esc", translate_char(27, true), {0, 0x01}},
    {"Alt-Enter", translate_char(13, true), {0, 0x1C}},
    {"Alt-erase key", translate_char(0x7F, true), {0, 0x0E}},
    // keys the PC has no code for deliver nothing
    {"Alt-UTF-8 letter", translate_char(U'é', true), {}},
    {"Alt-Ctrl-A", translate_char(1, true), {}},
    {"Shift-Enter has no code of its own", translate_named(Named::Enter, Modifier::Shift), {13}},
};

TEST(KeyTranslation, DeliversAsThePcKeyboard) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(as_keys(row.got), row.want);
  }
}

// How much of `rest` (the bytes after Esc and the introducer) an unlisted
// sequence takes, and whether it ended there or ran out.
struct Scanned {
  std::size_t taken = 0;
  bool ended = false;
  bool operator==(const Scanned&) const = default;
};

Scanned scan(char32_t introducer, std::u32string_view rest) {
  UnlistedSequence sequence(introducer);
  Scanned scanned;
  for (char32_t ch : rest) {
    UnlistedSequence::Step step = sequence.feed(ch);
    if (step == UnlistedSequence::Step::Outside) break;
    ++scanned.taken;
    if (step == UnlistedSequence::Step::Ended) {
      scanned.ended = true;
      break;
    }
  }
  EXPECT_EQ(sequence.empty(), scanned.taken == 0);
  return scanned;
}

TEST(UnlistedSequence, EndsAtItsFinalByte) {
  struct ScanRow {
    const char* name;
    char32_t introducer;
    std::u32string rest;
    Scanned want;
  };
  const ScanRow rows[] = {
      {"Shift-Ins, xterm style", U'[', U"2;2~2", {4, true}},
      {"Ctrl-Left, xterm style", U'[', U"1;5Dx", {4, true}},
      {"a final byte alone", U'[', U"A", {1, true}},
      {"private parameters (SGR mouse)", U'[', U"<0;12;5M", {8, true}},
      {"an intermediate byte", U'[', U"1 q", {3, true}},
      {"the Linux console's F1", U'[', U"[AB", {2, true}},
      {"SS3 and one byte", U'O', U"Pq", {1, true}},
      {"SS3 with a parameter", U'O', U"5D", {2, true}},
      {"SS3 has no second bracket", U'O', U"[A", {1, true}},
      {"Shift-Ins, rxvt style, runs out without a final byte", U'[', U"2$", {2, false}},
      {"a control character is not part of it", U'[', U"2;\r", {2, false}},
      {"Esc starts the next one", U'[', U"2\x1b[A", {1, false}},
      {"nothing of it: Alt and the introducer, then Enter", U'[', U"\r", {0, false}},
      {"nor a UTF-8 letter", U'[', U"é", {0, false}},
      {"DEL is outside", U'[', U"\x7f", {0, false}},
  };
  for (const ScanRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(scan(row.introducer, row.rest), row.want);
  }
}

// ---- through the terminal library, per terminal type --------------------

const char* const kTerms[] = {"screen",        "linux", "xterm-256color",
                              "tmux-256color", "vt100", "rxvt-unicode"};

// Modified keys as xterm sends them, and tmux to the program in its pane
// whatever the pane's TERM: Esc [ 1 ; m letter for the arrows, Home, End and
// F1 to F4, Esc [ n ; m ~ for the rest; m is 1, plus 1 for Shift, 2 for Alt
// and 4 for Ctrl: 2 to 8, every mix.
std::vector<std::string> xterm_modified_keys() {
  const char* const letters[] = {"A", "B", "C", "D", "H", "F", "P", "Q", "R", "S"};
  const char* const numbers[] = {"2",  "3",  "5",  "6",  "15", "17",
                                 "18", "19", "20", "21", "23", "24"};
  std::vector<std::string> out;
  for (int m = 2; m <= 8; ++m) {
    std::string mod = std::to_string(m);
    for (const char* letter : letters) out.push_back("\033[1;" + mod + letter);
    for (const char* number : numbers)
      out.push_back(std::string("\033[") + number + ";" + mod + "~");
  }
  return out;
}

// Modified keys as other terminals send them: rxvt's Shift ($), Ctrl (^)
// and Ctrl+Shift (@) on the editing and function keys and its Shift and Ctrl
// arrows, Alt as Esc in front of a key (screen, rxvt, the Linux console), and
// xterm's older modified keys in SS3 form.
const char* const kOtherModifiedKeys[] = {
    "\033[2$",
    "\033[2^",
    "\033[2@",
    "\033[3$",
    "\033[3^",
    "\033[7$",
    "\033[8^",
    "\033[5^",
    "\033[6@",
    "\033[11^",
    "\033[24@",
    "\033[a",
    "\033[d",
    "\033Oa",
    "\033Od",
    "\033\033[2~",
    "\033\033[3~",
    "\033\033OA",
    "\033\033[A",
    "\033\033[D",
    "\033\033[1~",
    "\033\033[4~",
    "\033\033[5~",
    "\033\033OP",
    "\033\033[[A",
    "\033\033[15~",
    "\033\033[24~",
    "\033\033[2;2~",
    "\033\033[1;5D",
    "\033O2P",
    "\033O5A",
    "\033O5C",
    // an Alt and a keypad key in application mode (Alt+period would be key 4)
    "\033\033On",
    "\033\033Oq",
    "\033\033Ol",
};

std::string printable_bytes(const std::string& bytes) {
  std::string out;
  for (char c : bytes) out += c == '\033' ? std::string("ESC ") : std::string(1, c) + " ";
  return out;
}

TEST(TerminalKeys, ModifiedAndUnlistedKeysGiveNothing) {
  std::vector<std::string> presses = xterm_modified_keys();
  presses.insert(presses.end(), std::begin(kOtherModifiedKeys), std::end(kOtherModifiedKeys));
  for (const char* term : kTerms) {
    SCOPED_TRACE(term);
    auto got = NcursesConsole::keys_for_presses(term, presses);
    ASSERT_TRUE(got.has_value()) << "no terminfo entry";
    ASSERT_EQ(got->size(), presses.size());
    for (std::size_t i = 0; i < presses.size(); ++i)
      EXPECT_EQ((*got)[i], Keys{}) << printable_bytes(presses[i]);
  }
}

// What each terminal type sends for its plain keys (its terminfo entry, the
// keypad in application mode), and what the program reads: these keep their
// meaning, and a key right after a swallowed sequence arrives whole.
TEST(TerminalKeys, PlainKeysAndAltLettersKeepTheirCodes) {
  struct Press {
    const char* name;
    std::string bytes;
    Keys want;
  };
  const std::vector<Press> common = {
      {"a digit", "2", {U'2'}},
      {"Esc alone", "\033", {27}},
      {"Alt-N acts as key 1", "\033n", {0, 0x31}},
      {"Alt-period acts as key 4", "\033.", {0, 0x34}},
      {"Alt-[ alone", "\033[", {0, 0x1A}},
      {"Alt-O alone", "\033O", {0, 0x18}},
      {"Alt-Esc", "\033\033", {0, 0x01}},
      {"keypad 1 in application mode", "\033Oq", {U'1'}},
      {"keypad Enter in application mode", "\033OM", {13}},
      {"keypad plus in application mode", "\033Ok", {U'+'}},
      {"the key after a swallowed sequence", "\033[2;2~3", {U'3'}},
      {"Alt+[ then Enter", "\033[\r", {0, 0x1A, 13}},
  };
  struct TermPresses {
    const char* term;
    std::vector<Press> presses;
  };
  const TermPresses own[] = {
      {"screen",
       {{"Up", "\033OA", {0, 0x48}},
        {"Ins", "\033[2~", {0, 0x52}},
        {"Del", "\033[3~", {0, 0x53}},
        {"Home", "\033[1~", {0, 0x47}},
        {"PgDn", "\033[6~", {0, 0x51}},
        {"F1", "\033OP", {0, 0x3B}},
        {"F12", "\033[24~", {0, 0x86}}}},
      {"linux",
       {{"Up", "\033[A", {0, 0x48}},
        {"Ins", "\033[2~", {0, 0x52}},
        {"End", "\033[4~", {0, 0x4F}},
        {"F1", "\033[[A", {0, 0x3B}},
        {"F5", "\033[[E", {0, 0x3F}}}},
      {"xterm-256color",
       {{"Up", "\033OA", {0, 0x48}},
        {"Ins", "\033[2~", {0, 0x52}},
        {"Del", "\033[3~", {0, 0x53}},
        {"Home", "\033OH", {0, 0x47}},
        {"End", "\033OF", {0, 0x4F}},
        {"PgUp", "\033[5~", {0, 0x49}},
        {"F1", "\033OP", {0, 0x3B}},
        {"F5", "\033[15~", {0, 0x3F}},
        {"F12", "\033[24~", {0, 0x86}}}},
      {"tmux-256color",
       {{"Up", "\033OA", {0, 0x48}},
        {"Ins", "\033[2~", {0, 0x52}},
        {"Del", "\033[3~", {0, 0x53}},
        {"End", "\033[4~", {0, 0x4F}},
        {"F1", "\033OP", {0, 0x3B}},
        {"F11", "\033[23~", {0, 0x85}}}},
      {"vt100",
       {{"Up", "\033OA", {0, 0x48}}, {"F1", "\033OP", {0, 0x3B}}, {"F4", "\033OS", {0, 0x3E}}}},
      {"rxvt-unicode",
       {{"Up", "\033[A", {0, 0x48}},
        {"Home", "\033[7~", {0, 0x47}},
        {"Ins", "\033[2~", {0, 0x52}},
        {"F1", "\033[11~", {0, 0x3B}}}},
  };
  for (const TermPresses& t : own) {
    SCOPED_TRACE(t.term);
    std::vector<Press> rows = common;
    rows.insert(rows.end(), t.presses.begin(), t.presses.end());
    std::vector<std::string> presses;
    for (const Press& p : rows) presses.push_back(p.bytes);
    auto got = NcursesConsole::keys_for_presses(t.term, presses);
    ASSERT_TRUE(got.has_value()) << "no terminfo entry";
    ASSERT_EQ(got->size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ((*got)[i], rows[i].want) << rows[i].name;
  }
}

}  // namespace
}  // namespace console::keys
