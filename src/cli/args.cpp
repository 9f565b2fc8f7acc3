#include "cli/args.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace cli {

namespace {

enum class Opt {
  Help,
  Version,
  Tape,
  NoAutostart,
  TapeLoaders,
  Wait,
  Dir,
  Format,
  Jobs,
  Json,
  Force
};

struct OptionDef {
  Opt opt;
  char short_name;  // 0: long only
  std::string_view long_name;
  bool takes_arg;
  // A number of seconds that may follow: "--name=ARG" or "-nARG" as with
  // any argument, and also the next word when it is a number ("--name 5",
  // "-n 5"); without one the option stands alone.
  bool optional_number = false;
};

constexpr std::array<OptionDef, 11> kOptions = {{
    {Opt::Help, 'h', "help", false},
    {Opt::Version, 'V', "version", false},
    {Opt::Tape, 't', "tape", true},
    {Opt::NoAutostart, 0, "no-autostart", false},
    {Opt::TapeLoaders, 0, "tape-loaders", false},
    {Opt::Wait, 'w', "wait", false, true},
    {Opt::Dir, 'd', "dir", true},
    {Opt::Format, 0, "format", true},
    {Opt::Jobs, 'j', "jobs", true},
    {Opt::Json, 0, "json", false},
    {Opt::Force, 'f', "force", false},
}};

struct Seen {
  Opt opt;
  std::string spelled;  // as the user wrote it, for messages
  // Empty both without an argument and with an empty one, so "--wait=" means the same as "--wait".
  std::string arg;
};

// Once `decided` is set the scan has stopped, and the two lists may hold only part of the command
// line.
struct Scan {
  std::vector<Seen> options;
  std::vector<std::string> operands;
  std::optional<Command> decided;  // help, version or a fault, first met
};

// A number as a word on its own: digits, with a decimal point at most, and
// nothing else (no sign, no "inf"). Only such a word is taken as the
// argument of an option that may go without one.
bool is_number(std::string_view word) {
  bool digit = false, point = false;
  for (const char c : word) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

// The word after an option that may take a number, taken as its argument:
// a number, or one with a sign, which the option then refuses rather than
// leave it to be read as an option or a name.
bool number_follows(std::string_view word) {
  if (!word.empty() && (word[0] == '-' || word[0] == '+')) word.remove_prefix(1);
  return is_number(word);
}

Command wrong(std::string error) {
  Command c;
  c.kind = Command::Kind::Wrong;
  c.error = std::move(error);
  return c;
}

// Help and version end the scan as soon as they are met, as a fault does.
std::optional<Command> takes_effect(Opt opt) {
  if (opt != Opt::Help && opt != Opt::Version) return std::nullopt;
  Command c;
  c.kind = opt == Opt::Help ? Command::Kind::Help : Command::Kind::Version;
  return c;
}

// An exact name wins over a prefix: "--tape" is the tape option although "tape-loaders" begins
// with it too, while "--ta" fits both and is ambiguous. An empty name, as in "--=x", is a prefix
// of them all and so ambiguous as well. Null means not found or ambiguous; the flag tells which.
const OptionDef* find_long(std::string_view name, bool& ambiguous) {
  const OptionDef* found = nullptr;
  ambiguous = false;
  for (const auto& def : kOptions) {
    if (def.long_name == name) return &def;
    if (def.long_name.substr(0, name.size()) == name) {
      if (found) ambiguous = true;
      found = &def;
    }
  }
  return ambiguous ? nullptr : found;
}

const OptionDef* find_short(char c) {
  for (const auto& def : kOptions) {
    // The test for 0 keeps a zero character in a word from matching a long-only option.
    if (def.short_name != 0 && def.short_name == c) return &def;
  }
  return nullptr;
}

// One long option at args[i]: "--name", "--name=ARG" or "--name ARG"; `i`
// moves past an argument taken from the next word.
void scan_long(const std::vector<std::string>& args, std::size_t& i, Scan& s) {
  const std::string& word = args[i];
  const std::string_view body = std::string_view(word).substr(2);
  const auto eq = body.find('=');
  const std::string_view name = body.substr(0, eq);
  bool ambiguous = false;
  const OptionDef* def = find_long(name, ambiguous);
  if (!def) {
    s.decided = wrong(std::string(ambiguous ? "option '--" : "unrecognized option '--") +
                      std::string(name) + (ambiguous ? "' is ambiguous" : "'"));
    return;
  }
  const std::string spelled = "--" + std::string(def->long_name);
  Seen seen{def->opt, spelled, {}};
  if (eq != std::string_view::npos) {
    if (!def->takes_arg && !def->optional_number) {
      s.decided = wrong("option '" + spelled + "' doesn't allow an argument");
      return;
    }
    seen.arg = std::string(body.substr(eq + 1));
  } else if (def->takes_arg) {
    if (i + 1 == args.size()) {
      s.decided = wrong("option '" + spelled + "' requires an argument");
      return;
    }
    seen.arg = args[++i];
  } else if (def->optional_number && i + 1 < args.size() && number_follows(args[i + 1])) {
    seen.arg = args[++i];
  }
  s.decided = takes_effect(def->opt);
  s.options.push_back(std::move(seen));
}

// A group of short options at args[i] ("-fw5", "-t NAME"); `i` moves past an
// argument taken from the next word.
void scan_shorts(const std::vector<std::string>& args, std::size_t& i, Scan& s) {
  const std::string& word = args[i];
  for (std::size_t k = 1; k < word.size() && !s.decided; ++k) {
    const OptionDef* def = find_short(word[k]);
    if (!def) {
      s.decided = wrong(std::string("invalid option -- '") + word[k] + "'");
      break;
    }
    Seen seen{def->opt, std::string("-") + word[k], {}};
    if (def->takes_arg) {
      if (k + 1 < word.size()) {
        seen.arg = word.substr(k + 1);
      } else if (i + 1 < args.size()) {
        seen.arg = args[++i];
      } else {
        s.decided = wrong(std::string("option requires an argument -- '") + word[k] + "'");
        break;
      }
      k = word.size();
    } else if (def->optional_number) {
      if (k + 1 < word.size()) {
        seen.arg = word.substr(k + 1);
      } else if (i + 1 < args.size() && number_follows(args[i + 1])) {
        seen.arg = args[++i];
      }
      k = word.size();
    }
    s.decided = takes_effect(def->opt);
    s.options.push_back(std::move(seen));
  }
}

Scan scan(const std::vector<std::string>& args) {
  Scan s;
  for (std::size_t i = 0; i < args.size() && !s.decided; ++i) {
    const std::string& word = args[i];
    if (word == "--") {
      s.operands.insert(s.operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        args.end());
      break;
    }
    if (word.size() < 2 || word[0] != '-') {
      s.operands.push_back(word);
    } else if (word[1] == '-') {
      scan_long(args, i, s);
    } else {
      scan_shorts(args, i, s);
    }
  }
  return s;
}

// A convert option into `c`; what is wrong with it, if anything.
std::optional<std::string> convert_option(const Seen& seen, Command& c) {
  switch (seen.opt) {
    case Opt::Dir:
      if (seen.arg.empty()) return "option '" + seen.spelled + "' needs a folder";
      c.dir = seen.arg;
      break;
    case Opt::Format:
      if (seen.arg != "tap" && seen.arg != "tzx" && seen.arg != "spc") {
        return "option '" + seen.spelled + "' takes tap, tzx or spc, not '" + seen.arg + "'";
      }
      c.format = seen.arg;
      break;
    case Opt::Jobs: {
      char* end = nullptr;
      const long n = std::strtol(seen.arg.c_str(), &end, 10);
      if (end == seen.arg.c_str() || *end != '\0' || n < 1 || n > 1024) {
        return "option '" + seen.spelled + "' takes a number of jobs from 1 to 1024, not '" +
               seen.arg + "'";
      }
      c.jobs = static_cast<unsigned>(n);
      break;
    }
    case Opt::Force:
      c.force = true;
      break;
    default:
      break;
  }
  return std::nullopt;
}

// The command a word names.
std::optional<Command::Kind> command_named(std::string_view name) {
  struct Named {
    std::string_view name;
    Command::Kind kind;
  };
  static constexpr std::array<Named, 5> kCommands = {{
      {"add", Command::Kind::Add},
      {"list", Command::Kind::List},
      {"info", Command::Kind::Info},
      {"clear", Command::Kind::Clear},
      {"convert", Command::Kind::Convert},
  }};
  for (const Named& n : kCommands) {
    if (n.name == name) return n.kind;
  }
  return std::nullopt;
}

// --wait into `c`; what is wrong with it, if anything.
std::optional<std::string> wait_option(const Seen& seen, Command& c) {
  if (c.kind != Command::Kind::Add && c.kind != Command::Kind::Clear) {
    return "option '" + seen.spelled + "' is for add and clear only";
  }
  c.wait_seconds = -1;
  if (!seen.arg.empty()) {
    const double seconds = is_number(seen.arg) ? std::strtod(seen.arg.c_str(), nullptr) : -1;
    if (!(seconds >= 0) || seconds > 1e9) {
      return "option '" + seen.spelled + "' takes a number of seconds, not '" + seen.arg + "'";
    }
    // --wait=0 gives up at once, as without the option.
    c.wait_seconds = seconds;
  }
  return std::nullopt;
}

// One option into `c`, whose kind is known; what is wrong with it, if anything.
std::optional<std::string> take_option(const Seen& seen, Command& c) {
  if (seen.opt == Opt::Wait) return wait_option(seen, c);
  if (seen.opt == Opt::Json) {
    if (c.kind == Command::Kind::Clear) {
      return "option '" + seen.spelled + "' is for add, list, info and convert only";
    }
    c.json = true;
    return std::nullopt;
  }
  const bool for_convert = seen.opt == Opt::Dir || seen.opt == Opt::Format ||
                           seen.opt == Opt::Jobs || seen.opt == Opt::Force;
  if (for_convert) {
    if (c.kind != Command::Kind::Convert)
      return "option '" + seen.spelled + "' is for convert only";
    return convert_option(seen, c);
  }
  if (c.kind != Command::Kind::Add) return "option '" + seen.spelled + "' is for add only";
  if (seen.opt == Opt::Tape) {
    if (seen.arg.empty()) return "option '" + seen.spelled + "' needs a tape name";
    c.tape = seen.arg;
  }
  if (seen.opt == Opt::NoAutostart) c.autostart = false;
  if (seen.opt == Opt::TapeLoaders) c.tape_loaders = true;
  return std::nullopt;
}

// The words after the command `name` into `c`; what is wrong with them, if
// anything.
std::optional<std::string> take_operands(const std::string& name, std::vector<std::string> rest,
                                         Command& c) {
  switch (c.kind) {
    case Command::Kind::Convert:
      if (rest.empty()) return "convert needs at least one IMAGE";
      c.files = std::move(rest);
      break;
    case Command::Kind::Add:
    case Command::Kind::Info:
      if (rest.empty()) return name + " needs at least one FILE";
      c.files = std::move(rest);
      break;
    case Command::Kind::List:
      if (rest.empty()) rest.emplace_back(tape::kDefaultTapeName);
      for (const std::string& tape : rest) {
        if (tape.empty()) return "list needs tape names, not an empty word";
      }
      if (c.json && rest.size() > 1) return "list --json takes one TAPE";
      c.files = std::move(rest);
      break;
    case Command::Kind::Clear:
      if (rest.size() > 1) return name + " takes one TAPE at most";
      if (!rest.empty()) {
        if (rest.front().empty()) return name + " needs a tape name, not an empty word";
        c.tape = rest.front();
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace

Command parse(const std::vector<std::string>& args) {
  Scan s = scan(args);
  if (s.decided) return *s.decided;
  if (s.operands.empty()) return wrong("no command given");

  Command c;
  const std::string name = s.operands.front();
  const auto kind = command_named(name);
  if (!kind) return wrong("unknown command '" + name + "'");
  c.kind = *kind;
  for (const Seen& seen : s.options) {
    if (auto fault = take_option(seen, c)) return wrong(*fault);
  }
  if (auto fault = take_operands(name, {s.operands.begin() + 1, s.operands.end()}, c)) {
    return wrong(*fault);
  }
  return c;
}

}  // namespace cli
