// The only place that sees the terminal library.
#include "console/ncurses_console.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <utility>
#include <vector>

#include "console/break_flag.h"
#include "console/window.h"

// Without this, curses defines macros such as move(), clear() and erase() that
// would rewrite std::move and the Screen's own members.
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace console {

namespace {

constexpr int kEscDelayMs = 25;

// ---- refusals ---------------------------------------------------------------

std::optional<std::string> refuse_non_terminal() {
  bool in = isatty(STDIN_FILENO) != 0;
  bool out = isatty(STDOUT_FILENO) != 0;
  if (in && out) return std::nullopt;
  std::string found = !in && !out ? "neither standard input nor standard output is one"
                      : !in       ? "standard input is not one"
                                  : "standard output is not one";
  return std::string("needs a terminal for input and output, but ") + found;
}

struct Size {
  int cols = 0;
  int rows = 0;
};

// The terminal's size as the kernel reports it, if it does.
std::optional<Size> kernel_terminal_size() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
    return Size{ws.ws_col, ws.ws_row};
  return std::nullopt;
}

std::optional<std::string> refuse_size(const Size& size) {
  if (window_fits(size.cols, size.rows)) return std::nullopt;
  return std::string("needs a terminal of at least ") + std::to_string(kMinWindowCols) + " x " +
         std::to_string(kMinWindowRows) + " (columns x rows), but this one is " +
         std::to_string(size.cols) + " x " + std::to_string(size.rows);
}

// The terminal library takes any type that terminfo describes (the window
// gives the size), so a refused one is one that terminfo has no entry for.
std::string refuse_terminal_type() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0')
    return "needs a terminal type that terminfo describes, but TERM is not set";
  return "needs a terminal type that terminfo describes, but it has no entry for TERM \"" +
         printable(term) + "\"";
}

// A terminal type that terminfo knows but that has no cursor addressing (such
// as "dumb") cannot show the screen.
std::optional<std::string> refuse_unusable() {
  const char* cup = tigetstr("cup");
  if (cup != nullptr && cup != reinterpret_cast<char*>(-1)) return std::nullopt;
  const char* term = std::getenv("TERM");
  return "needs a terminal that can place the cursor, but TERM \"" +
         printable(term == nullptr ? "" : term) + "\" describes one that cannot";
}

// ---- keys -------------------------------------------------------------------

struct NamedKey {
  keys::Named key;
  keys::Modifier mod;
};

struct KeycodeRow {
  int code;
  NamedKey named;
};

using keys::Modifier;
using keys::Named;

// The keys the terminal library has codes of its own for; the keypad's
// corner keys stand for the keys printed on them.
std::optional<NamedKey> named_from_table(int code) {
  static const KeycodeRow kRows[] = {
      {KEY_UP, {Named::Up, Modifier::None}},
      {KEY_DOWN, {Named::Down, Modifier::None}},
      {KEY_LEFT, {Named::Left, Modifier::None}},
      {KEY_RIGHT, {Named::Right, Modifier::None}},
      {KEY_HOME, {Named::Home, Modifier::None}},
      {KEY_FIND, {Named::Home, Modifier::None}},
      {KEY_A1, {Named::Home, Modifier::None}},
      {KEY_END, {Named::End, Modifier::None}},
      {KEY_SELECT, {Named::End, Modifier::None}},
      {KEY_C1, {Named::End, Modifier::None}},
      {KEY_PPAGE, {Named::PgUp, Modifier::None}},
      {KEY_A3, {Named::PgUp, Modifier::None}},
      {KEY_NPAGE, {Named::PgDn, Modifier::None}},
      {KEY_C3, {Named::PgDn, Modifier::None}},
      {KEY_IC, {Named::Ins, Modifier::None}},
      {KEY_DC, {Named::Del, Modifier::None}},
      {KEY_ENTER, {Named::Enter, Modifier::None}},
      {KEY_BACKSPACE, {Named::Backspace, Modifier::None}},
      {KEY_BTAB, {Named::Tab, Modifier::Shift}},
      {KEY_SR, {Named::Up, Modifier::Shift}},
      {KEY_SF, {Named::Down, Modifier::Shift}},
      {KEY_SLEFT, {Named::Left, Modifier::Shift}},
      {KEY_SRIGHT, {Named::Right, Modifier::Shift}},
      {KEY_SHOME, {Named::Home, Modifier::Shift}},
      {KEY_SEND, {Named::End, Modifier::Shift}},
      {KEY_SPREVIOUS, {Named::PgUp, Modifier::Shift}},
      {KEY_SNEXT, {Named::PgDn, Modifier::Shift}},
      {KEY_SIC, {Named::Ins, Modifier::Shift}},
      {KEY_SDC, {Named::Del, Modifier::Shift}},
  };
  for (const KeycodeRow& row : kRows)
    if (row.code == code) return row.named;
  return std::nullopt;
}

// Function keys 1 to 12 are F1..F12, 13 to 24 Shift+F1..F12, 25 to 36
// Ctrl+F1..F12 and 49 to 60 Alt+F1..F12, by the convention of the common
// terminal descriptions.
std::optional<NamedKey> named_function_key(int code) {
  struct FunctionBank {
    int first;
    Modifier mod;
  };
  static constexpr FunctionBank kBanks[] = {
      {1, Modifier::None}, {13, Modifier::Shift}, {25, Modifier::Ctrl}, {49, Modifier::Alt}};
  for (const FunctionBank& bank : kBanks) {
    int n = code - KEY_F(bank.first);
    if (n >= 0 && n < 12)
      return NamedKey{static_cast<Named>(static_cast<int>(Named::F1) + n), bank.mod};
  }
  return std::nullopt;
}

// Keys with modifiers that the terminal description names itself, such as
// "kUP5" for Ctrl+Up: the digit is 2 for Shift, 3 for Alt, 5 for Ctrl.
std::optional<NamedKey> named_by_key_name(int code) {
  struct NameRow {
    std::string_view stem;
    Named key;
  };
  static constexpr NameRow kStems[] = {
      {"kUP", Named::Up},    {"kDN", Named::Down}, {"kLFT", Named::Left}, {"kRIT", Named::Right},
      {"kHOM", Named::Home}, {"kEND", Named::End}, {"kPRV", Named::PgUp}, {"kNXT", Named::PgDn},
      {"kIC", Named::Ins},   {"kDC", Named::Del},
  };
  const char* name = keyname(code);
  if (name == nullptr) return std::nullopt;
  std::string_view text(name);
  if (text.size() < 2) return std::nullopt;
  std::string_view stem = text.substr(0, text.size() - 1);
  Modifier mod;
  switch (text.back()) {
    case '2':
      mod = Modifier::Shift;
      break;
    case '3':
      mod = Modifier::Alt;
      break;
    case '5':
      mod = Modifier::Ctrl;
      break;
    default:
      return std::nullopt;
  }
  for (const NameRow& row : kStems)
    if (row.stem == stem) return NamedKey{row.key, mod};
  return std::nullopt;
}

// The terminal library's key codes.
std::optional<NamedKey> named_from_keycode(int code) {
  if (auto named = named_from_table(code)) return named;
  if (auto named = named_function_key(code)) return named;
  return named_by_key_name(code);
}

// Turning the keypad on puts many terminals into application keypad mode, in
// which the keypad's digits, Enter and operators send Esc, "O" and a letter
// of their own (the same letters on every terminal that has the mode). Some
// terminal descriptions name a few of these after the keypad's corners, some
// not at all; the PC delivers each as its character, so each sequence gets a
// key code of its own here that stands for that character.
struct KeypadRow {
  const char* sequence;
  char32_t ch;
};
constexpr KeypadRow kKeypadRows[] = {
    {"\033Op", U'0'}, {"\033Oq", U'1'}, {"\033Or", U'2'}, {"\033Os", U'3'}, {"\033Ot", U'4'},
    {"\033Ou", U'5'}, {"\033Ov", U'6'}, {"\033Ow", U'7'}, {"\033Ox", U'8'}, {"\033Oy", U'9'},
    {"\033OM", 13},   {"\033Oj", U'*'}, {"\033Ok", U'+'}, {"\033Ol", U','}, {"\033Om", U'-'},
    {"\033On", U'.'}, {"\033Oo", U'/'}, {"\033OX", U'='},
};
// The library numbers the keys a terminal description adds of its own (such
// as "kDC5", Ctrl+Delete) upwards from KEY_MAX, one code for each string the
// description adds; a description holds a few hundred at most, and no more
// than some thousands fit in one. The keypad's codes lie far above those and
// below 0x10000, the most the library keeps for a key.
constexpr int kFirstKeypadCode = 0x6000;
static_assert(kFirstKeypadCode > KEY_MAX + 0x2000);
static_assert(kFirstKeypadCode + static_cast<int>(std::size(kKeypadRows)) <= 0x10000);

void define_keypad_keys() {
  int code = kFirstKeypadCode;
  for (const KeypadRow& row : kKeypadRows) {
    define_key(row.sequence, 0);  // whatever the description called it
    define_key(row.sequence, code++);
  }
}

std::optional<char32_t> keypad_character(int code) {
  int index = code - kFirstKeypadCode;
  if (index < 0 || index >= static_cast<int>(std::size(kKeypadRows))) return std::nullopt;
  return kKeypadRows[index].ch;
}

// The PC composes a character code from Alt and the keypad's digits, and has
// no Alt codes of the keypad's own; with Alt a keypad key gives nothing (its
// Alt+digit codes would read as the main keys', Alt+period as key 4).
keys::Deliveries translate_keycode(int code, bool alt) {
  if (std::optional<char32_t> ch = keypad_character(code)) {
    if (alt) return {};
    return keys::translate_char(*ch);
  }
  std::optional<NamedKey> named = named_from_keycode(code);
  if (!named) return {};
  Modifier mod = named->mod;
  if (alt) {
    if (mod != Modifier::None) return {};  // Alt with a second modifier: the PC has no code
    mod = Modifier::Alt;
  }
  return keys::translate_named(named->key, mod);
}

// The keyboard as the console reads it: the library recognises the terminal
// description's keys and the keypad's, and waits only briefly after an Esc.
void set_up_keyboard() {
  keypad(stdscr, TRUE);
  define_keypad_keys();
  meta(stdscr, TRUE);
  nodelay(stdscr, TRUE);  // the wait for a key is our own, so that a signal can end it
  set_escdelay(kEscDelayMs);
}

// ---- reading ----------------------------------------------------------------

// One read from the terminal library: a character, a key code, or nothing.
struct Input {
  enum class Kind : std::uint8_t { None, Char, Code };
  Kind kind = Kind::None;
  wint_t value = 0;

  bool is_char() const { return kind == Kind::Char; }
};

// What the library has at hand; with `wait_ms`, what it gets within that time.
Input read_input(int wait_ms = 0) {
  if (wait_ms > 0) wtimeout(stdscr, wait_ms);
  wint_t wc = 0;
  int got = wget_wch(stdscr, &wc);
  if (wait_ms > 0) nodelay(stdscr, TRUE);
  if (got == ERR) return {};
  return {got == KEY_CODE_YES ? Input::Kind::Code : Input::Kind::Char, wc};
}

// Puts an input back, to be read next.
void unread(const Input& in) {
  if (in.kind == Input::Kind::Code) ungetch(static_cast<int>(in.value));
  if (in.kind == Input::Kind::Char) unget_wch(static_cast<wchar_t>(in.value));
}

// Reads the rest of an escape sequence that the library did not recognise,
// its Esc and introducer already read. False when nothing of it follows the
// introducer: the Esc and it were Alt and a key.
bool swallow_sequence(char32_t introducer) {
  keys::UnlistedSequence sequence(introducer);
  for (;;) {
    // A terminal sends a sequence at once, but the rest of it may still be on
    // its way.
    Input in = read_input(kEscDelayMs);
    if (!in.is_char()) {
      unread(in);
      return !sequence.empty();
    }
    switch (sequence.feed(static_cast<char32_t>(in.value))) {
      case keys::UnlistedSequence::Step::More:
        continue;
      case keys::UnlistedSequence::Step::Ended:
        return true;
      case keys::UnlistedSequence::Step::Outside:
        unread(in);
        return !sequence.empty();
    }
  }
}

// The key read next, translated.
struct KeyRead {
  bool got = false;        // false: nothing at hand
  bool resized = false;    // the window changed size
  bool interrupt = false;  // the terminal's interrupt key: Ctrl-Break, no delivery
  keys::Deliveries deliveries;
};

// The character the terminal's interrupt key sends (what `stty intr` names),
// or none; raw mode takes the signal away from it, and it is read as a key.
using InterruptChar = std::optional<wint_t>;

// After an Esc: the library has already waited the Esc delay, so whatever is
// at hand now came with the Esc.
keys::Deliveries after_esc(KeyRead& read, InterruptChar intr) {
  Input next = read_input();
  if (next.kind == Input::Kind::None) return keys::translate_char(27);
  if (next.is_char() && next.value == intr) {
    read.interrupt = true;  // Alt and the interrupt key: Ctrl-Break all the same
    return {};
  }
  if (next.kind == Input::Kind::Code) {
    if (next.value != KEY_RESIZE) return translate_keycode(static_cast<int>(next.value), true);
    read.resized = true;
    return keys::translate_char(27);
  }
  auto ch = static_cast<char32_t>(next.value);
  if (keys::UnlistedSequence::introduces(ch)) {
    if (swallow_sequence(ch)) return {};
    return keys::translate_char(ch, true);  // Alt+[ or Alt+O
  }
  if (ch == 27) {
    // A second Esc that the library did not recognise a key after: Alt with
    // a sequence it does not know, or Alt+Esc.
    Input third = read_input();
    if (third.is_char() && keys::UnlistedSequence::introduces(static_cast<char32_t>(third.value)) &&
        swallow_sequence(static_cast<char32_t>(third.value)))
      return {};
    unread(third);
  }
  return keys::translate_char(ch, true);
}

KeyRead read_key(InterruptChar intr) {
  KeyRead read;
  Input in = read_input();
  if (in.kind == Input::Kind::None) return read;
  read.got = true;
  if (in.is_char() && in.value == intr) {
    read.interrupt = true;
  } else if (in.kind == Input::Kind::Code) {
    if (in.value == KEY_RESIZE) {
      read.resized = true;
    } else {
      read.deliveries = translate_keycode(static_cast<int>(in.value), false);
    }
  } else if (in.value == 27) {
    read.deliveries = after_esc(read, intr);
  } else {
    read.deliveries = keys::translate_char(static_cast<char32_t>(in.value));
  }
  return read;
}

// ---- drawing ----------------------------------------------------------------

// PC colour numbers (blue is 1, red 4) to the terminal's (red is 1, blue 4).
constexpr std::array<short, 8> kPcToCurses = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                              COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                              COLOR_YELLOW, COLOR_WHITE};

// Where the locale cannot show the box characters: the terminal's own
// line-drawing character for each (double and single lines alike).
struct AcsRow {
  char32_t ch;
  char acs;
};
// clang-format off
constexpr AcsRow kAcsRows[] = {
    {U'╔', 'l'}, {U'╒', 'l'}, {U'╓', 'l'}, {U'┌', 'l'},
    {U'╗', 'k'}, {U'╕', 'k'}, {U'╖', 'k'}, {U'┐', 'k'},
    {U'╚', 'm'}, {U'╘', 'm'}, {U'╙', 'm'}, {U'└', 'm'},
    {U'╝', 'j'}, {U'╛', 'j'}, {U'╜', 'j'}, {U'┘', 'j'},
    {U'═', 'q'}, {U'─', 'q'}, {U'║', 'x'}, {U'│', 'x'},
    {U'╠', 't'}, {U'╞', 't'}, {U'╟', 't'}, {U'├', 't'},
    {U'╣', 'u'}, {U'╡', 'u'}, {U'╢', 'u'}, {U'┤', 'u'},
    {U'╦', 'w'}, {U'╤', 'w'}, {U'╥', 'w'}, {U'┬', 'w'},
    {U'╩', 'v'}, {U'╧', 'v'}, {U'╨', 'v'}, {U'┴', 'v'},
    {U'╬', 'n'}, {U'╪', 'n'}, {U'╫', 'n'}, {U'┼', 'n'},
    {U'█', '0'}, {U'▒', 'a'}, {U'░', 'a'}, {U'▓', 'a'},
};
// clang-format on

std::optional<char> acs_letter(char32_t ch) {
  for (const AcsRow& row : kAcsRows)
    if (row.ch == ch) return row.acs;
  return std::nullopt;
}

bool locale_is_utf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

}  // namespace

struct NcursesConsole::Terminal {
  SCREEN* screen = nullptr;
  bool utf8 = false;
  bool colours = false;
  int cursor_shown = -1;  // as last set with curs_set; -1 before the first show
  InterruptChar intr;

  // Starts the terminal library on the terminal and checks that it can be
  // used (and, when the kernel did not say, its size); the refusal when not,
  // with the library's screen given back.
  std::optional<std::string> start(bool size_known);
  // The terminal's modes for the menu: raw keys with a Break still
  // Ctrl-Break, no echo, the keyboard set up, and colours where there are any.
  void set_modes();

  struct Look {
    attr_t attrs = A_NORMAL;
    short pair = 0;
  };
  std::array<std::optional<Look>, 256> looks{};  // by PC colour byte, filled on first use

  Look look_of(Attr attr) {
    if (attr == kDefaultAttr) return {};  // pair 0: the terminal's own colours
    auto byte = static_cast<std::size_t>(attr & 0xFF);
    if (!looks[byte]) looks[byte] = make_look(byte);
    return *looks[byte];
  }

  Look make_look(std::size_t byte) const {
    std::size_t fg = byte & 0x0F;
    std::size_t bg = (byte >> 4) & 0x07;  // the blink bit is cleared, as the PC program does
    if (colours) {
      int curses_fg = kPcToCurses[fg & 0x07];
      int curses_bg = kPcToCurses[bg];
      attr_t attrs = A_NORMAL;
      if (fg & 0x08) {
        if (COLORS >= 16) {
          curses_fg += 8;
        } else {
          attrs |= A_BOLD;  // eight-colour terminals show bold as the bright colour
        }
      }
      int pair = alloc_pair(curses_fg, curses_bg);
      if (pair > 0 && pair <= SHRT_MAX) return {attrs, static_cast<short>(pair)};
    }
    // No colours (or no pair left): a cell on a background shows in reverse video.
    return {bg != 0 ? A_REVERSE : A_NORMAL, 0};
  }

  // `wide`: the cell holds a character the terminal shows two columns wide,
  // and the next cell, its tail, is left to it.
  void draw_cell(int y, int x, const Cell& cell, bool wide = false) {
    Look look = look_of(cell.attr);
    attr_t attrs = look.attrs;
    wchar_t text[2] = {L' ', L'\0'};
    std::optional<char> acs = utf8 ? std::nullopt : acs_letter(cell.ch);
    if (acs) {
      chtype glyph = NCURSES_ACS(*acs);
      text[0] = static_cast<wchar_t>(glyph & A_CHARTEXT);
      attrs |= glyph & A_ATTRIBUTES & ~A_COLOR;
    } else {
      auto wc = static_cast<wchar_t>(cell.ch);
      // One cell, one column (or a wide character over its pair of cells):
      // anything else the terminal would show wider, narrower or not at all
      // is shown as "?", as unsafe text is, so that the rows keep their shape.
      if (cell.ch == kWideTail) {
        text[0] = L' ';
      } else if (wcwidth(wc) == (wide ? 2 : 1)) {
        text[0] = wc;
      } else {
        text[0] = L'?';
      }
    }
    cchar_t cc{};
    setcchar(&cc, text, attrs, look.pair, nullptr);
    mvwadd_wch(stdscr, y, x, &cc);  // the bottom-right cell reports ERR but is drawn
  }
};

std::optional<std::string> NcursesConsole::Terminal::start(bool size_known) {
  screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) return refuse_terminal_type();
  set_term(screen);
  std::optional<std::string> why = refuse_unusable();
  // Only the terminal's description knows the size: check it now, before the
  // first paint.
  if (!why && !size_known) why = refuse_size({getmaxx(stdscr), getmaxy(stdscr)});
  if (why) {
    endwin();
    delscreen(screen);
  }
  return why;
}

void NcursesConsole::Terminal::set_modes() {
  raw();
  // raw() also turns off BRKINT; a Break from the terminal is Ctrl-Break, so
  // it should still raise SIGINT. The interrupt key no longer raises it
  // (raw mode delivers every key), so it is read as Ctrl-Break instead.
  termios tio{};
  if (tcgetattr(STDIN_FILENO, &tio) == 0) {
    if (tio.c_cc[VINTR] != _POSIX_VDISABLE) intr = tio.c_cc[VINTR];
    tio.c_iflag |= BRKINT;
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK);
    tcsetattr(STDIN_FILENO, TCSANOW, &tio);
    def_prog_mode();
  }
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  set_up_keyboard();
  utf8 = locale_is_utf8();
  if (has_colors() && start_color() == OK && COLORS >= 8) {
    colours = true;
    use_default_colors();
  }
}

std::unique_ptr<NcursesConsole> NcursesConsole::open(std::string& refusal) {
  if (std::optional<std::string> why = refuse_non_terminal()) {
    refusal = *why;
    return nullptr;
  }
  // The window's own size decides, at start and on every resize, ahead of
  // LINES and COLUMNS from the environment and the terminal description's.
  use_tioctl(TRUE);
  std::optional<Size> kernel_size = kernel_terminal_size();
  if (kernel_size) {
    if (std::optional<std::string> why = refuse_size(*kernel_size)) {
      refusal = *why;
      return nullptr;
    }
  }

  auto terminal = std::make_unique<Terminal>();
  if (std::optional<std::string> why = terminal->start(kernel_size.has_value())) {
    refusal = *why;
    return nullptr;
  }
  terminal->set_modes();
  int rows = getmaxy(stdscr);
  int cols = getmaxx(stdscr);
  return std::unique_ptr<NcursesConsole>(
      new NcursesConsole(Screen(cols, rows), std::move(terminal)));
}

NcursesConsole::NcursesConsole(Screen screen, std::unique_ptr<Terminal> terminal)
    : Console(std::move(screen)), terminal_(std::move(terminal)) {}

NcursesConsole::~NcursesConsole() {
  restore();
}

void NcursesConsole::restore() {
  if (!terminal_ || terminal_->screen == nullptr) return;
  endwin();
  delscreen(terminal_->screen);
  terminal_->screen = nullptr;
}

void NcursesConsole::show(const Screen& screen) {
  if (!terminal_ || terminal_->screen == nullptr) return;
  if (!window_fits(getmaxx(stdscr), getmaxy(stdscr))) {
    werase(stdscr);
    mvwaddstr(stdscr, 0, 0, too_small_notice(getmaxx(stdscr), getmaxy(stdscr)).c_str());
    wrefresh(stdscr);
    return;
  }
  int shown_rows = std::min(screen.rows(), getmaxy(stdscr));
  int shown_cols = std::min(screen.cols(), getmaxx(stdscr));
  for (int row = 1; row <= shown_rows; ++row) {
    for (int col = 1; col <= shown_cols; ++col) {
      const Cell& cell = screen.at(col, row);
      // A wide character and its tail: drawn once, over both columns, when
      // both are in the window; otherwise each half as a cell of its own.
      const bool wide = terminal_->utf8 && cell.ch != kWideTail && col < shown_cols &&
                        screen.at(col + 1, row).ch == kWideTail &&
                        wcwidth(static_cast<wchar_t>(cell.ch)) == 2;
      terminal_->draw_cell(row - 1, col - 1, cell, wide);
      if (wide) ++col;
    }
  }

  bool on_screen = screen.row() <= shown_rows && screen.col() <= shown_cols;
  int cursor = screen.cursor_visible() && on_screen ? 1 : 0;
  if (on_screen) wmove(stdscr, screen.row() - 1, screen.col() - 1);
  if (cursor != terminal_->cursor_shown) {
    curs_set(cursor);
    terminal_->cursor_shown = cursor;
  }
  wrefresh(stdscr);
}

void NcursesConsole::repaint() {
  // Whatever the terminal kept through the resize (or lost, or moved), the
  // whole screen is drawn again from the model.
  clearok(curscr, TRUE);
  show(screen());
}

bool NcursesConsole::wait_for_input() {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  int ready = poll(&fd, 1, -1);
  if (ready < 0) return true;  // EINTR: a signal; the caller looks at the flag
  return (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

bool NcursesConsole::take_key() {
  KeyRead read = read_key(terminal_->intr);
  if (!read.got) return false;
  if (read.resized) repaint();
  if (read.interrupt) break_flag::raise();
  pending_.insert(pending_.end(), read.deliveries.begin(), read.deliveries.end());
  return true;
}

void NcursesConsole::look_for_break() {
  if (!terminal_ || terminal_->screen == nullptr || hung_up_) return;
  // Whatever was typed meanwhile waits in the queue; an interrupt key among
  // it acts now, ahead of the keys typed before it, as a signal would.
  while (!break_flag::pending() && take_key()) {
  }
}

std::optional<Key> NcursesConsole::next_key() {
  if (hung_up_ && pending_.empty()) {
    throw Interrupted{};  // the hang-up was ignored once; there is no terminal left
  }
  if (!terminal_ || terminal_->screen == nullptr) throw Interrupted{};

  for (;;) {
    if (break_flag::pending()) return std::nullopt;
    if (!pending_.empty()) {
      Key key = pending_.front();
      pending_.pop_front();
      return key;
    }
    if (hung_up_) throw Interrupted{};
    if (!take_key()) {
      // Nothing buffered, in the library or the kernel: wait for more.
      if (!wait_for_input()) {
        hung_up_ = true;
        break_flag::raise();
        return std::nullopt;
      }
    }
  }
}

std::optional<std::vector<std::vector<Key>>> NcursesConsole::keys_for_presses(
    const std::string& term, const std::vector<std::string>& presses) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  std::FILE* in = fdopen(fds[0], "r");
  std::FILE* out = std::fopen("/dev/null", "w");
  SCREEN* screen = in != nullptr && out != nullptr ? newterm(term.c_str(), out, in) : nullptr;
  std::optional<std::vector<std::vector<Key>>> result;
  if (screen != nullptr) {
    SCREEN* before = set_term(screen);
    raw();
    noecho();
    nonl();
    set_up_keyboard();
    result.emplace();
    for (const std::string& press : presses) {
      std::vector<Key>& keys = result->emplace_back();
      if (::write(fds[1], press.data(), press.size()) != static_cast<ssize_t>(press.size())) {
        result.reset();
        break;
      }
      for (KeyRead read = read_key(std::nullopt); read.got; read = read_key(std::nullopt))
        keys.insert(keys.end(), read.deliveries.begin(), read.deliveries.end());
    }
    endwin();
    if (before != nullptr) set_term(before);
    delscreen(screen);
  }
  if (in != nullptr) {
    std::fclose(in);
  } else {
    close(fds[0]);
  }
  if (out != nullptr) std::fclose(out);
  close(fds[1]);
  return result;
}

}  // namespace console

#if defined(__SANITIZE_ADDRESS__)
// The terminal library keeps its settings from before the first screen in a
// block that it never frees when no screen comes of them (an unknown TERM).
// The program ends right after; the leak checker of a sanitized build is
// told not to count that block.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:new_prescr\n";
}
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";  // a refusal stays one line on standard error
}
#endif
