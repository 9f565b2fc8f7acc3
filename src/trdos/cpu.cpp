/*
 * Runs Z80 code one whole instruction at a time on a libz80ex context, whose callbacks serve
 * memory from the Cpu's array and pass writes and port accesses to the Bus. Cpu::step clears the
 * per-step state, the callbacks fill it in while the core runs, and step reads it afterwards to
 * tell a stop, a prefix or a HALT.
 */
#include "trdos/cpu.h"

#include <z80ex/z80ex.h>

#include <iterator>

namespace trdos {

struct Cpu::Core {
  Z80EX_CONTEXT* context = nullptr;
};

struct CpuCallbacks {
  static Z80EX_BYTE mread(Z80EX_CONTEXT*, Z80EX_WORD address, int m1, void* data) {
    Cpu& cpu = *static_cast<Cpu*>(data);
    const std::uint8_t v = cpu.memory_[address];
    if (m1) {
      if (cpu.first_fetch_) {
        cpu.first_fetch_ = false;
        // A NOP in its place; step() puts PC and R back.
        if (cpu.stops_ && cpu.stops_[address]) {
          cpu.stopped_ = true;
          cpu.last_opcode_ = 0;
          return 0x00;
        }
        // Set only at the first fetch, so bytes after a prefix do not move it, and a stopped step
        // keeps the previous instruction's address.
        cpu.instruction_at_ = address;
      }
      cpu.last_opcode_ = v;
    } else {
      cpu.last_read_ = address;
      cpu.last_value_ = v;
    }
    return v;
  }
  static void mwrite(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* data) {
    Cpu& cpu = *static_cast<Cpu*>(data);
    if (address < 0x4000) return;
    // An LDIR that reads 0x41 at 0x8000 and writes 0x41 gives 0x8000; INC (HL) reads 0x41 but
    // writes 0x42, which gives -1.
    const int from = cpu.last_read_ >= 0 && cpu.last_value_ == value ? cpu.last_read_ : -1;
    cpu.memory_[address] = value;
    cpu.bus_.write(address, value, from);
  }
  static Z80EX_BYTE pread(Z80EX_CONTEXT*, Z80EX_WORD port, void* data) {
    return static_cast<Cpu*>(data)->bus_.in(port);
  }
  static void pwrite(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* data) {
    static_cast<Cpu*>(data)->bus_.out(port, value);
  }
  // The ULA leaves the data bus floating: 0xFF.
  static Z80EX_BYTE intread(Z80EX_CONTEXT*, void*) { return 0xFF; }
};

namespace {

Z80_REG_T core_reg(Reg r) {
  switch (r) {
    case Reg::AF:
      return regAF;
    case Reg::BC:
      return regBC;
    case Reg::DE:
      return regDE;
    case Reg::HL:
      return regHL;
    case Reg::IX:
      return regIX;
    case Reg::IY:
      return regIY;
    case Reg::SP:
      return regSP;
    case Reg::R:
      return regR;
    case Reg::PC:
      break;
  }
  return regPC;
}

constexpr bool is_prefix(std::uint8_t op) {
  return op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD;
}

}  // namespace

// The context keeps `this` as its callback data, so the object must stay at one address for life.
Cpu::Cpu(Bus& bus) : bus_(bus), core_(std::make_unique<Core>()) {
  core_->context =
      z80ex_create(&CpuCallbacks::mread, this, &CpuCallbacks::mwrite, this, &CpuCallbacks::pread,
                   this, &CpuCallbacks::pwrite, this, &CpuCallbacks::intread, this);
}

Cpu::~Cpu() {
  // Core holds a plain pointer, so freeing core_ alone would leave the context allocated.
  z80ex_destroy(core_->context);
}

std::uint16_t Cpu::get(Reg r) const {
  return z80ex_get_reg(core_->context, core_reg(r));
}

std::uint16_t Cpu::pc() const {
  return z80ex_get_reg(core_->context, regPC);
}

void Cpu::set(Reg r, std::uint16_t value) {
  z80ex_set_reg(core_->context, core_reg(r), value);
}

void Cpu::set_interrupts(bool enabled, int mode) {
  z80ex_set_reg(core_->context, regIFF1, enabled ? 1 : 0);
  z80ex_set_reg(core_->context, regIFF2, enabled ? 1 : 0);
  z80ex_set_reg(core_->context, regIM, static_cast<Z80EX_WORD>(mode));
  // With intread's 0xFF as the low byte, mode 2 would take its vector from 0x3FFF.
  z80ex_set_reg(core_->context, regI, 0x3F);
}

Cpu::Registers Cpu::registers() const {
  static constexpr Z80_REG_T kAll[] = {regAF, regBC, regDE, regHL, regAF_, regBC_,  regDE_, regHL_,
                                       regIX, regIY, regSP, regI,  regIM,  regIFF1, regIFF2};
  static_assert(std::size(kAll) == std::tuple_size_v<Registers>);
  static_assert(kAll[kBcAt] == regBC && kAll[kSpAt] == regSP);
  Registers out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = z80ex_get_reg(core_->context, kAll[i]);
  return out;
}

// Stops are tested at the first fetch only, not between a prefix and its opcode. The opcode byte
// alone cannot tell a prefix: CB CB is SET 1,E and ends in 0xCB, so the core's op type decides.
int Cpu::step() {
  last_read_ = -1;
  first_fetch_ = true;
  stopped_ = false;
  int t = z80ex_step(core_->context);
  if (stopped_) {
    z80ex_set_reg(core_->context, regPC, static_cast<Z80EX_WORD>(pc() - 1));
    z80ex_set_reg(core_->context, regR, static_cast<Z80EX_WORD>(get(Reg::R) - 1));
    halted_ = false;
    return 0;
  }
  // A prefix is a step of its own in the core; the instruction is one here.
  // Only a step that fetched a prefix byte can have been one.
  while (is_prefix(last_opcode_) && z80ex_last_op_type(core_->context) != 0)
    t += z80ex_step(core_->context);
  // A HALT fetches itself again on each step while it waits.
  halted_ = last_opcode_ == 0x76 && z80ex_doing_halt(core_->context) != 0;
  return t;
}

int Cpu::interrupt() {
  return z80ex_int(core_->context);
}

void Cpu::ret() {
  // Low byte first: 0x34, 0x12 at SP give PC 0x1234. The casts wrap, so SP 0xFFFF takes its high
  // byte from address 0. No step runs, so no T-states are counted.
  const std::uint16_t sp = get(Reg::SP);
  set(Reg::PC,
      static_cast<std::uint16_t>(memory_[sp] | memory_[static_cast<std::uint16_t>(sp + 1)] << 8));
  set(Reg::SP, static_cast<std::uint16_t>(sp + 2));
}

}  // namespace trdos
