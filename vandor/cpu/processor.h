// What the 8080 and the Z80 have in common for the emulator: the trap into its services,
// the ways a run stops and ends, and the run loop that serves the traps.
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

// Why the low-level loop stopped.
enum class StopReason : std::uint8_t {
  trap,           // OUT TrapPort: selector taken from HL, HL popped; call finishTrap() after the service
  halted,         // HLT (PC is past it)
  illegalOpcode,  // one of the 8080's twelve undefined opcodes (PC is past it)
  stepLimit,      // the instruction budget ran out (bounded runs only)
};

// How a program run ended.
enum class RunEnd : std::uint8_t {
  halted,         // print haltedMessage, then the program-end path
  illegalOpcode,  // print illegalOpcodeMessage, then the program-end path
  serviceEnded,   // a service returned ServiceOutcome::endProgram
  stepLimit,      // bounded runs only
};

// The end of a run for a stop that is not a trap.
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

// A processor running CP/M programs in a CpmMemory: Cpu8080 or CpuZ80. Each has its own
// dispatch loop behind runToStop(); the rest, and the run loop, is this class's.
class Processor {
 public:
  CpmMemory& memory() { return memory_; }

  // Program start: every register 0, then SP := FB00h, word at FB00h := 0000h,
  // PC := 0100h.
  void startProgram();

  // Runs from PC until the program ends; every trap calls services and goes on.
  RunEnd run(ServiceHandler& services);
  // As run(), but executes at most budget instructions; budget is decreased by
  // the number executed (the trap's OUT counts as one).
  RunEnd run(ServiceHandler& services, std::uint64_t& budget);

  // Low level: runs until the next trap, halt or illegal opcode. After StopReason::trap
  // the caller performs the service for trapSelector() and then calls finishTrap().
  virtual StopReason runToStop() = 0;
  virtual StopReason runToStop(std::uint64_t& budget) = 0;
  // Last step of the trap: PC := pop.
  void finishTrap();

  std::uint16_t trapSelector() const { return selector_; }
  // The registers the services see and change: the 8080 set (on the Z80 its main set).
  virtual CpuState& serviceRegisters() = 0;

 protected:
  explicit Processor(CpmMemory& memory) : memory_(memory) {}
  ~Processor() = default;

  // Every register of the processor := 0.
  virtual void clearRegisters() = 0;

  CpmMemory& memory_;
  std::uint16_t selector_ = 0;  // the dispatch loop stores it at a trap
};

// The run loop of every processor and caller: nextStop() runs cpu to its next stop (a
// bounded or an unbounded runToStop, or a mix); each trap is served, until a stop that is
// not a trap or a service that ends the program.
template <typename NextStop>
RunEnd serveTraps(Processor& cpu, ServiceHandler& services, NextStop&& nextStop) {
  for (;;) {
    const StopReason reason = nextStop();
    if (reason != StopReason::trap) return RunEndOf(reason);
    if (services.service(cpu.trapSelector(), cpu.serviceRegisters(), cpu.memory()) ==
        ServiceOutcome::endProgram) {
      return RunEnd::serviceEnded;
    }
    cpu.finishTrap();
  }
}

}  // namespace tol::cpu8080
