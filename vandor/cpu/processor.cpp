#include "vandor/cpu/processor.h"

namespace tol::cpu8080 {

void Processor::startProgram() {
  clearRegisters();
  CpuState& registers = serviceRegisters();
  registers.sp = initialStack;
  registers.pc = programStart;
  memory_.writeWord(initialStack, 0x0000);
}

RunEnd Processor::run(ServiceHandler& services) {
  return serveTraps(*this, services, [this] { return runToStop(); });
}

RunEnd Processor::run(ServiceHandler& services, std::uint64_t& budget) {
  return serveTraps(*this, services, [this, &budget] { return runToStop(budget); });
}

void Processor::finishTrap() {
  CpuState& registers = serviceRegisters();
  registers.pc = memory_.readWord(registers.sp);
  registers.sp = static_cast<std::uint16_t>(registers.sp + 2);
}

}  // namespace tol::cpu8080
