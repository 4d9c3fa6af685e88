// The 8080 instruction interpreter.
#pragma once

#include <cstdint>
#include <string_view>

#include "vandor/cpu/cpm_memory.h"
#include "vandor/cpu/cpu_state.h"

namespace tol::cpu8080 {

// OUT to this port is the trap into the emulator's services.
inline constexpr std::uint8_t TrapPort = 0x4B;

// Texts the program-end path prints (through the console string output) when
// run() reports halted or illegalOpcode.
inline constexpr std::string_view haltedMessage = "\r\n*Execution halted\r\n";
inline constexpr std::string_view illegalOpcodeMessage = "\a\r\nIllegal OP code detected\r\n";

// Auxiliary-carry rules after SUB/SBB/CMP (and immediates), DCR and DAA.
//  standard:  AC after a subtraction is the half borrow (SUB A gives AC = 0);
//             DCR sets AC when the low nibble of the result is 1111b; DAA sets
//             AC exactly when it added 6.
//  datasheet: as the Intel 8080 data sheet and the silicon: subtraction is an
//             addition of the complement, AC is the carry out of bit 3 of it
//             (SUB A gives AC = 1); DCR sets AC unless the low nibble of the
//             result is 1111b; DAA's AC is the carry out of bit 3 of its add.
enum class AuxCarryMode : std::uint8_t { standard, datasheet };

// Why the low-level loop stopped.
enum class StopReason : std::uint8_t {
  trap,           // OUT TrapPort: selector taken from HL, HL popped; call finishTrap() after the service
  halted,         // HLT (PC is past it)
  illegalOpcode,  // one of the twelve undefined opcodes (PC is past it; lastOpcode() tells which)
  stepLimit,      // the instruction budget ran out (bounded runs only)
};

// How a program run ended.
enum class RunEnd : std::uint8_t {
  halted,         // print haltedMessage, then the program-end path
  illegalOpcode,  // print illegalOpcodeMessage, then the program-end path
  serviceEnded,   // a service returned ServiceOutcome::endProgram
  stepLimit,      // bounded runs only
};

// The end of a run for a stop that is not a trap (both processors' run loops use it).
constexpr RunEnd RunEndOf(StopReason reason) {
  switch (reason) {
    case StopReason::halted: return RunEnd::halted;
    case StopReason::illegalOpcode: return RunEnd::illegalOpcode;
    case StopReason::stepLimit:
    case StopReason::trap: break;
  }
  return RunEnd::stepLimit;
}

enum class ServiceOutcome : std::uint8_t { resume, endProgram };

// The BDOS and BIOS behind the trap. selector: high byte != 0 selects the BDOS
// (function in C), high byte 0 the BIOS entry whose vector number is the low
// byte. On entry HL is already the program's own HL again and SP points at the
// return address of the program's call; the service may change registers and
// memory (resume then pops PC from SP). Exceptions thrown by a service leave
// run() with the CPU state as the service left it.
class ServiceHandler {
 public:
  virtual ServiceOutcome service(std::uint16_t selector, CpuState& cpu, CpmMemory& memory) = 0;

 protected:
  ~ServiceHandler() = default;
};

class Cpu8080 {
 public:
  explicit Cpu8080(CpmMemory& memory, AuxCarryMode mode = AuxCarryMode::standard);

  // Registers; read and set freely between runs and inside a service.
  CpuState state;

  CpmMemory& memory() { return memory_; }
  AuxCarryMode auxCarryMode() const { return mode_; }

  // Program start: A, F, B, C, D, E, H, L := 0, SP := FB00h, word at FB00h := 0000h,
  // PC := 0100h.
  void startProgram();

  // Runs from state.pc until the program ends; every trap calls services and goes on.
  RunEnd run(ServiceHandler& services);
  // As run(), but executes at most budget instructions; budget is decreased by
  // the number executed (the trap's OUT counts as one).
  RunEnd run(ServiceHandler& services, std::uint64_t& budget);

  // Low level: runs until the next trap, HLT or illegal opcode. After StopReason::trap
  // the caller performs the service for trapSelector() and then calls finishTrap().
  StopReason runToStop();
  StopReason runToStop(std::uint64_t& budget);
  // Last step of the trap: PC := pop.
  void finishTrap();

  std::uint16_t trapSelector() const { return selector_; }
  std::uint8_t lastOpcode() const { return memory_.bytes[static_cast<std::uint16_t>(state.pc - 1)]; }

 private:
  CpmMemory& memory_;
  AuxCarryMode mode_;
  std::uint16_t selector_ = 0;
};

}  // namespace tol::cpu8080
