// The key translation: what a terminal reports, and what the program reads.
#include "console/keys.h"

#include <gtest/gtest.h>

#include <vector>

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
    // modifiers on named keys
    {"Shift-Up is Up", translate_named(Named::Up, Modifier::Shift), {0, 0x48}},
    {"Ctrl-Left", translate_named(Named::Left, Modifier::Ctrl), {0, 0x73}},
    {"Alt-Up", translate_named(Named::Up, Modifier::Alt), {0, 0x98}},
    {"Shift-F1", translate_named(Named::F1, Modifier::Shift), {0, 0x54}},
    {"Ctrl-F10", translate_named(Named::F10, Modifier::Ctrl), {0, 0x67}},
    {"Alt-F12", translate_named(Named::F12, Modifier::Alt), {0, 0x8C}},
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

}  // namespace
}  // namespace console::keys
