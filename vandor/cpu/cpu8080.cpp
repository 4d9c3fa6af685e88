#include "vandor/cpu/cpu8080.h"

#include "vandor/cpu/interpreter.h"

namespace tol::cpu8080 {

Cpu8080::Cpu8080(CpmMemory& memory, AuxCarryMode mode) : memory_(memory), mode_(mode) {}

void Cpu8080::startProgram() {
  state = CpuState{};
  state.sp = initialStack;
  state.pc = programStart;
  memory_.writeWord(initialStack, 0x0000);
}

StopReason Cpu8080::runToStop() {
  return mode_ == AuxCarryMode::standard
             ? execute<AuxCarryMode::standard>(state, memory_.bytes.data(), selector_)
             : execute<AuxCarryMode::datasheet>(state, memory_.bytes.data(), selector_);
}

StopReason Cpu8080::runToStop(std::uint64_t& budget) {
  return mode_ == AuxCarryMode::standard
             ? executeBounded<AuxCarryMode::standard>(state, memory_.bytes.data(), selector_, budget)
             : executeBounded<AuxCarryMode::datasheet>(state, memory_.bytes.data(), selector_, budget);
}

void Cpu8080::finishTrap() {
  state.pc = memory_.readWord(state.sp);
  state.sp = static_cast<std::uint16_t>(state.sp + 2);
}

RunEnd Cpu8080::run(ServiceHandler& services) {
  for (;;) {
    const StopReason reason = runToStop();
    if (reason != StopReason::trap) return RunEndOf(reason);
    if (services.service(selector_, state, memory_) == ServiceOutcome::endProgram) {
      return RunEnd::serviceEnded;
    }
    finishTrap();
  }
}

RunEnd Cpu8080::run(ServiceHandler& services, std::uint64_t& budget) {
  for (;;) {
    const StopReason reason = runToStop(budget);
    if (reason != StopReason::trap) return RunEndOf(reason);
    if (services.service(selector_, state, memory_) == ServiceOutcome::endProgram) {
      return RunEnd::serviceEnded;
    }
    finishTrap();
  }
}

}  // namespace tol::cpu8080
