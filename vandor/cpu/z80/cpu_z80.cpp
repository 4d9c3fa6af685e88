#include "vandor/cpu/z80/cpu_z80.h"

namespace tol::cpuz80 {

CpuZ80::CpuZ80(cpu8080::CpmMemory& memory) : Processor(memory) {}

cpu8080::StopReason CpuZ80::runToStop() { return executeZ80(state, memory_.bytes.data(), selector_); }

cpu8080::StopReason CpuZ80::runToStop(std::uint64_t& budget) {
  return executeZ80Bounded(state, memory_.bytes.data(), selector_, budget);
}

}  // namespace tol::cpuz80
