// The 8080 instruction interpreter.
#pragma once

#include <cstdint>

#include "vandor/cpu/cpm_memory.h"
#include "vandor/cpu/cpu_state.h"
#include "vandor/cpu/processor.h"

namespace tol::cpu8080 {

// Auxiliary-carry rules after SUB/SBB/CMP (and immediates), DCR and DAA.
//  standard:  AC after a subtraction is the half borrow (SUB A gives AC = 0);
//             DCR sets AC when the low nibble of the result is 1111b; DAA sets
//             AC exactly when it added 6.
//  datasheet: as the Intel 8080 data sheet and the silicon: subtraction is an
//             addition of the complement, AC is the carry out of bit 3 of it
//             (SUB A gives AC = 1); DCR sets AC unless the low nibble of the
//             result is 1111b; DAA's AC is the carry out of bit 3 of its add.
enum class AuxCarryMode : std::uint8_t { standard, datasheet };

class Cpu8080 final : public Processor {
 public:
  explicit Cpu8080(CpmMemory& memory, AuxCarryMode mode = AuxCarryMode::standard);

  // Registers; read and set freely between runs and inside a service.
  CpuState state;

  StopReason runToStop() override;
  StopReason runToStop(std::uint64_t& budget) override;
  CpuState& serviceRegisters() override { return state; }

  // The opcode of the last instruction (after StopReason::illegalOpcode: the one that stopped it).
  std::uint8_t lastOpcode() const { return memory_.bytes[static_cast<std::uint16_t>(state.pc - 1)]; }

 private:
  void clearRegisters() override { state = CpuState{}; }

  AuxCarryMode mode_;
};

}  // namespace tol::cpu8080
