// A Z80 with 64 KB of memory, for tracing loaders: the Z80 core is
// libz80ex's, and nothing outside cpu.cpp sees its API.
//
// The caller owns the memory's contents and hears of every access through a
// Bus: each memory write, each port read and write, and each instruction
// fetch before it runs. Writes below 0x4000 (the ROM) are dropped.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace trdos {

enum class Reg { AF, BC, DE, HL, IX, IY, SP, PC };

class Bus {
 public:
  virtual ~Bus() = default;
  // A byte read from memory by an instruction (not an opcode fetch).
  virtual void read(std::uint16_t address, std::uint8_t value) = 0;
  virtual void write(std::uint16_t address, std::uint8_t value) = 0;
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

  std::uint16_t get(Reg r) const;
  void set(Reg r, std::uint16_t value);
  void set_interrupts(bool enabled, int mode);

  // One instruction (a prefix counts as part of it); its T-states.
  int step();
  // The maskable interrupt, as the ULA raises it once a frame; its T-states
  // (0 when interrupts are off).
  int interrupt();
  bool halted() const;
  // A return: PC from the stack.
  void ret();

 private:
  friend struct CpuCallbacks;
  Bus& bus_;
  std::array<std::uint8_t, 65536> memory_{};
  struct Core;
  std::unique_ptr<Core> core_;
};

}  // namespace trdos
