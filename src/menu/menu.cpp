#include "menu/menu.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "menu/add.h"
#include "menu/disk_folders.h"
#include "tape/layout.h"
#include "tape/session.h"

namespace menu {

namespace {

using console::Key;

constexpr std::uint8_t NC = 0x07;  // light grey on black
constexpr std::uint8_t HC = 0x78;  // dark grey on light grey

constexpr std::string_view kBanner =
    "zxreel V" ZXREEL_VERSION "  TR-DOS files to SPC, TAP and TZX tape images";
constexpr int kBlanksAtStart = 30;
constexpr int kBlanksOnChange = 34;

constexpr std::array<std::string_view, 6> kMenuBox = {
    "╔════════════════════════════════╗", "║ 1 - Add file from disk to tape ║",
    "║ 2 - Clear tape                 ║", "║ 3 - Change tape                ║",
    "║ 4 - Exit                       ║", "╚════════════════════════════════╝",
};

// The menu's state; it lives for the whole run.
struct State {
  std::string TAPEFILENAME;
  std::string FTAPE;  // the name the tape image is bound to for this pass of the loop
  Key KEY = 0;
  console::PICKCOLORARRAY COLORS{};
};

// Rows 9 and 10, where the commands say how they went: a line on row 9 (a
// long one wraps onto the rows below) and a note on row 10. Each replaces the
// one before it of its kind, and a line also the note of an earlier command,
// so that nothing of an earlier text is left beside it, whatever their
// lengths and order. The cells each text was last written to are kept, so
// that only those are blanked.
class ResultRows {
 public:
  explicit ResultRows(console::Console& c) : console_(c) {}

  void line(std::string_view text, bool end_line) {
    blank(Owner::Line);
    if (note_stale_) blank(Owner::Note);
    write_at(kLineRow, text, Owner::Line);
    if (end_line) console_.writeln();
  }

  void note(std::string_view text) {
    blank(Owner::Note);
    write_at(kNoteRow, text, Owner::Note);
    note_stale_ = false;
  }

  // A new command begins: a note from an earlier one goes with its result.
  void next_command() { note_stale_ = true; }

 private:
  static constexpr int kLineRow = 9;
  static constexpr int kNoteRow = 10;
  enum class Owner : std::uint8_t { None, Line, Note };

  console::Screen& screen() { return console_.screen(); }
  // Cells from (1, kLineRow) on, row by row, to the last but one cell of the
  // screen (writing the last would scroll it).
  std::size_t cells() {
    return static_cast<std::size_t>((screen().rows() - kLineRow + 1) * screen().cols() - 1);
  }
  std::size_t index_of(int col, int row) {
    return static_cast<std::size_t>((row - kLineRow) * screen().cols() + col - 1);
  }

  void write_at(int row, std::string_view text, Owner who) {
    console_.GOTOXY(1, row);
    console_.write(text);
    // What the text covered, from where it began to where it left the cursor
    // (a text that scrolled the screen counts to its end).
    const std::size_t from = index_of(1, row);
    const std::size_t to = std::min(index_of(screen().col(), screen().row()), cells());
    owner_.resize(cells(), Owner::None);
    for (std::size_t i = from; i < to; ++i) owner_[i] = who;
  }

  // Blanks every cell `who` wrote last, leaving the cursor where it was.
  void blank(Owner who) {
    const int cols = screen().cols();
    for (std::size_t i = 0; i < owner_.size(); ++i) {
      if (owner_[i] != who) continue;
      owner_[i] = Owner::None;
      const int col = static_cast<int>(i % static_cast<std::size_t>(cols)) + 1;
      const int row = static_cast<int>(i / static_cast<std::size_t>(cols)) + kLineRow;
      screen().place(col, row, U' ', screen().text_attr());
    }
  }

  console::Console& console_;
  std::vector<Owner> owner_;  // by cell from (1, kLineRow)
  bool note_stale_ = false;
};

// What the add-file command needs from the screen and the picker.
class ConsoleAddIo final : public AddIo {
 public:
  ConsoleAddIo(console::Console& c, files::Sys& sys, const State& state, ResultRows& rows)
      : console_(c), sys_(sys), state_(state), rows_(rows) {}

  Picked pick() override {
    Picked picked;
    DiskImageFolders images(sys_);
    picked.status = console::GETFILENAME(console_, "*.*", 0xFF, 25, 3, 20, 3, state_.COLORS,
                                         picked.FILENAME, &picker_failure_, &images, sys_);
    return picked;
  }

  // What the picker said when its status was not 0.
  const std::string& picker_failure() const { return picker_failure_; }

  void result_line(std::string_view text, bool end_line) override { rows_.line(text, end_line); }

  char32_t ask(std::string_view question) override {
    rows_.line(question, false);
    console_.GOTOXY(1 + static_cast<int>(question.size()), 9);
    return console_.READKEY();
  }

  void note(std::string_view text) override { rows_.note(text); }

 private:
  console::Console& console_;
  files::Sys& sys_;
  const State& state_;
  ResultRows& rows_;
  std::string picker_failure_;
};

class Menu {
 public:
  Menu(console::Console& c, files::Sys& sys) : console_(c), sys_(sys), rows_(c) {}

  Exit run();

 private:
  // A command either returns to the loop (nullopt) or ends the program.
  using Outcome = std::optional<Exit>;
  struct Command {
    Key key;
    Outcome (Menu::*run)();
  };
  static const std::array<Command, 4> kCommands;

  void start_up();
  void ASKTAPENAME(int trailing_blanks);
  Outcome add_command();
  Outcome clear_command();
  Outcome change_tape();
  Outcome exit_program();
  Exit fail(const files::RunError& error, std::string reason = {});

  console::Console& console_;
  files::Sys& sys_;
  State state_;
  ResultRows rows_;
};

// The four digit keys. Alt+N, Alt+M, Alt+comma and Alt+period act as 1 to 4
// as well, with no row of their own: the key reader delivers them as a zero
// and their PC scan codes, 0x31 to 0x34, which are the characters '1' to '4',
// and the menu takes each delivered character as a key.
const std::array<Menu::Command, 4> Menu::kCommands = {{
    {U'1', &Menu::add_command},
    {U'2', &Menu::clear_command},
    {U'3', &Menu::change_tape},
    {U'4', &Menu::exit_program},
}};

Exit Menu::run() {
  try {
    start_up();
    for (;;) {
      state_.FTAPE = state_.TAPEFILENAME;
      console_.GOTOXY(1, 1);
      state_.KEY = console_.READKEY();
      for (const Command& command : kCommands) {
        if (command.key != state_.KEY) continue;
        rows_.next_command();
        if (Outcome end = (this->*command.run)()) return *end;
        break;
      }
    }
  } catch (const console::Interrupted&) {
    return Exit{255, "^C\n", {}};
  }
}

void Menu::start_up() {
  state_.COLORS = {NC, NC, NC, HC, NC, HC};
  console_.CLRSCR();
  console_.GOTOXY(1, 24);
  console_.writeln(kBanner);
  console_.GOTOXY(1, 1);
  for (std::string_view line : kMenuBox) console_.writeln(line);
  ASKTAPENAME(kBlanksAtStart);
}

void Menu::ASKTAPENAME(int trailing_blanks) {
  console_.write("Enter tape file name [" + std::string(tape::kDefaultTapeName) + "]:");
  state_.TAPEFILENAME = console_.read_line();
  if (state_.TAPEFILENAME.empty()) state_.TAPEFILENAME = tape::kDefaultTapeName;
  console_.GOTOXY(1, 7);
  console_.writeln("tape file name is " + state_.TAPEFILENAME +
                   std::string(static_cast<std::size_t>(trailing_blanks), ' '));
}

Menu::Outcome Menu::add_command() {
  ConsoleAddIo io(console_, sys_, state_, rows_);
  AddEnd end = menu::ADDTOTAPE(sys_, io, state_.FTAPE);
  switch (end.kind) {
    case AddEnd::Kind::Menu:
      return std::nullopt;
    case AddEnd::Kind::PickerFailed:
      console_.writeln("*** ERROR ***");
      return Exit{end.picker_status, "*** ERROR ***\n", console::printable(io.picker_failure())};
    case AddEnd::Kind::Failed:
      break;
  }
  return fail(end.error, end.reason);
}

// Empties the tape image under its lock: opened without truncating, locked,
// an unfinished earlier add undone, then cut to length 0 and flushed.
Menu::Outcome Menu::clear_command() {
  files::Result<ClearEnd> cleared = menu::CLEARTAPE(sys_, state_.FTAPE);
  if (!cleared) return fail(cleared.error());
  if (!cleared->refusal.empty()) rows_.line(cleared->refusal, false);
  if (!cleared->recovery.empty()) rows_.note(cleared->recovery);
  return std::nullopt;
}

Menu::Outcome Menu::change_tape() {
  console_.GOTOXY(1, 7);
  ASKTAPENAME(kBlanksOnChange);
  return std::nullopt;
}

Menu::Outcome Menu::exit_program() {
  console_.CLRSCR();
  return Exit{0, "", {}};
}

// The run-time error report ends the program at once; it is also left on the
// screen model, where the PC would have written it. The place names a file,
// whose name may hold anything.
Exit Menu::fail(const files::RunError& error, std::string reason) {
  std::string report = console::printable(files::format_report(error));
  console_.screen().write(report);
  console_.screen().newline();
  return Exit{static_cast<int>(error.code), report + "\n", console::printable(reason)};
}

}  // namespace

Exit run(console::Console& console, files::Sys& sys) {
  return Menu(console, sys).run();
}

}  // namespace menu
