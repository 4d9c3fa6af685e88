#include "vandor/cpu/z80/cpu_z80.h"

namespace tol::cpu8080 {

CpuZ80::CpuZ80(CpmMemory& memory) : memory_(memory) {}

void CpuZ80::startProgram() {
  state = CpuStateZ80{};
  state.main.sp = initialStack;
  state.main.pc = programStart;
  memory_.writeWord(initialStack, 0x0000);
}

StopReason CpuZ80::runToStop() { return executeZ80(state, memory_.bytes.data(), selector_); }

StopReason CpuZ80::runToStop(std::uint64_t& budget) {
  return executeZ80Bounded(state, memory_.bytes.data(), selector_, budget);
}

void CpuZ80::finishTrap() {
  state.main.pc = memory_.readWord(state.main.sp);
  state.main.sp = static_cast<std::uint16_t>(state.main.sp + 2);
}

RunEnd CpuZ80::run(ServiceHandler& services) {
  for (;;) {
    const StopReason reason = runToStop();
    if (reason != StopReason::trap) return RunEndOf(reason);
    if (services.service(selector_, state.main, memory_) == ServiceOutcome::endProgram) {
      return RunEnd::serviceEnded;
    }
    finishTrap();
  }
}

RunEnd CpuZ80::run(ServiceHandler& services, std::uint64_t& budget) {
  for (;;) {
    const StopReason reason = runToStop(budget);
    if (reason != StopReason::trap) return RunEndOf(reason);
    if (services.service(selector_, state.main, memory_) == ServiceOutcome::endProgram) {
      return RunEnd::serviceEnded;
    }
    finishTrap();
  }
}

}  // namespace tol::cpu8080
