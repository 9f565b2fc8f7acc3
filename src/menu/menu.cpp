#include "menu/menu.h"

#include <array>
#include <string_view>

#include "tape/add.h"
#include "tape/session.h"

namespace menu {

namespace {

using console::Key;

constexpr std::uint8_t NC = 0x07;  // light grey on black
constexpr std::uint8_t HC = 0x78;  // dark grey on light grey

constexpr std::string_view kDefaultTapeName = "tape_zx.spc";
constexpr std::string_view kTapeNamePrompt = "Enter tape file name [tape_zx.spc]:";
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

// What the add-file command needs from the screen and the picker.
class ConsoleAddIo final : public tape::AddIo {
 public:
  ConsoleAddIo(console::Console& c, const State& state) : console_(c), state_(state) {}

  tape::Picked pick() override {
    tape::Picked picked;
    picked.status = console::GETFILENAME(console_, "*.*", 0xFF, 25, 3, 20, 3, state_.COLORS,
                                         picked.FILENAME, &picker_failure_);
    return picked;
  }

  // What the picker said when its status was not 0.
  const std::string& picker_failure() const { return picker_failure_; }

  void result_line(std::string_view text, bool end_line) override {
    console_.GOTOXY(1, 9);
    if (end_line) {
      console_.writeln(text);
    } else {
      console_.write(text);
    }
  }

  char32_t ask(std::string_view question) override {
    console_.GOTOXY(1, 9);
    console_.write(question);
    return console_.READKEY();
  }

 private:
  console::Console& console_;
  const State& state_;
  std::string picker_failure_;
};

class Menu {
 public:
  Menu(console::Console& c, files::Sys& sys) : console_(c), sys_(sys) {}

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
  Outcome ADDTOTAPE();
  Outcome CLEARTAPE();
  void result_line(std::string_view text);
  Outcome change_tape();
  Outcome exit_program();
  Exit fail(const files::RunError& error);

  console::Console& console_;
  files::Sys& sys_;
  State state_;
};

const std::array<Menu::Command, 4> Menu::kCommands = {{
    {U'1', &Menu::ADDTOTAPE},
    {U'2', &Menu::CLEARTAPE},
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
  console_.write(kTapeNamePrompt);
  state_.TAPEFILENAME = console_.read_line();
  if (state_.TAPEFILENAME.empty()) state_.TAPEFILENAME = kDefaultTapeName;
  console_.GOTOXY(1, 7);
  console_.writeln("tape file name is " + state_.TAPEFILENAME +
                   std::string(static_cast<std::size_t>(trailing_blanks), ' '));
}

Menu::Outcome Menu::ADDTOTAPE() {
  ConsoleAddIo io(console_, state_);
  tape::AddEnd end = tape::ADDTOTAPE(sys_, io, state_.FTAPE);
  switch (end.kind) {
    case tape::AddEnd::Kind::Menu:
      return std::nullopt;
    case tape::AddEnd::Kind::PickerFailed:
      console_.writeln("*** ERROR ***");
      return Exit{end.picker_status, "*** ERROR ***\n", console::printable(io.picker_failure())};
    case tape::AddEnd::Kind::Failed:
      break;
  }
  return fail(end.error);
}

// Empties the tape image under its lock: opened without truncating, locked,
// an unfinished earlier add dealt with, then cut to length 0.
Menu::Outcome Menu::CLEARTAPE() {
  files::Result<tape::Session> session = tape::Session::open(sys_, state_.FTAPE);
  if (!session) return fail(session.error());
  if (session->busy()) {
    if (files::Status closed = session->finish(); !closed) return fail(closed.error());
    result_line(session->busy_line());
    return std::nullopt;
  }
  if (!session->recovery_line().empty()) result_line(session->recovery_line());
  if (files::Status cleared = session->clear(); !cleared) return fail(cleared.error());
  if (files::Status closed = session->finish(); !closed) return fail(closed.error());
  return std::nullopt;
}

void Menu::result_line(std::string_view text) {
  console_.GOTOXY(1, 9);
  console_.write(text);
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
Exit Menu::fail(const files::RunError& error) {
  std::string report = console::printable(files::format_report(error));
  console_.screen().write(report);
  console_.screen().newline();
  return Exit{static_cast<int>(error.code), report + "\n", {}};
}

}  // namespace

Exit run(console::Console& console, files::Sys& sys) {
  return Menu(console, sys).run();
}

}  // namespace menu
