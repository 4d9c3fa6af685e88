// The Z80 instruction interpreter: the 8080's sibling for CP/M programs written
// for the Z80. It runs in the same CpmMemory, traps on the same OUT (4Bh),A and
// calls the same ServiceHandler with the 8080 register set, so the services
// cannot tell which processor called them.
#pragma once

#include <cstdint>

#include "vandor/cpu/cpm_memory.h"
#include "vandor/cpu/cpu8080.h"
#include "vandor/cpu/cpu_state.h"

namespace tol::cpu8080 {

// Bits of the Z80 flag register F.
namespace z80flag {
inline constexpr std::uint8_t carry = 0x01;      // C
inline constexpr std::uint8_t subtract = 0x02;   // N: the last arithmetic was a subtraction
inline constexpr std::uint8_t parity = 0x04;     // P/V: parity, or overflow of signed arithmetic
inline constexpr std::uint8_t bit3 = 0x08;       // X: undocumented, usually bit 3 of a result
inline constexpr std::uint8_t halfCarry = 0x10;  // H
inline constexpr std::uint8_t bit5 = 0x20;       // Y: undocumented, usually bit 5 of a result
inline constexpr std::uint8_t zero = 0x40;       // Z
inline constexpr std::uint8_t sign = 0x80;       // S
}  // namespace z80flag

// The Z80 registers beyond the 8080 set. main holds A, F (Z80 layout), BC, DE,
// HL, SP and PC, and is what the services see.
struct CpuStateZ80 {
  CpuState main;
  std::uint16_t af2 = 0;  // the alternate set (EX AF,AF' and EXX)
  std::uint16_t bc2 = 0;
  std::uint16_t de2 = 0;
  std::uint16_t hl2 = 0;
  std::uint16_t ix = 0;
  std::uint16_t iy = 0;
  std::uint16_t wz = 0;   // the internal address latch (MEMPTR): BIT n,(HL) shows its bits 11 and 13
  std::uint8_t i = 0;
  std::uint8_t r = 0;     // bits 0-6 count instruction fetches; bit 7 only LD R,A sets
  std::uint8_t iff1 = 0;  // interrupts never come: IFF and IM are only stored
  std::uint8_t iff2 = 0;
  std::uint8_t im = 0;

  friend bool operator==(const CpuStateZ80&, const CpuStateZ80&) = default;
};

class CpuZ80 {
 public:
  explicit CpuZ80(CpmMemory& memory);

  CpuStateZ80 state;

  CpmMemory& memory() { return memory_; }

  // Program start as on the 8080 (A-L := 0, SP := FB00h, word at FB00h := 0000h,
  // PC := 0100h); every other register 0.
  void startProgram();

  // As Cpu8080::run: until the program ends, every trap served on the way.
  RunEnd run(ServiceHandler& services);
  RunEnd run(ServiceHandler& services, std::uint64_t& budget);

  // Low level, as on the 8080. StopReason::illegalOpcode never happens: every
  // Z80 opcode is defined.
  StopReason runToStop();
  StopReason runToStop(std::uint64_t& budget);
  void finishTrap();

  std::uint16_t trapSelector() const { return selector_; }

 private:
  CpmMemory& memory_;
  std::uint16_t selector_ = 0;
};

// The dispatch loop behind CpuZ80 (internal to tol_cpuz80).
StopReason executeZ80(CpuStateZ80& state, std::uint8_t* memory, std::uint16_t& selector);
StopReason executeZ80Bounded(CpuStateZ80& state, std::uint8_t* memory, std::uint16_t& selector,
                             std::uint64_t& budget);

}  // namespace tol::cpu8080
