#include "trdos/trace.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>

#include "files/le_words.h"
#include "tape/formats.h"
#include "trdos/basic.h"
#include "trdos/cpu.h"
#include "trdos/tape_header.h"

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

// The number of a read's first sector on the disk, counted from track 0,
// sector 0.
std::uint32_t first_sector_of(const Read& r) {
  return std::uint32_t{r.track} * kSectorsPerTrack + r.sector;
}
// TR-DOS's own: the descriptor its file functions work on, how many
// characters find compares, and whether a load only verifies.
constexpr std::uint16_t kDescriptor = 23773, kCompared = 23814, kVerify = 23801;
constexpr std::size_t kEntries = 128;  // catalogue entries: track 0, sectors 0 to 7
constexpr std::size_t kEntry = 16;
constexpr std::uint8_t kFreeEntry = 0, kDeletedEntry = 1;  // an entry's first byte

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

// A delay loop: DJNZ back over nothing but NOPs, PUSHes and POPs. Round
// after round, such a loop reads only what it pushed itself and what lies
// above the stack pointer, so where a round leaves every register as the
// one before did (B aside) and wrote only below the stack pointer (and not
// over the loop), the rounds that follow do the same: they may pass at once.
class DelayLoop {
 public:
  // Whether the DJNZ at `at` closes a delay loop.
  static bool is_one(const std::array<std::uint8_t, 65536>& m, std::uint16_t at) {
    if (m[at] != 0x10 || m[static_cast<std::uint16_t>(at + 1)] < 0x80) return false;
    const unsigned back = 0x100u - m[static_cast<std::uint16_t>(at + 1)];
    if (back < 2 || back - 2 > kMostBody) return false;
    for (auto a = static_cast<std::uint16_t>(at + 2 - back); a != at; ++a) {
      const std::uint8_t op = m[a];
      if (op != 0x00 && (op & 0xCB) != 0xC1) return false;  // NOP, PUSH qq, POP qq
    }
    return true;
  }

  struct Round {
    Cpu::Registers registers;
    std::uint16_t r = 0;
    long time = 0;
    long frames = 0;
  };

  // The DJNZ at `at` went round: a round begins, in the state `now`.
  void begin(std::uint16_t at, Round now) {
    at_ = at;
    round_ = now;
    below_stack_ = true;
    watching_ = true;
  }
  bool watching(std::uint16_t at) const { return watching_ && at == at_; }
  const Round& round() const { return round_; }
  // A write of the round: at or above the stack pointer, or over the loop
  // (the bytes up to kMostBody before the DJNZ and it), the rounds differ.
  void wrote(std::uint16_t address) {
    if (!watching_) return;
    const bool over_loop = address <= at_ + 1 && address + kMostBody >= at_;
    if (address >= round_.registers[Cpu::kSpAt] || over_loop) below_stack_ = false;
  }
  bool only_below_stack() const { return below_stack_; }
  void stop() { watching_ = false; }

 private:
  static constexpr unsigned kMostBody = 16;
  std::uint16_t at_ = 0;
  Round round_;
  bool below_stack_ = true;
  bool watching_ = false;
};

// The machine as a trace starts: the ROM, where only the routines modelled
// are (the interrupt, those that may as well return at once, and POP HL:
// RET Z: JP (HL) at #1FC6), the screen clear, the rest zero.
struct FirstState {
  std::array<std::uint8_t, 65536> memory{};
  std::array<bool, 0x4000> rom_ok{};  // the routines modelled: code may run there

  FirstState() {
    std::fill(memory.begin(), memory.begin() + 0x4000, std::uint8_t{0xFF});
    const auto rom = [&](std::uint16_t at, std::initializer_list<std::uint8_t> code) {
      std::copy(code.begin(), code.end(), memory.begin() + at);
      for (std::size_t i = 0; i < code.size(); ++i) rom_ok[at + i] = true;
    };
    rom(0x0038, {0xFB, 0xC9});
    rom(0x0051, {0xFB, 0xC9});  // the end of the interrupt routine: EI, RET
    for (const std::uint16_t at : kReturning) rom(at, {0xC9});
    rom(0x1FC6, {0xE1, 0xC8, 0xE9});
    std::fill(memory.begin() + 0x5800, memory.begin() + 0x5B00, std::uint8_t{0x38});
  }
};

const FirstState& first_state() {
  static const FirstState state;
  return state;
}

class Machine final : public Bus {
 public:
  Machine(const Disk& disk, Trace& trace, TraceMemory& memory)
      : disk_(disk), trace_(trace), memory_(memory), cpu_(*this, memory.fresh()) {}

  Cpu& cpu() { return cpu_; }

  // The boot's program and variables, `length` bytes at `at`.
  void load_program(std::uint16_t at, std::span<const std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), cpu_.memory().begin() + at);
    memory_.changed(at, bytes.size());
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
    stops_.assign(65536, 0);
    const auto& rom_ok = first_state().rom_ok;
    for (std::size_t a = 0; a < 0x4000; ++a) stops_[a] = !rom_ok[a];
    for (std::size_t a = 0x4000; a < 65536; ++a) stops_[a] = origin_[a].block == Origin::kNone;
    cpu_.stop_before(stops_.data());
  }
  bool keeps_origins() const { return !origin_.empty(); }

  void poke(std::uint16_t at, std::uint8_t v, Origin o) {
    cpu_.memory()[at] = v;
    memory_.changed(at);
    if (o.block != Origin::kNone) keep_origins();
    if (keeps_origins()) set_origin(at, o);
  }
  void poke16(std::uint16_t at, std::uint16_t v) {
    poke(at, static_cast<std::uint8_t>(v), {});
    poke(static_cast<std::uint16_t>(at + 1), static_cast<std::uint8_t>(v >> 8), {});
  }
  // TR-DOS's place on the disk (23796/23797): the sector, then the track,
  // of sector `n` counted from track 0, sector 0.
  void set_position(std::uint32_t n) {
    poke(kTrdosPos, static_cast<std::uint8_t>(n % kSectorsPerTrack), {});
    poke(kTrdosPos + 1, static_cast<std::uint8_t>(n / kSectorsPerTrack), {});
  }
  std::uint16_t peek16(std::uint16_t at) const {
    const auto& m = cpu_.memory();
    return static_cast<std::uint16_t>(m[at] | m[static_cast<std::uint16_t>(at + 1)] << 8);
  }

  void write(std::uint16_t address, std::uint8_t, int from) override {
    // Origins are kept from the first step on (run).
    // A byte copied keeps where it came from, so that a call copied into
    // place is patched at its source.
    set_origin(address,
               from >= 0 ? origin_[static_cast<std::uint16_t>(from)] : Origin{Origin::kMade, 0});
    stamp_[address] = stamp();
    delay_.wrote(address);
  }
  std::uint8_t in(std::uint16_t port) override {
    if ((port & 1) == 0 && (port >> 8) != 0xFF) keyboard_ = true;
    return 0xFF;
  }
  void out(std::uint16_t port, std::uint8_t value) override {
    if ((port & 0x8002) != 0) return;
    if (!trace_.pages_128k) trace_.pages_128k = cpu_.instruction_at();
    page(value);
  }

  enum class Ran { Returned, Ended };

  // Runs the code at `entry` as USR does; Returned with BC the result.
  Ran run(std::uint16_t entry) {
    // Code may write anywhere in RAM, and the reads it makes land there.
    memory_.changed(0x4000, 0xC000);
    enter(entry);
    for (;;) {
      const long t = cpu_.step();
      if (cpu_.stopped()) {
        if (const auto ran = stop(cpu_.pc())) return *ran;
        continue;
      }
      pass_time(t);
      if (cpu_.last_opcode() == 0x10) pass_delay(cpu_.instruction_at());
      if (keyboard_) return end(Ending::Kind::ReadsKeyboard, cpu_.instruction_at());
      if (time_ - last_call_ > kQuiet || time_ > kBudget) return end(Ending::Kind::RanOn, 0);
    }
  }

  // Empty when no code ran.
  const std::vector<std::uint32_t>& stamps() const { return stamp_; }

 private:
  // 128K memory, once the code pages it: the bank that #7FFD's bits 0-2
  // name lies at #C000, and bit 5 locks the paging. The 64 KB the CPU sees
  // hold the bank paged in; each other bank is kept aside with its bytes'
  // origins and stamps, and changes places with it when it is paged in.
  // Banks 5 and 2 are also at #4000 and #8000: paged in at #C000 they are
  // copied from there, and back when paged out (the two are not kept equal
  // in between).
  struct Bank {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kBankSize);
    std::vector<Origin> origin = std::vector<Origin>(kBankSize);
    std::vector<std::uint32_t> stamp = std::vector<std::uint32_t>(kBankSize);
  };
  static constexpr std::size_t kBankSize = 0x4000;
  static constexpr std::uint16_t kPaged = 0xC000;

  void page(std::uint8_t value) {
    if (paging_locked_) return;
    paging_locked_ = (value & 0x20) != 0;
    const unsigned bank = value & 7u;
    if (bank == paged_) return;
    if (banks_.empty()) banks_.resize(8);
    keep_origins();
    move_bank(paged_, true);
    move_bank(bank, false);
    paged_ = bank;
  }

  // Bank `bank` out of the paged 16 KB (`out`), or into them.
  void move_bank(unsigned bank, bool out) {
    const std::size_t at = bank == 5 ? 0x4000 : bank == 2 ? 0x8000 : 0;
    auto& m = cpu_.memory();
    const auto carry = [&](auto* kept, auto* seen) {
      if (out) {
        std::copy(seen, seen + kBankSize, kept);
      } else {
        std::copy(kept, kept + kBankSize, seen);
      }
    };
    Bank& b = banks_[bank];
    carry(at ? m.data() + at : b.bytes.data(), m.data() + kPaged);
    carry(at ? origin_.data() + at : b.origin.data(), origin_.data() + kPaged);
    carry(at ? stamp_.data() + at : b.stamp.data(), stamp_.data() + kPaged);
    if (out) return;
    memory_.changed(kPaged, kBankSize);
    for (std::size_t a = kPaged; a < 65536; ++a) stops_[a] = origin_[a].block == Origin::kNone;
  }

  // Code stops where nothing was put (a byte copied from such a place too).
  void set_origin(std::uint16_t at, Origin o) {
    origin_[at] = o;
    if (at >= 0x4000) stops_[at] = o.block == Origin::kNone;
  }

  void enter(std::uint16_t entry) {
    const auto sp = static_cast<std::uint16_t>(cpu_.get(Reg::SP) - 2);
    poke16(sp, kUsrReturn);
    cpu_.set(Reg::SP, sp);
    cpu_.set(Reg::PC, entry);
    cpu_.set(Reg::BC, entry);
    cpu_.set(Reg::HL, kUsrReturn);
    cpu_.set(Reg::IY, 0x5C3A);
    cpu_.set_interrupts(true, 1);
    keep_origins();
  }

  // The code has come to `pc`, where it does not run on as it is: a
  // routine of the ROM's or TR-DOS's, or memory nothing has loaded. Nothing
  // when it goes on (the call served).
  std::optional<Ran> stop(std::uint16_t pc) {
    // USR's own return, or STMT-RET: BASIC goes on with the next statement.
    if (pc == kUsrReturn || pc == kStmtRet) return Ran::Returned;
    if (pc == kTrdosRead) {
      if (serve()) return std::nullopt;
      return end(Ending::Kind::Unserved, cpu_.instruction_at());
    }
    if (pc >= 0x3D00 && pc < 0x3E00) {
      Problem p{Problem::Kind::Entry, cpu_.instruction_at()};
      p.address = pc;
      trace_.problems.push_back(p);
      return end(Ending::Kind::Unserved, cpu_.instruction_at());
    }
    // Memory nothing has put anything in holds no code: the file that
    // would is one the trace has not loaded (a BASIC call of TR-DOS's).
    return end(pc < 0x4000 ? Ending::Kind::EntersRom : Ending::Kind::RunsUnloaded, pc);
  }

  // The time an instruction took, and the interrupt where a frame is over.
  void pass_time(long t) {
    // A HALT waits for the interrupt: the time up to it passes at once.
    if (cpu_.halted()) t = std::max(t, kFrame - frame_);
    time_ += t;
    frame_ += t;
    if (frame_ >= kFrame) {
      frame_ -= kFrame;
      ++frames_;
      time_ += cpu_.interrupt();
    }
  }

  // After the DJNZ at `at`: the time up to the frame's end (or to the
  // trace's) that is all rounds of a delay loop passes at once, the loop's
  // last round still run.
  void pass_delay(std::uint16_t at) {
    if (!DelayLoop::is_one(cpu_.memory(), at)) return;
    DelayLoop::Round now{cpu_.registers(), cpu_.get(Reg::R), time_, frames_};
    const auto b = [](const Cpu::Registers& r) { return r[Cpu::kBcAt] >> 8; };
    if (delay_.watching(at)) {
      const DelayLoop::Round& before = delay_.round();
      Cpu::Registers same = before.registers;
      same[Cpu::kBcAt] = now.registers[Cpu::kBcAt];
      const long each = now.time - before.time;
      if (delay_.only_below_stack() && before.frames == frames_ && same == now.registers &&
          b(before.registers) == b(now.registers) + 1 && each > 0) {
        const long room =
            std::min({kFrame - 1 - frame_, last_call_ + kQuiet - time_, kBudget - time_});
        const long rounds = std::min<long>(room / each, static_cast<long>(b(now.registers)) - 1);
        if (rounds > 0) {
          const auto k = static_cast<std::uint16_t>(rounds);
          cpu_.set(Reg::BC, static_cast<std::uint16_t>(now.registers[Cpu::kBcAt] - (k << 8)));
          cpu_.set(Reg::R, static_cast<std::uint16_t>(now.r + k * (now.r - before.r)));
          time_ += rounds * each;
          frame_ += rounds * each;
          delay_.stop();
          return;
        }
      }
    }
    delay_.begin(at, now);
  }

  Ran end(Ending::Kind kind, std::uint16_t address) {
    trace_.ended = {kind, address};
    return Ran::Ended;
  }

  // The call of #3D13 that the last instruction made, served as TR-DOS
  // would; false (and a problem) where it is not.
  bool serve() {
    last_call_ = time_;
    const unsigned c = cpu_.get(Reg::BC) & 0xFF;
    switch (c) {
      case 0x05:
        return read_sectors();
      case 0x0E:
        return load_file();
      case 0x00:
      case 0x01:
      case 0x08:
      case 0x0A:
      case 0x13:
      case 0x14:
      case 0x18:
        return catalogue_call(c);
      default:
        break;
    }
    Problem p{Problem::Kind::Function, cpu_.instruction_at()};
    p.function = c;
    trace_.problems.push_back(p);
    return false;
  }

  // Read sectors: B sectors from track D, sector E to HL.
  bool read_sectors() {
    Read r = read_asked();
    const std::size_t length = std::size_t{r.count} * kSector;
    const std::uint32_t next = first_sector_of(r) + r.count;
    const auto end = static_cast<std::uint16_t>(r.address + length);
    if (!take(std::move(r), length)) return false;
    return_as_trdos(next, end);
    return true;
  }

  // Load the file of the descriptor at 23773, in the mode A says.
  bool load_file() {
    const auto& m = cpu_.memory();
    const auto mode = static_cast<std::uint8_t>(cpu_.get(Reg::AF) >> 8);
    const std::span<const std::uint8_t> d(m.data() + kDescriptor, kEntry);
    Read r;
    r.site = cpu_.instruction_at();
    r.function = 0x0E;
    std::copy_n(d.begin(), r.file.size(), r.file.begin());
    if ((mode != 0 && mode != 3 && mode != 0xFF) || is_basic_type(d[8])) {
      Problem p{Problem::Kind::LoadMode, r.site};
      p.mode = mode;
      p.file = r.file;
      trace_.problems.push_back(p);
      return false;
    }
    // A verify compares, and leaves memory as it is.
    if (m[kVerify] != 0) return catalogue_call(0x0E);
    const std::size_t length = mode == 3 ? cpu_.get(Reg::DE) : tape::le16(d, 11);
    r.address = mode == 0 ? tape::le16(d, 9) : cpu_.get(Reg::HL);
    r.sector = d[14];
    r.track = d[15];
    const std::size_t sectors = (length + kSector - 1) / kSector;
    r.count = static_cast<std::uint8_t>(std::min<std::size_t>(255, sectors));
    const auto next = static_cast<std::uint32_t>(first_sector_of(r) + sectors);
    if (!take(std::move(r), length)) return false;
    set_position(next);
    cpu_.ret();
    return true;
  }

  // The read `r` of `length` bytes, refused or made: its data from the
  // disk into memory and onto the trace's reads.
  bool take(Read r, std::size_t length) {
    if (const auto refused = refusal(r, length)) {
      trace_.problems.push_back(*refused);
      return false;
    }
    const std::size_t from = std::size_t{first_sector_of(r)} * kSector;
    r.data.assign(length, 0);
    if (from < disk_.bytes.size()) {
      const std::size_t n = std::min(length, disk_.bytes.size() - from);
      std::copy_n(disk_.bytes.begin() + static_cast<std::ptrdiff_t>(from), n, r.data.begin());
    }
    r.patch = patch_place(r.site);
    put_in_memory(r);
    read_bytes_ += length;
    trace_.reads.push_back(std::move(r));
    return true;
  }

  // A call that reads nothing for the tape, `c` its function: the tape's
  // stand-in answers it from the entries the trace keeps.
  bool catalogue_call(unsigned c) {
    const std::uint16_t site = cpu_.instruction_at();
    const auto a = static_cast<std::uint8_t>(cpu_.get(Reg::AF) >> 8);
    if (c == 0x08 && !in_catalogue(a)) {
      Problem p{Problem::Kind::NoEntry, site};
      p.entry = a;
      trace_.problems.push_back(p);
      return false;
    }
    const Call call{site, c, patch_place(site)};
    const std::uint16_t hl = cpu_.get(Reg::HL);
    if (c == 0x13) copy_descriptor(hl, kDescriptor);
    if (c == 0x14) copy_descriptor(kDescriptor, hl);
    if (c == 0x0A) find_file(site);
    if (c == 0x08) {
      const auto e = entry(a);
      keep_entry(a, e);
      for (std::size_t i = 0; i < kEntry; ++i)
        store(static_cast<std::uint16_t>(kDescriptor + i), e[i], {Origin::kMade, 0});
    }
    trace_.calls.push_back(call);
    cpu_.ret();
    return true;
  }

  // Find: the first entry in use whose name and type begin as the
  // descriptor's; C its number, or #FF.
  void find_file(std::uint16_t site) {
    const auto& m = cpu_.memory();
    const std::uint8_t asked = m[kCompared];
    const std::size_t n = asked >= 1 && asked <= 9 ? asked : 9;
    std::uint8_t found = 0xFF;
    for (std::size_t i = 0; i < kEntries && found == 0xFF; ++i) {
      const auto e = entry(i);
      if (e[0] == kFreeEntry) break;
      if (e[0] == kDeletedEntry ||
          !std::equal(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(n),
                      m.begin() + kDescriptor)) {
        continue;
      }
      found = static_cast<std::uint8_t>(i);
      keep_entry(found, e);
    }
    if (found == 0xFF) {
      Problem p{Problem::Kind::NotFound, site};
      std::copy_n(m.begin() + kDescriptor, p.file.size(), p.file.begin());
      trace_.problems.push_back(p);
    }
    cpu_.set(Reg::BC, static_cast<std::uint16_t>((cpu_.get(Reg::BC) & 0xFF00) | found));
  }

  // Catalogue entry `i` as the disk has it.
  std::array<std::uint8_t, kEntry> entry(std::size_t i) const {
    std::array<std::uint8_t, kEntry> e{};
    const std::size_t at = i * kEntry;
    if (at < disk_.bytes.size()) {
      std::copy_n(disk_.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  std::min(kEntry, disk_.bytes.size() - at), e.begin());
    }
    return e;
  }
  // Whether entry `i` is one of the catalogue's: no free one before or at it.
  bool in_catalogue(std::size_t i) const {
    if (i >= kEntries) return false;
    for (std::size_t k = 0; k <= i; ++k) {
      if (entry(k)[0] == kFreeEntry) return false;
    }
    return true;
  }
  void keep_entry(std::uint8_t number, const std::array<std::uint8_t, kEntry>& bytes) {
    auto& kept = trace_.entries;
    const auto at = std::find_if(kept.begin(), kept.end(),
                                 [&](const CatalogueEntry& e) { return e.number >= number; });
    if (at == kept.end() || at->number != number) kept.insert(at, {number, bytes});
  }

  void copy_descriptor(std::uint16_t from, std::uint16_t to) {
    for (std::uint16_t i = 0; i < kEntry; ++i) {
      const auto f = static_cast<std::uint16_t>(from + i);
      store(static_cast<std::uint16_t>(to + i), cpu_.memory()[f], origin_[f]);
    }
  }

  // A byte TR-DOS writes for the loader, as the code's own writes are kept.
  void store(std::uint16_t at, std::uint8_t v, Origin o) {
    if (at < 0x4000) return;
    cpu_.memory()[at] = v;
    set_origin(at, o);
    stamp_[at] = stamp();
  }

  // What a byte written now is stamped with: the calls served so far, and
  // this one.
  std::uint32_t stamp() const {
    return static_cast<std::uint32_t>(trace_.reads.size() + trace_.calls.size() + 1);
  }

  // The read the registers ask for, from the call just made.
  Read read_asked() const {
    const std::uint16_t bc = cpu_.get(Reg::BC);
    const std::uint16_t de = cpu_.get(Reg::DE);
    Read r;
    r.site = cpu_.instruction_at();
    r.address = cpu_.get(Reg::HL);
    r.track = static_cast<std::uint8_t>(de >> 8);
    r.sector = static_cast<std::uint8_t>(de);
    r.count = static_cast<std::uint8_t>(bc >> 8);
    return r;
  }

  // Why the read of `length` bytes is not made, if it is not.
  std::optional<Problem> refusal(const Read& r, std::size_t length) const {
    Problem p{Problem::Kind::Streams, r.site};
    // A loader that reads on and on streams from the disk (music, video)
    // and would make a tape without end.
    if (read_bytes_ > kMostRead) {
      p.limit = kMostRead;
      return p;
    }
    const std::size_t from = std::size_t{first_sector_of(r)} * kSector;
    if (length == 0 || r.sector >= kSectorsPerTrack || r.address + length > 65536 ||
        r.address < 0x4000) {
      p.kind = Problem::Kind::OddRead;
    } else if (disk_.lone_file && from + std::size_t{r.count} * kSector > disk_.bytes.size()) {
      // What a lone file's disk lacks would go on the tape as zeros.
      p.kind = Problem::Kind::OutsideFile;
    } else {
      return std::nullopt;
    }
    p.count = r.count;
    p.track = r.track;
    p.sector = r.sector;
    p.address = r.address;
    return p;
  }

  // The call is patched where its address bytes came from; nullopt (and a
  // problem) where that cannot be.
  std::optional<Origin> patch_place(std::uint16_t site) {
    const auto& m = cpu_.memory();
    const std::uint8_t op = m[site];
    const bool call_or_jump =
        op == 0xCD || op == 0xC3 || (op & 0xC7) == 0xC4 || (op & 0xC7) == 0xC2;
    if (!call_or_jump || peek16(static_cast<std::uint16_t>(site + 1)) != kTrdosRead) {
      trace_.problems.push_back({Problem::Kind::NotCallOrJump, site});
      return std::nullopt;
    }
    const Origin lo = origin_[static_cast<std::uint16_t>(site + 1)];
    const Origin hi = origin_[static_cast<std::uint16_t>(site + 2)];
    if (lo.block >= Origin::kProgram && hi.block == lo.block && hi.offset == lo.offset + 1) {
      return lo;
    }
    trace_.problems.push_back({Problem::Kind::MadeAtRunTime, site});
    return std::nullopt;
  }

  // The read's data in memory, each byte from the read about to be made.
  void put_in_memory(const Read& r) {
    const int index = static_cast<int>(trace_.reads.size());
    for (std::size_t i = 0; i < r.data.size(); ++i) {
      store(static_cast<std::uint16_t>(r.address + i), r.data[i],
            {index, static_cast<std::uint32_t>(i)});
    }
  }

  // The registers and system variables as TR-DOS leaves them, `next` the
  // sector behind the read, `end` the address behind its data; then back.
  void return_as_trdos(std::uint32_t next, std::uint16_t end) {
    set_position(next);
    cpu_.set(Reg::AF, static_cast<std::uint16_t>(cpu_.get(Reg::AF) & 0x00FF));
    cpu_.set(Reg::DE, peek16(kTrdosPos));
    cpu_.set(Reg::HL, end);
    cpu_.ret();
  }

  const Disk& disk_;
  Trace& trace_;
  TraceMemory& memory_;
  Cpu cpu_;
  std::vector<Origin> origin_;
  std::vector<std::uint32_t> stamp_;
  std::uint16_t program_at_ = 0;
  std::size_t program_length_ = 0;
  // Where code does not run on as it is (Cpu::stop_before), once origins
  // are kept: the ROM but the routines modelled, and memory of no origin.
  std::vector<std::uint8_t> stops_;
  bool keyboard_ = false;
  long time_ = 0;
  long frame_ = 0;
  long frames_ = 0;
  long last_call_ = 0;
  std::size_t read_bytes_ = 0;
  DelayLoop delay_;
  std::vector<Bank> banks_;  // 128K memory's banks, once paged
  unsigned paged_ = 0;
  bool paging_locked_ = false;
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

 public:
  // Runs from `line` (the first line when nullopt).
  void run(std::optional<std::uint16_t> line, Trace& trace) {
    const auto lines = b::read_lines(program_);
    std::size_t at = line ? line_at(lines, *line) : 0;
    int statements = 0;
    while (at < lines.size() && statements++ < 10000) {
      const Next next = run_line(lines[at], trace);
      if (next.stop) return;
      at = next.go_to ? line_at(lines, *next.go_to) : at + 1;
    }
  }

 private:
  // Where a line's statements lead: on to the next line, to a GO TO's, or
  // nowhere (the trace ends).
  struct Next {
    std::optional<std::uint16_t> go_to;
    bool stop = false;
  };

  static std::size_t line_at(const std::vector<b::Line>& lines, std::uint16_t number) {
    std::size_t at = 0;
    while (at < lines.size() && lines[at].number < number) ++at;
    return at;
  }

  Next run_line(const b::Line& l, Trace& trace) {
    std::span<const std::uint8_t> text = program_.subspan(l.text, l.end - l.text);
    std::size_t i = 0;
    Next next;
    while (i < text.size() && text[i] != b::kLineEnd && !next.go_to && !next.stop) {
      const std::uint8_t kw = text[i++];
      if (kw == b::kRem) break;
      Cursor c{text, i};
      next = statement(kw, c, l.number, trace);
      i = statement_end(text, c.at);
      if (i < text.size() && text[i] == ':') ++i;
    }
    return next;
  }

  // The statement of keyword `kw`, its text at `c`, in line `number`.
  Next statement(std::uint8_t kw, Cursor& c, std::uint16_t number, Trace& trace) {
    Next next;
    switch (kw) {
      case 0xF9:  // RANDOMIZE
      case 0xF5:  // PRINT
        if (c.peek() == 0xC0) {
          ++c.at;
          next.stop = !usr(c, trace);
        }
        break;
      case 0xF1:  // LET
        next.stop = !let(c, trace);
        break;
      case 0xFD:  // CLEAR
        clear(c);
        break;
      case 0xF4:  // POKE
        poke(c);
        break;
      case 0xDF:  // OUT port, value: #7FFD pages 128K memory
        if (const auto port = expression(c);
            port && !port->text && port->number >= 0 && port->number < 65536 &&
            (static_cast<unsigned>(port->number) & 0x8002u) == 0 && !trace.paging_line) {
          trace.paging_line = number;
        }
        break;
      case 0xEC:  // GO TO
        if (auto v = expression(c); v && !v->text)
          next.go_to = static_cast<std::uint16_t>(v->number);
        break;
      case 0xE2:  // STOP
      case 0xEF:  // LOAD: a tape, or the BASIC TR-DOS calls handled elsewhere
      case 0xFA:  // IF: what follows depends on what the trace cannot know
        next.stop = true;
        break;
      default:
        break;
    }
    return next;
  }

  // LET name = expression, or = USR: false when the trace ends there.
  bool let(Cursor& c, Trace& trace) {
    const std::string name = var_name(c);
    if (c.peek() != '=') return true;
    ++c.at;
    if (c.peek() == 0xC0) {
      ++c.at;
      return usr(c, trace);
    }
    if (auto v = expression(c)) lets_[name] = *v;
    return true;
  }

  void clear(Cursor& c) {
    const auto v = expression(c);
    if (!v || v->text || v->number < 0x4000 || v->number >= 65536) return;
    const auto top = static_cast<std::uint16_t>(v->number);
    m_.poke16(kRamtop, top);
    m_.cpu().set(Reg::SP, static_cast<std::uint16_t>(top - 2));
  }

  void poke(Cursor& c) {
    const auto a = expression(c);
    if (c.peek() != ',') return;
    ++c.at;
    const auto v = expression(c);
    if (a && v && a->number >= 0x4000 && a->number < 65536)
      m_.poke(static_cast<std::uint16_t>(a->number),
              static_cast<std::uint8_t>(static_cast<long>(v->number)), {Origin::kMade, 0});
  }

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
      trace.ended = {Ending::Kind::UsrUnknown, 0};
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
      trace.ended = {Ending::Kind::UsrAfterBasicCall, entry};
      return false;
    }
    if (entry < 0x4000) {
      trace.ended = {Ending::Kind::UsrRom, entry};
      return false;
    }
    const bool own = entry >= kDiskProg && entry < eline_;
    if (own) trace.ran_code = true;
    // Before any code ran, nothing is in memory but the program.
    if (!own && !m_.keeps_origins()) {
      trace.ended = {Ending::Kind::UsrUnloaded, entry};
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
      files::put_le16(std::span(e, 16), 9, f.start);
      files::put_le16(std::span(e, 16), 11, f.length);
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
  files::put_le16(std::span(info, kSector), 0xE5, free);
  info[0xE7] = 0x10;
  std::fill_n(info + 0xF5, 8, std::uint8_t{' '});
  disk.bytes = disk.made;
  return disk;
}

TraceMemory::TraceMemory() : bytes_(first_state().memory) {}

std::array<std::uint8_t, 65536>& TraceMemory::fresh() {
  if (lo_ < hi_) {
    const auto& first = first_state().memory;
    std::copy(first.begin() + lo_, first.begin() + hi_, bytes_.begin() + lo_);
  }
  lo_ = 0x10000;
  hi_ = 0;
  return bytes_;
}

Trace trace_loader(const Disk& disk, std::span<const std::uint8_t> program,
                   std::size_t program_length, std::uint32_t boot_sector,
                   std::optional<std::uint16_t> autostart) {
  TraceMemory memory;
  return trace_loader(disk, program, program_length, boot_sector, autostart, memory);
}

Trace trace_loader(const Disk& disk, std::span<const std::uint8_t> program,
                   std::size_t program_length, std::uint32_t boot_sector,
                   std::optional<std::uint16_t> autostart, TraceMemory& memory) {
  Trace trace;
  Machine m(disk, trace, memory);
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
  m.set_position(after);
  m.poke(kCompared, 9, {});
  m.cpu().set(Reg::SP, static_cast<std::uint16_t>(kRamtopAt - 3));

  Basic basic(m, program.first(total), vars, eline);
  basic.run(autostart, trace);
  if (const auto& stamps = m.stamps(); !stamps.empty()) {
    const auto last = static_cast<std::uint32_t>(
        std::max<std::size_t>(1, trace.reads.size() + trace.calls.size()));
    trace.busy.assign(65536, false);
    for (std::size_t a = 0; a < 65536; ++a) trace.busy[a] = stamps[a] != 0 && stamps[a] <= last;
  }
  return trace;
}

}  // namespace trdos
