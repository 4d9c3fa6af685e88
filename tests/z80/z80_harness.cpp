#include "tests/z80/z80_harness.h"

#include <memory>

namespace tol::cpu8080::testing {

Z80Run runZ80Program(std::span<const std::uint8_t> program, std::optional<std::uint64_t> budget) {
  auto memory = std::make_unique<CpmMemory>();
  loadProgram(*memory, program);
  cpuz80::CpuZ80 cpu(*memory);
  Z80Run result;
  runLoaded(cpu, budget, result);
  result.state = cpu.state;
  return result;
}

}  // namespace tol::cpu8080::testing
