// The Z80 instruction interpreter: the 8080's sibling for CP/M programs written
// for the Z80. It runs in the same CpmMemory, traps on the same OUT (4Bh),A and
// calls the same ServiceHandler with the 8080 register set, so the services
// cannot tell which processor called them.
#pragma once

#include <cstdint>

#include "vandor/cpu/cpm_memory.h"
#include "vandor/cpu/cpu_state.h"
#include "vandor/cpu/processor.h"

namespace tol::cpuz80 {

// Bits of the Z80 flag register F.
namespace flag {
inline constexpr std::uint8_t carry = 0x01;      // C
inline constexpr std::uint8_t subtract = 0x02;   // N: the last arithmetic was a subtraction
inline constexpr std::uint8_t parity = 0x04;     // P/V: parity, or overflow of signed arithmetic
inline constexpr std::uint8_t bit3 = 0x08;       // X: undocumented, usually bit 3 of a result
inline constexpr std::uint8_t halfCarry = 0x10;  // H
inline constexpr std::uint8_t bit5 = 0x20;       // Y: undocumented, usually bit 5 of a result
inline constexpr std::uint8_t zero = 0x40;       // Z
inline constexpr std::uint8_t sign = 0x80;       // S
}  // namespace flag

// The Z80 registers beyond the 8080 set. main holds A, F (Z80 layout), BC, DE,
// HL, SP and PC, and is what the services see.
struct CpuStateZ80 {
  cpu8080::CpuState main;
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

// Program start, run loop and trap as on the 8080 (every register beyond A-L, SP
// and PC starts at 0). StopReason::illegalOpcode never happens: every Z80 opcode
// is defined.
class CpuZ80 final : public cpu8080::Processor {
 public:
  explicit CpuZ80(cpu8080::CpmMemory& memory);

  CpuStateZ80 state;

  cpu8080::StopReason runToStop() override;
  cpu8080::StopReason runToStop(std::uint64_t& budget) override;
  cpu8080::CpuState& serviceRegisters() override { return state.main; }

 private:
  void clearRegisters() override { state = CpuStateZ80{}; }
};

// The dispatch loop behind CpuZ80 (internal to tol_cpuz80).
cpu8080::StopReason executeZ80(CpuStateZ80& state, std::uint8_t* memory, std::uint16_t& selector);
cpu8080::StopReason executeZ80Bounded(CpuStateZ80& state, std::uint8_t* memory,
                                      std::uint16_t& selector, std::uint64_t& budget);

}  // namespace tol::cpuz80
