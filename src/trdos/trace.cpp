#include "trdos/trace.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>

#include "tape/formats.h"
#include "trdos/basic.h"
#include "trdos/cpu.h"

namespace trdos {

namespace {

namespace b = trdos::basic;

constexpr std::size_t kSector = 256;
constexpr std::uint32_t kSectorsPerTrack = 16;

// System variables the trace sets, by address.
constexpr std::uint16_t kVars = 23627, kChans = 23631, kProg = 23635, kNxtlin = 23637,
                        kDatadd = 23639, kEline = 23641, kKcur = 23643, kChadd = 23645,
                        kWorksp = 23649, kStkbot = 23651, kStkend = 23653, kRamtop = 23730,
                        kPramt = 23732, kUdg = 23675, kErrSp = 23613, kTrdosPos = 23796;
constexpr std::uint16_t kRamtopAt = 65367;

// ROM routines that may as well return at once: RST 16 (print), CLS,
// CLS-LOWER, CL-ALL, CHAN-OPEN, PR-STRING, BORDER, BEEPER.
constexpr std::array<std::uint16_t, 8> kReturning = {0x0010, 0x0D6B, 0x0D6E, 0x0DAF,
                                                     0x1601, 0x203C, 0x229B, 0x03B5};

constexpr std::uint16_t kTrdosRead = 0x3D13;    // the machine-code entry
constexpr std::uint16_t kTrdosBasic = 0x3D03;   // 15619, the entry for BASIC
constexpr std::uint16_t kUsrReturn = 0x2D2B;    // the ROM's STACK-BC: USR returning to BASIC
constexpr std::uint16_t kStmtRet = 0x1B76;      // the ROM's STMT-RET: on to the next statement
constexpr long kFrame = 69888;                  // T-states from one interrupt to the next
constexpr long kQuiet = 4 * 50 * kFrame;        // 4 seconds without a read: the loading is over
constexpr long kBudget = 400L * 50 * kFrame;    // 400 seconds at most in all
constexpr std::size_t kMostRead = 1024 * 1024;  // more than a disk and a half

const char* function_name(unsigned c) {
  switch (c) {
    case 0:
      return " (restore)";
    case 1:
      return " (select drive)";
    case 6:
      return " (write sectors)";
    case 7:
      return " (catalogue)";
    case 8:
      return " (read a catalogue entry)";
    case 10:
      return " (find a file)";
    case 14:
      return " (load a file)";
    case 18:
      return " (erase a file)";
    default:
      return "";
  }
}

class Machine final : public Bus {
 public:
  Machine(const Disk& disk, Trace& trace) : disk_(disk), trace_(trace), cpu_(*this) {
    auto& m = cpu_.memory();
    std::fill(m.begin(), m.begin() + 0x4000, std::uint8_t{0xFF});
    // The ROM routines modelled: the interrupt, those that may as well
    // return at once, and POP HL: RET Z: JP (HL) at #1FC6.
    const auto rom = [&](std::uint16_t at, std::initializer_list<std::uint8_t> code) {
      std::copy(code.begin(), code.end(), m.begin() + at);
      for (std::size_t i = 0; i < code.size(); ++i) rom_ok_[at + i] = true;
    };
    rom(0x0038, {0xFB, 0xC9});
    rom(0x0051, {0xFB, 0xC9});  // the end of the interrupt routine: EI, RET
    for (const std::uint16_t at : kReturning) rom(at, {0xC9});
    rom(0x1FC6, {0xE1, 0xC8, 0xE9});
    std::fill(m.begin() + 0x5800, m.begin() + 0x5B00, std::uint8_t{0x38});
  }

  Cpu& cpu() { return cpu_; }
  std::vector<Origin>& origin() { return origin_; }

  // The boot's program and variables, `length` bytes at `at`.
  void load_program(std::uint16_t at, std::span<const std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), cpu_.memory().begin() + at);
    program_at_ = at;
    program_length_ = bytes.size();
  }

  // Where each byte came from is kept only once code runs or BASIC pokes:
  // most programs a trace looks at never get so far.
  void keep_origins() {
    if (!origin_.empty()) return;
    origin_.assign(65536, Origin{});
    stamp_.assign(65536, 0);
    for (std::size_t i = 0; i < program_length_; ++i)
      origin_[program_at_ + i] = {Origin::kProgram, static_cast<std::uint32_t>(i)};
  }
  bool keeps_origins() const { return !origin_.empty(); }

  void poke(std::uint16_t at, std::uint8_t v, Origin o) {
    cpu_.memory()[at] = v;
    if (o.block != Origin::kNone) keep_origins();
    if (keeps_origins()) origin_[at] = o;
  }
  void poke16(std::uint16_t at, std::uint16_t v) {
    poke(at, static_cast<std::uint8_t>(v), {});
    poke(static_cast<std::uint16_t>(at + 1), static_cast<std::uint8_t>(v >> 8), {});
  }
  std::uint16_t peek16(std::uint16_t at) const {
    const auto& m = const_cast<Machine*>(this)->cpu_.memory();
    return static_cast<std::uint16_t>(m[at] | m[static_cast<std::uint16_t>(at + 1)] << 8);
  }

  void read(std::uint16_t address, std::uint8_t value) override {
    last_read_ = address;
    last_value_ = value;
    have_read_ = true;
  }
  void write(std::uint16_t address, std::uint8_t value) override {
    // Origins are kept from the first step on (run).
    // A byte copied (LDIR, or LD A,(HL) then LD (DE),A) keeps where it
    // came from, so that a call copied into place is patched at its source.
    origin_[address] =
        have_read_ && value == last_value_ ? origin_[last_read_] : Origin{Origin::kMade, 0};
    stamp_[address] = static_cast<std::uint32_t>(trace_.reads.size() + 1);
  }
  std::uint8_t in(std::uint16_t port) override {
    if ((port & 1) == 0 && (port >> 8) != 0xFF) keyboard_ = true;
    return 0xFF;
  }
  void out(std::uint16_t port, std::uint8_t) override {
    if ((port & 0x8002) == 0 && !trace_.pages_128k) trace_.pages_128k = pc_;
  }

  enum class Ran { Returned, Ended };

  // Runs the code at `entry` as USR does; Returned with BC the result.
  Ran run(std::uint16_t entry) {
    std::uint16_t sp = static_cast<std::uint16_t>(cpu_.get(Reg::SP) - 2);
    poke16(sp, kUsrReturn);
    cpu_.set(Reg::SP, sp);
    cpu_.set(Reg::PC, entry);
    cpu_.set(Reg::BC, entry);
    cpu_.set(Reg::HL, kUsrReturn);
    cpu_.set(Reg::IY, 0x5C3A);
    cpu_.set_interrupts(true, 1);
    keep_origins();
    for (;;) {
      const std::uint16_t pc = cpu_.get(Reg::PC);
      if (pc < 0x4000 && !rom_ok_[pc]) {
        // USR's own return, or STMT-RET: BASIC goes on with the next statement.
        if (pc == kUsrReturn || pc == kStmtRet) return Ran::Returned;
        if (pc == kTrdosRead) {
          if (!serve()) return Ran::Ended;
          continue;
        }
        if (pc >= 0x3D00 && pc < 0x3E00) {
          problem(pc_, "TR-DOS entry " + hex_address(pc) + " is not served");
        } else {
          trace_.ended =
              "the code enters the ROM at " + hex_address(pc) + ", which the trace has not";
        }
        return Ran::Ended;
      }
      // Memory nothing has put anything in holds no code: the file that
      // would is one the trace has not loaded (a BASIC call of TR-DOS's).
      if (pc >= 0x4000 && origin_[pc].block == Origin::kNone) {
        trace_.ended = "the code runs at " + hex_address(pc) + ", where nothing was loaded";
        return Ran::Ended;
      }
      pc_ = pc;
      have_read_ = false;
      long t = cpu_.step();
      // A HALT waits for the interrupt: the time up to it passes at once.
      if (cpu_.halted()) t = std::max(t, kFrame - frame_);
      time_ += t;
      frame_ += t;
      if (frame_ >= kFrame) {
        frame_ -= kFrame;
        const int taken = cpu_.interrupt();
        time_ += taken;
      }
      if (keyboard_) {
        trace_.ended = "the code reads the keyboard at " + hex_address(pc_);
        return Ran::Ended;
      }
      if (time_ - last_call_ > kQuiet || time_ > kBudget) {
        trace_.ended = trace_.reads.empty() ? "the code ran on without calling TR-DOS"
                                            : "the code ran on without reading more";
        return Ran::Ended;
      }
    }
  }

  // Empty when no code ran.
  const std::vector<std::uint32_t>& stamps() const { return stamp_; }

 private:
  void problem(std::uint16_t place, std::string why) {
    trace_.problems.push_back({place, std::move(why)});
  }

  // The call of #3D13 that the instruction at pc_ made.
  bool serve() {
    last_call_ = time_;
    const std::uint16_t site = pc_;
    const std::uint16_t bc = cpu_.get(Reg::BC);
    const unsigned function = bc & 0xFF;
    if (function != 5) {
      problem(site, "TR-DOS function " + std::to_string(function) + function_name(function) +
                        " is not served");
      return false;
    }
    // A loader that reads on and on streams from the disk (music, video)
    // and would make a tape without end.
    if (read_bytes_ > kMostRead) {
      problem(site, "the loader has read more than " + std::to_string(kMostRead / 1024) +
                        " KB: it streams from the disk, which a tape cannot follow");
      return false;
    }
    const std::uint16_t de = cpu_.get(Reg::DE);
    const std::uint16_t hl = cpu_.get(Reg::HL);
    Read r;
    r.site = site;
    r.address = hl;
    r.track = static_cast<std::uint8_t>(de >> 8);
    r.sector = static_cast<std::uint8_t>(de);
    r.count = static_cast<std::uint8_t>(bc >> 8);
    const std::size_t length = std::size_t{r.count} * kSector;
    if (r.count == 0 || r.sector >= kSectorsPerTrack || hl + length > 65536 || hl < 0x4000) {
      problem(site, "a read of " + std::to_string(r.count) + " sectors from track " +
                        std::to_string(r.track) + ", sector " + std::to_string(r.sector) + " to " +
                        hex_address(hl) + " is not one TR-DOS makes");
      return false;
    }
    const std::size_t from = (std::size_t{r.track} * kSectorsPerTrack + r.sector) * kSector;
    r.data.assign(length, 0);
    if (from < disk_.bytes.size()) {
      const std::size_t n = std::min(length, disk_.bytes.size() - from);
      std::copy_n(disk_.bytes.begin() + static_cast<std::ptrdiff_t>(from), n, r.data.begin());
    }
    // The call is patched where its address bytes came from.
    const auto& m = cpu_.memory();
    const std::uint8_t op = m[site];
    const bool call_or_jump =
        op == 0xCD || op == 0xC3 || (op & 0xC7) == 0xC4 || (op & 0xC7) == 0xC2;
    if (!call_or_jump || peek16(static_cast<std::uint16_t>(site + 1)) != kTrdosRead) {
      problem(site,
              "TR-DOS is reached by an instruction other than CALL or JP #3D13, which "
              "cannot be patched");
    } else {
      const Origin lo = origin_[static_cast<std::uint16_t>(site + 1)];
      const Origin hi = origin_[static_cast<std::uint16_t>(site + 2)];
      if (lo.block >= Origin::kProgram && hi.block == lo.block && hi.offset == lo.offset + 1) {
        r.patch = lo;
      } else {
        problem(site, "the call is code made at run time, which the tape cannot carry patched");
      }
    }
    const int index = static_cast<int>(trace_.reads.size());
    const auto stamp = static_cast<std::uint32_t>(index + 1);
    for (std::size_t i = 0; i < length; ++i) {
      const auto at = static_cast<std::uint16_t>(hl + i);
      cpu_.memory()[at] = r.data[i];
      origin_[at] = {index, static_cast<std::uint32_t>(i)};
      stamp_[at] = stamp;
    }
    const std::uint32_t next = (std::uint32_t{r.track} * kSectorsPerTrack + r.sector) + r.count;
    poke(kTrdosPos, static_cast<std::uint8_t>(next % kSectorsPerTrack), {});
    poke(kTrdosPos + 1, static_cast<std::uint8_t>(next / kSectorsPerTrack), {});
    read_bytes_ += length;
    trace_.reads.push_back(std::move(r));
    cpu_.set(Reg::AF, static_cast<std::uint16_t>(cpu_.get(Reg::AF) & 0x00FF));
    cpu_.set(Reg::DE, static_cast<std::uint16_t>((next / kSectorsPerTrack) << 8 |
                                                 (next % kSectorsPerTrack)));
    cpu_.set(Reg::HL, static_cast<std::uint16_t>(hl + length));
    cpu_.ret();
    return true;
  }

  const Disk& disk_;
  Trace& trace_;
  Cpu cpu_;
  std::vector<Origin> origin_;
  std::vector<std::uint32_t> stamp_;
  std::uint16_t program_at_ = 0;
  std::size_t program_length_ = 0;
  std::array<bool, 0x4000> rom_ok_{};
  std::uint16_t last_read_ = 0;
  std::uint8_t last_value_ = 0;
  bool have_read_ = false;
  bool keyboard_ = false;
  std::uint16_t pc_ = 0;
  long time_ = 0;
  long frame_ = 0;
  long last_call_ = 0;
  std::size_t read_bytes_ = 0;
};

// BASIC, as far as a loader needs it.
class Basic {
 public:
  Basic(Machine& machine, std::span<const std::uint8_t> program, std::uint16_t vars,
        std::uint16_t eline)
      : m_(machine), program_(program), vars_(vars), eline_(eline) {}

  struct Value {
    double number = 0;
    std::optional<std::string> text;  // a string value
  };

  // Runs from `line` (the first line when nullopt).
  void run(std::optional<std::uint16_t> line, Trace& trace) {
    const auto lines = b::read_lines(program_);
    std::size_t at = 0;
    if (line) {
      while (at < lines.size() && lines[at].number < *line) ++at;
    }
    int statements = 0;
    while (at < lines.size() && statements++ < 10000) {
      const b::Line& l = lines[at];
      std::span<const std::uint8_t> text = program_.subspan(l.text, l.end - l.text);
      std::size_t i = 0;
      std::optional<std::uint16_t> go_to;
      bool stop = false;
      while (i < text.size() && text[i] != b::kLineEnd && !go_to && !stop) {
        const std::uint8_t kw = text[i++];
        Cursor c{text, i};
        if (kw == b::kRem) break;
        switch (kw) {
          case 0xF9:  // RANDOMIZE
          case 0xF5:  // PRINT
            if (c.peek() == 0xC0) {
              ++c.at;
              stop = !usr(c, trace);
            }
            break;
          case 0xF1: {  // LET
            const std::string name = var_name(c);
            if (c.peek() == '=') {
              ++c.at;
              if (c.peek() == 0xC0) {
                ++c.at;
                stop = !usr(c, trace);
              } else if (auto v = expression(c)) {
                lets_[name] = *v;
              }
            }
            break;
          }
          case 0xFD:  // CLEAR
            if (auto v = expression(c); v && !v->text && v->number >= 0x4000 && v->number < 65536) {
              const auto top = static_cast<std::uint16_t>(v->number);
              m_.poke16(kRamtop, top);
              m_.cpu().set(Reg::SP, static_cast<std::uint16_t>(top - 2));
            }
            break;
          case 0xF4: {  // POKE
            auto a = expression(c);
            if (c.peek() == ',') {
              ++c.at;
              auto v = expression(c);
              if (a && v && a->number >= 0x4000 && a->number < 65536)
                m_.poke(static_cast<std::uint16_t>(a->number),
                        static_cast<std::uint8_t>(static_cast<long>(v->number)),
                        {Origin::kMade, 0});
            }
            break;
          }
          case 0xDF: {  // OUT port, value: #7FFD pages 128K memory
            const auto port = expression(c);
            if (port && !port->text && port->number >= 0 && port->number < 65536 &&
                (static_cast<unsigned>(port->number) & 0x8002u) == 0 && !trace.paging_line) {
              trace.paging_line = l.number;
            }
            break;
          }
          case 0xEC:  // GO TO
            if (auto v = expression(c); v && !v->text)
              go_to = static_cast<std::uint16_t>(v->number);
            break;
          case 0xE2:  // STOP
          case 0xEF:  // LOAD: a tape, or the BASIC TR-DOS calls handled elsewhere
          case 0xFA:  // IF: what follows depends on what the trace cannot know
            stop = true;
            break;
          default:
            break;
        }
        i = statement_end(text, c.at);
        if (i < text.size() && text[i] == ':') ++i;
      }
      if (stop) return;
      if (go_to) {
        at = 0;
        while (at < lines.size() && lines[at].number < *go_to) ++at;
      } else {
        ++at;
      }
    }
  }

 private:
  struct Cursor {
    std::span<const std::uint8_t> text;
    std::size_t at = 0;
    bool in_string = false;  // the text of a string: numbers without their hidden form
    std::uint8_t peek() {
      while (at < text.size() && text[at] == ' ') ++at;
      return at < text.size() ? text[at] : std::uint8_t{0x0D};
    }
  };

  static std::size_t statement_end(std::span<const std::uint8_t> text, std::size_t at) {
    bool quoted = false;
    while (at < text.size()) {
      const std::uint8_t c = text[at];
      if (c == '"') quoted = !quoted;
      if (!quoted && (c == ':' || c == b::kLineEnd)) return at;
      at = quoted ? at + 1 : b::next(text, at);
    }
    return at;
  }

  // The machine code at the address the expression gives; false when the
  // trace ends there.
  bool usr(Cursor& c, Trace& trace) {
    peeked_ = false;
    const auto v = expression(c);
    if (!v || v->text || v->number < 0 || v->number > 65535) {
      trace.ended = "the address of a USR is an expression the trace cannot work out";
      return false;
    }
    const auto entry = static_cast<std::uint16_t>(v->number);
    // TR-DOS's BASIC entry with its REM is the loader rewrite's; the trace
    // goes on behind it (without what it loads).
    if (entry == kTrdosBasic) {
      after_basic_call_ = true;
      return true;
    }
    // What runs after it may be what it loaded, which the trace has not.
    if (after_basic_call_) {
      trace.ended = "USR " + std::to_string(entry) +
                    " runs what a BASIC call of TR-DOS before it may have loaded";
      return false;
    }
    if (entry < 0x4000) {
      trace.ended = "USR " + std::to_string(entry) + " calls the ROM";
      return false;
    }
    const bool own = entry >= kDiskProg && entry < eline_;
    if (own) trace.ran_code = true;
    // Before any code ran, nothing is in memory but the program.
    if (!own && !m_.keeps_origins()) {
      trace.ended = "USR " + std::to_string(entry) + " runs code that nothing has loaded";
      return false;
    }
    // An address in the program that no PEEK of PROG found is where the
    // disk machine has it, 112 bytes above a tape machine's.
    if (own && !peeked_ && !trace.fixed_entry) {
      trace.fixed_entry = entry;
    }
    return m_.run(entry) == Machine::Ran::Returned;
  }

  std::string var_name(Cursor& c) {
    std::string name;
    while (c.peek() < 0x80 && std::isalnum(c.peek())) {
      name += static_cast<char>(std::tolower(c.peek()));
      ++c.at;
    }
    if (c.peek() == '$') {
      name += '$';
      ++c.at;
    }
    return name;
  }

  std::optional<Value> expression(Cursor& c, int depth = 0) {
    if (depth > 20) return std::nullopt;
    auto left = term(c, depth);
    while (left && (c.peek() == '+' || c.peek() == '-')) {
      const char op = static_cast<char>(c.text[c.at++]);
      auto right = term(c, depth);
      if (!right) return std::nullopt;
      if (left->text && right->text && op == '+') {
        *left->text += *right->text;
      } else if (left->text || right->text) {
        return std::nullopt;
      } else {
        left->number = op == '+' ? left->number + right->number : left->number - right->number;
      }
    }
    return left;
  }

  std::optional<Value> term(Cursor& c, int depth) {
    auto left = factor(c, depth);
    while (left && (c.peek() == '*' || c.peek() == '/')) {
      const char op = static_cast<char>(c.text[c.at++]);
      auto right = factor(c, depth);
      if (!right || left->text || right->text) return std::nullopt;
      if (op == '/' && right->number == 0) return std::nullopt;
      left->number = op == '*' ? left->number * right->number : left->number / right->number;
    }
    return left;
  }

  std::optional<Value> factor(Cursor& c, int depth) {
    const std::uint8_t t = c.peek();
    if (t == '(') {
      ++c.at;
      auto v = expression(c, depth + 1);
      if (c.peek() != ')') return std::nullopt;
      ++c.at;
      return v;
    }
    if (t == '-') {
      ++c.at;
      auto v = factor(c, depth + 1);
      if (!v || v->text) return std::nullopt;
      v->number = -v->number;
      return v;
    }
    if (t == '"') {
      std::string s;
      ++c.at;
      while (c.at < c.text.size() && c.text[c.at] != '"') s += static_cast<char>(c.text[c.at++]);
      if (c.at >= c.text.size()) return std::nullopt;
      ++c.at;
      return Value{0, s};
    }
    if ((t >= '0' && t <= '9') || t == '.') return number(c);
    if (t == 0xBE) {  // PEEK
      ++c.at;
      peeked_ = true;
      auto v = factor(c, depth + 1);
      if (!v || v->text || v->number < 0 || v->number > 65535) return std::nullopt;
      return Value{static_cast<double>(m_.cpu().memory()[static_cast<std::uint16_t>(v->number)]),
                   std::nullopt};
    }
    if (t == 0xBA) {  // INT
      ++c.at;
      auto v = factor(c, depth + 1);
      if (!v || v->text) return std::nullopt;
      v->number = std::floor(v->number);
      return v;
    }
    if (t == 0xB0) {  // VAL
      ++c.at;
      auto s = factor(c, depth + 1);
      if (!s || !s->text) return std::nullopt;
      const std::vector<std::uint8_t> bytes(s->text->begin(), s->text->end());
      Cursor inner{bytes, 0, true};
      auto v = expression(inner, depth + 1);
      if (!v || v->text || inner.peek() != 0x0D) return std::nullopt;
      return v;
    }
    if (t < 0x80 && std::isalpha(t)) return variable(var_name(c));
    return std::nullopt;
  }

  std::optional<Value> number(Cursor& c) {
    std::string digits;
    while (c.at < c.text.size()) {
      const char ch = static_cast<char>(c.text[c.at]);
      const bool exponent_sign = (ch == '+' || ch == '-') && !digits.empty() &&
                                 (digits.back() == 'e' || digits.back() == 'E');
      if (!(std::isdigit(static_cast<unsigned char>(ch)) || ch == '.' || ch == 'e' || ch == 'E' ||
            ch == ' ' || exponent_sign))
        break;
      if (ch != ' ') digits += ch;
      ++c.at;
    }
    if (!c.in_string && c.at + 6 <= c.text.size() && c.text[c.at] == b::kNumberMark) {
      const double v = b::number_value(c.text.subspan(c.at + 1).first<5>());
      c.at += 6;
      return Value{v, std::nullopt};
    }
    const auto v = b::parse_number(digits);
    if (!v) return std::nullopt;
    return Value{*v, std::nullopt};
  }

  // A LET of the program first, then the variables saved with it.
  std::optional<Value> variable(const std::string& name) {
    if (const auto it = lets_.find(name); it != lets_.end()) return it->second;
    auto& m = m_.cpu().memory();
    std::uint32_t at = vars_;
    while (at < eline_ && m[at] != 0x80) {
      const std::uint8_t first = m[at];
      const char letter = static_cast<char>((first & 0x1F) | 0x60);
      switch (first >> 5) {
        case 3:  // a number, one letter
          if (name.size() == 1 && name[0] == letter) return number_at(at + 1);
          at += 6;
          break;
        case 5: {  // a number, more letters
          std::string n(1, letter);
          std::uint32_t p = at + 1;
          while (p < eline_) {
            n += static_cast<char>(std::tolower(m[p] & 0x7F));
            if (m[p++] & 0x80) break;
          }
          if (n == name) return number_at(p);
          at = p + 5;
          break;
        }
        case 2: {  // a string
          const std::uint16_t length = m_.peek16(static_cast<std::uint16_t>(at + 1));
          if (name.size() == 2 && name[0] == letter && name[1] == '$') {
            std::string s;
            for (std::uint32_t k = 0; k < length && at + 3 + k < 65536; ++k)
              s += static_cast<char>(m[at + 3 + k]);
            return Value{0, s};
          }
          at += 3u + length;
          break;
        }
        case 7:  // a FOR variable
          at += 19;
          break;
        default:  // arrays
          at += 3u + m_.peek16(static_cast<std::uint16_t>(at + 1));
          break;
      }
    }
    return std::nullopt;
  }

  std::optional<Value> number_at(std::uint32_t at) {
    if (at + 5 > 65536) return std::nullopt;
    std::array<std::uint8_t, 5> form{};
    std::copy_n(m_.cpu().memory().begin() + at, 5, form.begin());
    return Value{b::number_value(form), std::nullopt};
  }

  Machine& m_;
  std::span<const std::uint8_t> program_;
  std::uint16_t vars_;
  std::uint16_t eline_;
  std::map<std::string, Value> lets_;
  bool peeked_ = false;            // the USR's expression PEEKs
  bool after_basic_call_ = false;  // a USR 15619 has been passed over
};

}  // namespace

std::string hex_address(unsigned address) {
  char s[8];
  std::snprintf(s, sizeof s, "#%04X", address & 0xFFFF);
  return s;
}

Disk disk_of(const trdos::DiskImage& image) {
  Disk disk;
  if (image.kind == trdos::ImageKind::Trd) {
    disk.bytes = image.bytes;  // a view: nothing is copied
    for (const trdos::ImageFile& f : image.files)
      disk.first_sector.push_back(static_cast<std::uint32_t>(f.data_offset / kSector));
    return disk;
  }
  // SCL: the catalogue and disk information TR-DOS would write on track 0,
  // then the files from track 1 on.
  std::uint32_t next = kSectorsPerTrack;
  std::size_t total = kSectorsPerTrack * kSector;
  for (const trdos::ImageFile& f : image.files) total += std::size_t{f.sectors} * kSector;
  disk.made.assign(total, 0);
  std::size_t entry = 0;
  for (const trdos::ImageFile& f : image.files) {
    disk.first_sector.push_back(next);
    if (entry < 128) {
      std::uint8_t* e = disk.made.data() + entry * 16;
      std::copy(f.name.begin(), f.name.end(), e);
      e[8] = f.type;
      e[9] = static_cast<std::uint8_t>(f.start);
      e[10] = static_cast<std::uint8_t>(f.start >> 8);
      e[11] = static_cast<std::uint8_t>(f.length);
      e[12] = static_cast<std::uint8_t>(f.length >> 8);
      e[13] = f.sectors;
      e[14] = static_cast<std::uint8_t>(next % kSectorsPerTrack);
      e[15] = static_cast<std::uint8_t>(next / kSectorsPerTrack);
      ++entry;
    }
    const std::size_t from = f.data_offset;
    const std::size_t n = std::size_t{f.sectors} * kSector;
    if (from < image.bytes.size()) {
      std::copy_n(image.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                  std::min(n, image.bytes.size() - from),
                  disk.made.begin() + static_cast<std::ptrdiff_t>(std::size_t{next} * kSector));
    }
    next += f.sectors;
  }
  std::uint8_t* info = disk.made.data() + 8 * kSector;
  info[0xE1] = static_cast<std::uint8_t>(next % kSectorsPerTrack);
  info[0xE2] = static_cast<std::uint8_t>(next / kSectorsPerTrack);
  info[0xE3] = 0x16;
  info[0xE4] = static_cast<std::uint8_t>(entry);
  const auto free = static_cast<std::uint16_t>(std::max<std::int64_t>(0, 2544 - next));
  info[0xE5] = static_cast<std::uint8_t>(free);
  info[0xE6] = static_cast<std::uint8_t>(free >> 8);
  info[0xE7] = 0x10;
  std::fill_n(info + 0xF5, 8, std::uint8_t{' '});
  disk.bytes = disk.made;
  return disk;
}

Trace trace_loader(const Disk& disk, std::span<const std::uint8_t> program,
                   std::size_t program_length, std::uint32_t boot_sector,
                   std::optional<std::uint16_t> autostart) {
  Trace trace;
  Machine m(disk, trace);
  const std::size_t total = std::min<std::size_t>(program.size(), kRamtopAt - kDiskProg - 512);
  const auto vars = static_cast<std::uint16_t>(kDiskProg + std::min(program_length, total));
  m.load_program(kDiskProg, program.first(total));
  const auto eline = static_cast<std::uint16_t>(kDiskProg + total);
  m.poke(eline, 0x80, {});
  m.poke(static_cast<std::uint16_t>(eline + 1), 0x0D, {});
  m.poke(static_cast<std::uint16_t>(eline + 2), 0x80, {});
  const auto worksp = static_cast<std::uint16_t>(eline + 3);
  m.poke16(kChans, 23734);
  m.poke16(kProg, kDiskProg);
  m.poke16(kVars, vars);
  m.poke16(kEline, eline);
  m.poke16(kNxtlin, kDiskProg);
  m.poke16(kDatadd, static_cast<std::uint16_t>(kDiskProg - 1));
  m.poke16(kKcur, static_cast<std::uint16_t>(eline + 1));
  m.poke16(kChadd, static_cast<std::uint16_t>(eline + 1));
  m.poke16(kWorksp, worksp);
  m.poke16(kStkbot, worksp);
  m.poke16(kStkend, worksp);
  m.poke16(kRamtop, kRamtopAt);
  m.poke16(kPramt, 0xFFFF);
  m.poke16(kUdg, static_cast<std::uint16_t>(kRamtopAt + 1));
  m.poke16(kErrSp, static_cast<std::uint16_t>(kRamtopAt - 3));
  // TR-DOS loaded the boot's program, variables and autostart bytes: the
  // sectors behind them are where a loader goes on.
  const auto after =
      static_cast<std::uint32_t>(boot_sector + (program.size() + 4 + kSector - 1) / kSector);
  m.poke(kTrdosPos, static_cast<std::uint8_t>(after % kSectorsPerTrack), {});
  m.poke(kTrdosPos + 1, static_cast<std::uint8_t>(after / kSectorsPerTrack), {});
  m.cpu().set(Reg::SP, static_cast<std::uint16_t>(kRamtopAt - 3));

  Basic basic(m, program.first(total), vars, eline);
  basic.run(autostart, trace);
  if (trace.ended.empty()) trace.ended = "the program ends";
  if (const auto& stamps = m.stamps(); !stamps.empty()) {
    const auto last = static_cast<std::uint32_t>(std::max<std::size_t>(1, trace.reads.size()));
    trace.busy.assign(65536, false);
    for (std::size_t a = 0; a < 65536; ++a) trace.busy[a] = stamps[a] != 0 && stamps[a] <= last;
  }
  return trace;
}

}  // namespace trdos
