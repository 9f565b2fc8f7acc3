// A Z80 with 64 KB of memory, for tracing loaders: the Z80 core is
// libz80ex's, and nothing outside cpu.cpp sees its API.
//
// The caller owns the memory's contents and hears through a Bus of each
// memory write and each port read and write. Writes below 0x4000 (the ROM)
// are dropped. Reads are not reported one by one: a write says whether it
// copies a byte the same instruction read (LDIR, or LD A,(HL) then LD (DE),A).
// The caller may name addresses where code must not run: a step stops before
// an instruction that begins at one, and leaves the CPU as it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace trdos {

enum class Reg { AF, BC, DE, HL, IX, IY, SP, PC, R };

class Bus {
 public:
  virtual ~Bus() = default;
  // `from`: the address of the last byte the instruction read from memory
  // (an opcode fetch does not count) when that byte had the value written;
  // -1 when the instruction read none, or one of another value.
  virtual void write(std::uint16_t address, std::uint8_t value, int from) = 0;
  virtual std::uint8_t in(std::uint16_t port) = 0;
  virtual void out(std::uint16_t port, std::uint8_t value) = 0;
};

class Cpu {
 public:
  explicit Cpu(Bus& bus);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  std::array<std::uint8_t, 65536>& memory() { return memory_; }
  const std::array<std::uint8_t, 65536>& memory() const { return memory_; }

  std::uint16_t get(Reg r) const;
  std::uint16_t pc() const;  // get(Reg::PC), without the register's lookup
  void set(Reg r, std::uint16_t value);
  void set_interrupts(bool enabled, int mode);

  // Every register but PC and R, in a fixed order: two states compare equal
  // when the code would go on the same from either.
  // AF BC DE HL AF' BC' DE' HL' IX IY SP I IM IFF1 IFF2.
  using Registers = std::array<std::uint16_t, 15>;
  static constexpr std::size_t kBcAt = 1, kSpAt = 10;
  Registers registers() const;

  // `stops`: 65536 bytes, nonzero where a step stops before the instruction,
  // kept by the caller while the Cpu runs; nullptr for nowhere.
  void stop_before(const std::uint8_t* stops) { stops_ = stops; }

  // One instruction (a prefix counts as part of it); its T-states. 0 when
  // it stopped: then the instruction at pc() was not run.
  int step();
  bool stopped() const { return stopped_; }
  // Where the last instruction run began (what a port access or a stop
  // comes from), and the byte of its last opcode fetch.
  std::uint16_t instruction_at() const { return instruction_at_; }
  std::uint8_t last_opcode() const { return last_opcode_; }
  // The maskable interrupt, as the ULA raises it once a frame; its T-states
  // (0 when interrupts are off).
  int interrupt();
  // Whether the last step left the CPU in a HALT.
  bool halted() const { return halted_; }
  // A return: PC from the stack.
  void ret();

 private:
  friend struct CpuCallbacks;
  Bus& bus_;
  std::array<std::uint8_t, 65536> memory_{};
  const std::uint8_t* stops_ = nullptr;
  std::uint16_t instruction_at_ = 0;
  bool first_fetch_ = false;  // the step's first opcode fetch is still to come
  bool stopped_ = false;
  std::uint8_t last_opcode_ = 0;  // the byte of the last opcode fetch
  int last_read_ = -1;            // the address of the step's last read, -1 for none
  std::uint8_t last_value_ = 0;   // and the byte read there
  bool halted_ = false;
  struct Core;
  std::unique_ptr<Core> core_;
};

}  // namespace trdos
