#include "trdos/loaders.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

#include "tape/formats.h"
#include "trdos/basic.h"
#include "trdos/beta.h"
#include "trdos/tape_header.h"

namespace trdos {

namespace {

namespace b = basic;

// TR-DOS's entries in its ROM, as BASIC and machine code call them.
constexpr std::uint16_t kCommandLine = 15616;  // #3D00: the TR-DOS command line
constexpr std::uint16_t kBasicEntry = 15619;   // #3D03: runs the command in the REM behind
constexpr std::uint16_t kCodeEntry = 15635;    // #3D13: a disk function for machine code
constexpr std::uint16_t kRomCall = 15663;      // #3D2F: a jump back into the 48K ROM
constexpr std::array<std::uint16_t, 4> kEntries = {kCommandLine, kBasicEntry, kCodeEntry, kRomCall};

// One element of the command in a REM.
struct Lexeme {
  enum class Kind { Keyword, String, Number, Name, Symbol };
  Kind kind = Kind::Symbol;
  std::uint8_t token = 0;  // Keyword
  // String: its characters without the quotes; Number: its digits; Name,
  // Symbol: as written. Inside the REM's text.
  std::span<const std::uint8_t> text;

  std::string_view chars() const {
    return {reinterpret_cast<const char*>(text.data()), text.size()};
  }
};

bool is_letter(std::uint8_t c) {
  return std::isalpha(c) != 0 && c < 0x80;
}
bool is_digit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}

// The end of a number written out from `at`: digits, a point, an exponent.
std::size_t number_end(std::span<const std::uint8_t> text, std::size_t at) {
  std::size_t i = at;
  while (i < text.size() && (is_digit(text[i]) || text[i] == '.')) ++i;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && is_digit(text[j])) {
      i = j;
      while (i < text.size() && is_digit(text[i])) ++i;
    }
  }
  return i;
}

std::string as_text(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The command in a REM, either typed as tokens or letter by letter, as
// lexemes; blanks, hidden numbers and control codes are dropped.
void lex(std::span<const std::uint8_t> text, std::vector<Lexeme>& out) {
  out.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint8_t c = text[i];
    if (c == ' ' || c < 0x20 || (c >= 0x80 && c < 0xA5)) {
      i = b::next(text, i);
      continue;
    }
    Lexeme l;
    if (c >= 0xA5) {
      l.kind = Lexeme::Kind::Keyword;
      l.token = c;
      ++i;
    } else if (c == '"') {
      const auto* const open = text.data() + i + 1;
      const auto* const close =
          static_cast<const std::uint8_t*>(std::memchr(open, '"', text.size() - i - 1));
      const std::size_t end = close ? static_cast<std::size_t>(close - text.data()) : text.size();
      l.kind = Lexeme::Kind::String;
      l.text = text.subspan(i + 1, end - i - 1);
      i = std::min(end + 1, text.size());
    } else if (is_digit(c) || c == '.') {
      const std::size_t end = number_end(text, i);
      l.kind = end - i == 1 && c == '.' ? Lexeme::Kind::Symbol : Lexeme::Kind::Number;
      l.text = text.subspan(i, end - i);
      i = end;
    } else if (is_letter(c)) {
      const std::string_view rest(reinterpret_cast<const char*>(text.data()) + i, text.size() - i);
      if (const auto spelled = b::spelled_keyword(rest)) {
        l.kind = Lexeme::Kind::Keyword;
        l.token = spelled->token;
        i += spelled->length;
      } else {
        std::size_t end = i;
        while (end < text.size() && (is_letter(text[end]) || is_digit(text[end]))) ++end;
        if (end < text.size() && text[end] == '$') ++end;
        l.kind = Lexeme::Kind::Name;
        l.text = text.subspan(i, end - i);
        i = end;
      }
    } else {
      l.kind = Lexeme::Kind::Symbol;
      l.text = text.subspan(i, 1);
      ++i;
    }
    out.push_back(l);
  }
}

bool is_symbol(const Lexeme& l, char c) {
  return l.kind == Lexeme::Kind::Symbol && l.text.size() == 1 && l.text[0] == c;
}

// Lexemes written back as a tokenised statement: every number gets its
// hidden form, as the ROM's own editor would have stored it.
void put(std::vector<std::uint8_t>& out, const Lexeme& l) {
  switch (l.kind) {
    case Lexeme::Kind::Keyword:
      out.push_back(l.token);
      break;
    case Lexeme::Kind::String:
      out.push_back('"');
      out.insert(out.end(), l.text.begin(), l.text.end());
      out.push_back('"');
      break;
    case Lexeme::Kind::Number: {
      out.insert(out.end(), l.text.begin(), l.text.end());
      out.push_back(b::kNumberMark);
      const auto form = b::number_form(b::parse_number(l.chars()).value_or(0));
      out.insert(out.end(), form.begin(), form.end());
      break;
    }
    case Lexeme::Kind::Name:
    case Lexeme::Kind::Symbol:
      out.insert(out.end(), l.text.begin(), l.text.end());
      break;
  }
}

// The name as the tape knows it (a drive letter and trailing blanks left
// off), or why it cannot be.
std::optional<std::string_view> tape_name(std::string_view name, CallRefusal& why) {
  if (name.size() >= 2 && name[1] == ':' && is_letter(static_cast<std::uint8_t>(name[0])))
    name.remove_prefix(2);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.empty()) {
    why = {CallRefusal::Kind::NameEmpty};
    return std::nullopt;
  }
  if (name.size() > 8) {
    why = {CallRefusal::Kind::NameTooLong, 0, std::string(name)};
    return std::nullopt;
  }
  return name;
}

// A row per BASIC verb a TR-DOS command in a REM may start with: whether it
// is rewritten for the tape and how, or why it never is. A verb without a
// row has no tape equivalent.
struct Verb {
  std::uint8_t token;
  std::optional<CallRefusal::Kind> refused;  // the verb is never rewritten, and why
  std::uint8_t tape_verb = 0;                // the tape statement's verb
  char type = kBasicType;                    // the type letter of what it loads, by name alone
  bool runs = false;                         // the program it loads must start by itself
  bool forms = false;                        // a form may follow the name (kLoadForms)
};
constexpr Verb kVerbs[] = {
    {b::kLoad, std::nullopt, b::kLoad, kBasicType, false, true},
    {b::kMerge, std::nullopt, b::kMerge},
    {b::kRun, std::nullopt, b::kLoad, kBasicType, true},
    {b::kSave, CallRefusal::Kind::WritesDisk},
    {b::kFormat, CallRefusal::Kind::WritesDisk},
    {b::kMove, CallRefusal::Kind::WritesDisk},
    {b::kNew, CallRefusal::Kind::WritesDisk},  // TR-DOS's NEW renames a file
    {b::kCopy, CallRefusal::Kind::WritesDisk},
    {b::kErase, CallRefusal::Kind::ErasesFiles},
};

// What may follow LOAD "name", and the type letter of the file it loads.
struct Form {
  std::uint8_t token;
  char type;
  bool alone;  // nothing may follow it
};
constexpr Form kLoadForms[] = {
    {b::kScreen, kCodeType, true},
    {b::kCode, kCodeType, false},
    {b::kData, kArrayType, false},
};

// The lexemes of the one command in a REM (its leading colons left off);
// sets `more` when a second command follows.
std::span<const Lexeme> one_command(const std::vector<Lexeme>& all, bool& more) {
  std::size_t first = 0;
  while (first < all.size() && is_symbol(all[first], ':')) ++first;
  std::size_t end = first;
  while (end < all.size() && !is_symbol(all[end], ':')) ++end;
  // Anything but colons after a colon is a second command.
  more = std::any_of(all.begin() + static_cast<std::ptrdiff_t>(end), all.end(),
                     [](const Lexeme& l) { return !is_symbol(l, ':'); });
  return std::span(all).subspan(first, end - first);
}

// Why the command `ls` cannot be rewritten, for a verb that takes a file;
// nullopt when it can, with call.loads and call.statement filled in.
std::optional<CallRefusal> load_form(std::span<const Lexeme> ls, const Verb& verb,
                                     TrdosCall& call) {
  using Kind = CallRefusal::Kind;
  if (ls.size() < 2) return CallRefusal{Kind::NamesNoFile, verb.token};
  if (ls[1].kind != Lexeme::Kind::String) return CallRefusal{Kind::NameNotQuoted};
  CallRefusal why;
  const auto name = tape_name(ls[1].chars(), why);
  if (!name) return why;
  call.loads.name = *name;
  std::vector<std::uint8_t>& statement = call.statement;
  statement.reserve(32);  // a statement of the forms taken is short
  statement.push_back(verb.tape_verb);
  put(statement, Lexeme{Lexeme::Kind::String,
                        0,
                        {reinterpret_cast<const std::uint8_t*>(name->data()), name->size()}});
  if (ls.size() == 2) {
    call.loads.type = verb.type;
    call.runs = verb.runs;
    return std::nullopt;
  }
  if (!verb.forms) return CallRefusal{Kind::MoreAfterName, verb.token, call.loads.name};
  const std::uint8_t kind = ls[2].kind == Lexeme::Kind::Keyword ? ls[2].token : 0;
  const auto form = std::find_if(std::begin(kLoadForms), std::end(kLoadForms), [&](const Form& f) {
    return f.token == kind && (!f.alone || ls.size() == 3);
  });
  if (form == std::end(kLoadForms))
    return CallRefusal{Kind::UnknownForm, verb.token, call.loads.name};
  call.loads.type = form->type;
  for (std::size_t i = 2; i < ls.size(); ++i) put(statement, ls[i]);
  return std::nullopt;
}

// What the command in `rem` (the text behind a REM) becomes on tape, in
// `call`: its statement, the file it loads and whether it runs it; or why
// it cannot be rewritten.
void command_in(std::span<const std::uint8_t> rem, TrdosCall& call) {
  using Kind = CallRefusal::Kind;
  std::vector<Lexeme> all;
  lex(rem, all);
  bool more = false;
  const std::span<const Lexeme> ls = one_command(all, more);
  std::optional<CallRefusal> why;
  if (ls.empty()) {
    why = CallRefusal{Kind::NoCommand};
  } else if (more) {
    why = CallRefusal{Kind::MoreThanOne};
  } else if (ls[0].kind != Lexeme::Kind::Keyword) {
    why = CallRefusal{Kind::NoCommand};
  } else {
    const std::uint8_t token = ls[0].token;
    const auto verb = std::find_if(std::begin(kVerbs), std::end(kVerbs),
                                   [&](const Verb& v) { return v.token == token; });
    if (verb == std::end(kVerbs)) {
      why = CallRefusal{Kind::NoTapeEquivalent, token};
    } else if (verb->refused) {
      why = CallRefusal{*verb->refused, token};
    } else {
      why = load_form(ls, *verb, call);
    }
  }
  if (why) {
    call.refusal = std::move(why);
    call.statement.clear();
    call.loads = {};
  }
}

// The address after USR at `at`: a number written out (its hidden form is
// what runs) or VAL "digits"; with where it ends.
struct Address {
  double value = 0;
  std::size_t end = 0;
};

constexpr std::uint8_t kLet = 0xF1;

// The numeric variables a program sets once, each to a constant
// (LET d = VAL "15619"), by name in lower case.
using Constants = std::vector<std::pair<std::string, double>>;

// A numeric variable's name at `at` (letters and digits from a letter, in
// any case, blanks left out), with where it ends; empty for none, or for a
// string or an array.
std::string variable_at(std::span<const std::uint8_t> text, std::size_t at, std::size_t& end) {
  std::string name;
  end = at;
  if (at >= text.size() || !is_letter(text[at])) return name;
  while (end < text.size() &&
         (is_letter(text[end]) || is_digit(text[end]) || (text[end] == ' ' && !name.empty()))) {
    if (text[end] != ' ') name += static_cast<char>(text[end] | 0x20);
    ++end;
  }
  while (end > at && text[end - 1] == ' ') --end;
  if (end < text.size() && (text[end] == '$' || text[end] == '(')) name.clear();
  return name;
}

std::optional<Address> usr_address(std::span<const std::uint8_t> text, std::size_t at,
                                   const Constants& constants = {}) {
  while (at < text.size() && text[at] == ' ') ++at;
  if (at >= text.size()) return std::nullopt;
  if (is_letter(text[at])) {
    std::size_t end = at;
    const std::string name = variable_at(text, at, end);
    for (const auto& [n, v] : constants) {
      if (!name.empty() && n == name) return Address{v, end};
    }
    return std::nullopt;
  }
  if (is_digit(text[at]) || text[at] == '.') {
    const std::size_t end = number_end(text, at);
    if (end + 6 <= text.size() && text[end] == b::kNumberMark) {
      return Address{b::number_value(text.subspan(end + 1).first<5>()), end + 6};
    }
    const auto v = b::parse_number(
        std::string_view(reinterpret_cast<const char*>(text.data()) + at, end - at));
    if (!v) return std::nullopt;
    return Address{*v, end};
  }
  if (text[at] == b::kVal) {
    std::size_t q = at + 1;
    while (q < text.size() && text[q] == ' ') ++q;
    if (q >= text.size() || text[q] != '"') return std::nullopt;
    std::size_t close = q + 1;
    while (close < text.size() && text[close] != '"') ++close;
    if (close >= text.size()) return std::nullopt;
    std::string digits = as_text(text.subspan(q + 1, close - q - 1));
    digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
    const auto v = b::parse_number(digits);
    if (!v) return std::nullopt;
    return Address{*v, close + 1};
  }
  return std::nullopt;
}

std::string trimmed(std::string s) {
  // In place: the string keeps its buffer.
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

// Machine code in a line that calls or jumps to one of TR-DOS's entries.
bool calls_trdos_from_code(std::span<const std::uint8_t> text) {
  if (text.size() < 3) return false;
  // Each opcode sought with memchr: most lines hold neither.
  for (const std::uint8_t op : {std::uint8_t{0xCD}, std::uint8_t{0xC3}}) {  // CALL nn, JP nn
    const std::uint8_t* const last = text.data() + text.size() - 2;  // an opcode with its word
    for (const std::uint8_t* p = text.data();
         (p = static_cast<const std::uint8_t*>(
              std::memchr(p, op, static_cast<std::size_t>(last - p)))) != nullptr;
         ++p) {
      const std::uint16_t target = tape::le16(text, static_cast<std::size_t>(p - text.data()) + 1);
      if (std::find(kEntries.begin(), kEntries.end(), target) != kEntries.end()) return true;
    }
  }
  return false;
}

// The USR at `usr` in a line's text (its closing 0x0D left off), in the
// statement that starts at `statement`. A call of a TR-DOS entry goes into
// `calls`, and `resume` moves on to the colon behind it; true when the rest
// of the line is the call's REM.
bool scan_call(std::span<const std::uint8_t> body, const b::Line& line, std::size_t statement,
               std::size_t usr, std::vector<TrdosCall>& calls, std::size_t& resume,
               const Constants& constants) {
  const std::size_t size = body.size();
  const auto address = usr_address(body, usr + 1, constants);
  if (!address) return false;
  const auto it = std::find(kEntries.begin(), kEntries.end(), address->value);
  if (it == kEntries.end()) return false;
  // The calling statement ends here, at a colon or the line's end.
  std::size_t end = address->end;
  while (end < size && body[end] == ' ') ++end;
  if (end < size && body[end] != ':') return false;  // part of a longer expression
  resume = end;

  TrdosCall& call = calls.emplace_back();
  call.line = line.number;
  call.from = line.text + statement;
  call.line_start = line.start;
  call.line_end = line.end;
  if (*it != kBasicEntry) {
    call.to = line.text + end;
    call.refusal = *it == kCommandLine ? CallRefusal{CallRefusal::Kind::CommandLine}
                                       : CallRefusal{CallRefusal::Kind::CodeEntry, 0, {}, *it};
    return false;
  }
  std::size_t rem = end;
  if (rem < size) ++rem;  // the colon
  while (rem < size && body[rem] == ' ') ++rem;
  if (rem >= size || body[rem] != b::kRem) {
    call.to = line.text + end;
    call.refusal = CallRefusal{CallRefusal::Kind::NoRem};
    return false;
  }
  // The call and the REM behind it, to the line's end.
  call.to = line.text + size;
  command_in(body.subspan(rem + 1), call);
  if (call.rewritable()) call.after = trimmed(b::listing(call.statement));
  return true;
}

void scan_line(std::span<const std::uint8_t> program, const b::Line& line,
               std::vector<TrdosCall>& calls, const Constants& constants) {
  const auto text = program.subspan(line.text, line.end - line.text);
  // The text without its closing 0x0D (a line may lack it).
  const std::size_t size =
      !text.empty() && text.back() == b::kLineEnd ? text.size() - 1 : text.size();
  const auto body = text.first(size);
  std::size_t statement = 0;
  bool quoted = false;
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t c = body[i];
    if (quoted) {  // a string holds characters only: no hidden numbers
      quoted = c != '"';
      ++i;
      continue;
    }
    std::size_t after = b::next(body, i);
    if (c == '"') {
      quoted = true;
    } else if (c == ':' || c == b::kThen) {
      statement = i + 1;
    } else if (c == b::kRem) {
      return;
    } else if (c == b::kUsr) {
      if (scan_call(body, line, statement, i, calls, after, constants)) return;
    }
    i = after;
  }
}

}  // namespace

bool Loader::rewritable() const {
  return !calls.empty() && first_refusal() == nullptr;
}

const TrdosCall* Loader::first_refusal() const {
  for (const TrdosCall& c : calls) {
    if (!c.rewritable()) return &c;
  }
  return nullptr;
}

// The statements LET name = constant of a program, where the constant is a
// number or VAL "digits" and the statement ends with it; a name set more
// than once is left out, for its value then depends on the way the program
// goes.
Constants constants_of(std::span<const std::uint8_t> program) {
  Constants found;
  std::vector<std::string> twice;
  b::each_line(program, [&](const b::Line& line) {
    const auto text = program.subspan(line.text, line.end - line.text);
    bool start = true;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); i = quoted ? i + 1 : b::next(text, i)) {
      const std::uint8_t c = text[i];
      if (c == '"') quoted = !quoted;
      if (quoted) continue;
      if (c == b::kRem) return;
      if (c == ':' || c == b::kThen) {
        start = true;
        continue;
      }
      if (c == ' ') continue;
      const bool let = start && c == kLet;
      start = false;
      if (!let) continue;
      std::size_t end = i + 1;
      while (end < text.size() && text[end] == ' ') ++end;
      const std::string name = variable_at(text, end, end);
      if (name.empty()) continue;
      const bool seen =
          std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.first == name; });
      while (end < text.size() && text[end] == ' ') ++end;
      std::optional<Address> value;
      if (end < text.size() && text[end] == '=') value = usr_address(text, end + 1);
      std::size_t after = value ? value->end : end;
      while (after < text.size() && text[after] == ' ') ++after;
      const bool whole =
          value && (after >= text.size() || text[after] == ':' || text[after] == b::kLineEnd);
      if (seen || !whole) {
        twice.push_back(name);
      } else {
        found.emplace_back(name, value->value);
      }
    }
  });
  std::erase_if(found, [&](const auto& f) {
    return std::find(twice.begin(), twice.end(), f.first) != twice.end();
  });
  return found;
}

Loader find_trdos_calls(std::span<const std::uint8_t> program) {
  Loader loader;
  // Most programs have no LET at all, and are not walked for one.
  const Constants constants = !program.empty() && std::memchr(program.data(), kLet, program.size())
                                  ? constants_of(program)
                                  : Constants{};
  // Lines are searched for machine code only in a program that has some.
  const bool code = calls_trdos_from_code(program);
  // Only a line with a USR token in it can call TR-DOS from BASIC; most
  // lines have none, and the next one is sought once for all of them.
  const auto usr_from = [&](std::size_t at) {
    if (at >= program.size()) return program.size();
    const void* found = std::memchr(program.data() + at, b::kUsr, program.size() - at);
    return found
               ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - program.data())
               : program.size();
  };
  std::size_t usr = usr_from(0);
  b::each_line(program, [&](const b::Line& line) {
    const std::size_t before = loader.calls.size();
    if (usr < line.end) {
      scan_line(program, line, loader.calls, constants);
      usr = usr_from(line.end);
    }
    const auto text = program.subspan(line.text, line.end - line.text);
    if (code && calls_trdos_from_code(text)) {
      TrdosCall call;
      call.line = line.number;
      call.refusal = CallRefusal{CallRefusal::Kind::MachineCode};
      // In line order with what the line's BASIC does.
      loader.calls.insert(loader.calls.begin() + static_cast<std::ptrdiff_t>(before),
                          std::move(call));
    }
  });
  return loader;
}

std::span<const std::uint8_t> basic_program(const Source& source) {
  if (source.bytes.size() < sizeof(BETAHEADER) || source.damage != Damage::None) return {};
  BETAHEADER h{};
  if (!CHECKBETA(std::span<const std::uint8_t, sizeof(BETAHEADER)>(source.bytes.data(),
                                                                   sizeof(BETAHEADER)),
                 h) ||
      !is_basic(h))
    return {};
  const std::size_t total = h.STADR.get();
  if (source.bytes.size() < sizeof(BETAHEADER) + total) return {};
  const std::size_t program = std::min<std::size_t>(h.FLENGTH.get(), total);
  return std::span<const std::uint8_t>(source.bytes).subspan(sizeof(BETAHEADER), program);
}

Loader read_loader(const Source& source) {
  return find_trdos_calls(basic_program(source));
}

std::string listed_call(std::span<const std::uint8_t> program, const TrdosCall& call) {
  if (call.from >= call.to || call.to > program.size()) return {};
  return trimmed(b::listing(program.subspan(call.from, call.to - call.from)));
}

std::optional<std::uint16_t> autostart_of(const Source& source) {
  if (basic_program(source).empty()) return std::nullopt;
  return check_source(source).autostart;
}

std::optional<std::uint16_t> first_line_of(const Source& source) {
  const auto lines = b::read_lines(basic_program(source));
  if (lines.empty()) return std::nullopt;
  return lines.front().number;
}

namespace {

// data[from, end) onto the end of `to`.
void copy_bytes(std::vector<std::uint8_t>& to, std::span<const std::uint8_t> data, std::size_t from,
                std::size_t end) {
  to.insert(to.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
            data.begin() + static_cast<std::ptrdiff_t>(end));
}

// The program in `data` onto `out` with each rewritable call's bytes
// replaced: the lines between go over as they are, in one piece. `copied`:
// the program bytes before it are in `out`. false when a call's line lies
// outside the `program_size` bytes of the program, or grows past a line's
// 16-bit length.
bool rewrite_lines(std::span<const std::uint8_t> data, std::size_t program_size,
                   const std::vector<TrdosCall>& calls, std::vector<std::uint8_t>& out,
                   std::size_t& copied) {
  for (std::size_t k = 0; k < calls.size();) {
    if (!calls[k].rewritable()) {
      ++k;
      continue;
    }
    // The line of this call, with every rewritable call in it.
    const std::size_t start = calls[k].line_start, end = calls[k].line_end;
    if (start < copied || end > program_size) return false;
    copy_bytes(out, data, copied, start);
    const std::size_t head = out.size();
    std::size_t at = start;
    for (; k < calls.size() && calls[k].line_start == start; ++k) {
      const TrdosCall& call = calls[k];
      if (!call.rewritable()) continue;
      copy_bytes(out, data, at, call.from);
      out.insert(out.end(), call.statement.begin(), call.statement.end());
      at = call.to;
    }
    copy_bytes(out, data, at, end);
    copied = end;
    const std::size_t length = out.size() - head - 4;
    if (length > 0xFFFF) return false;
    tape::put_le16(out, head + 2, static_cast<std::uint16_t>(length));
  }
  return true;
}

}  // namespace

Source rewrite_source(const Source& source, const Loader& loader,
                      std::optional<std::uint16_t> autostart) {
  const auto program = basic_program(source);
  const bool any = std::any_of(loader.calls.begin(), loader.calls.end(),
                               [](const TrdosCall& c) { return c.rewritable(); });
  if (program.empty() || (!any && !autostart)) return source;
  auto h = tape::from_bytes<BETAHEADER>(std::span(source.bytes).first<sizeof(BETAHEADER)>());
  const auto data = std::span(source.bytes).subspan(sizeof(BETAHEADER));

  // The new file is built in place behind room for its header.
  constexpr std::size_t kHead = sizeof(BETAHEADER);
  std::vector<std::uint8_t> out;
  out.reserve(source.bytes.size() + 256);  // room for a longer statement or a sector more
  out.resize(kHead);
  std::size_t copied = 0;
  if (!rewrite_lines(data, program.size(), loader.calls, out, copied)) return source;
  // Whatever lies behind the lines (a line number above 16383, a cut line)
  // and the variables stay as they were.
  const std::size_t total = h.STADR.get();
  copy_bytes(out, data, copied, total);
  const std::size_t size = out.size() - kHead;  // the program and its variables
  if (size > 0xFFFF) return source;
  const auto grown = static_cast<long>(size) - static_cast<long>(total);
  const long flength = static_cast<long>(h.FLENGTH.get()) + grown;
  if (flength < 0 || flength > 0xFFFF) return source;
  h.STADR.set(static_cast<std::uint16_t>(size));
  h.FLENGTH.set(static_cast<std::uint16_t>(flength));

  // The autostart record behind the program, where TR-DOS keeps it.
  if (autostart) {
    const auto record = autostart_record(*autostart);
    out.insert(out.end(), record.begin(), record.end());
  } else {
    copy_bytes(out, data, total,
               total + std::min<std::size_t>(kAutostartRecord, data.size() - total));
  }
  const std::size_t sectors = std::min<std::size_t>(255, (out.size() - kHead + 255) / 256);
  out.resize(std::max(out.size(), kHead + sectors * 256), 0);
  h.NSECT = static_cast<std::uint8_t>(sectors);
  h.CW.set(beta_checksum(h));
  const auto head = tape::to_bytes(h);
  std::copy(head.begin(), head.end(), out.begin());
  Source rewritten{source.FILENAME, std::move(out)};
  rewritten.origin = source.origin;
  rewritten.given_autostart = autostart ? autostart : source.given_autostart;
  return rewritten;
}

}  // namespace trdos
