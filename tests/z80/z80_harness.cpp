#include "tests/z80/z80_harness.h"

#include <memory>

namespace tol::cpu8080::testing {

Z80Run runZ80Program(std::span<const std::uint8_t> program, std::optional<std::uint64_t> budget) {
  auto memory = std::make_unique<CpmMemory>();
  installSystemArea(*memory);
  const std::size_t room = bdosEntry - programStart;
  memory->load(programStart, program.first(program.size() < room ? program.size() : room));
  cpuz80::CpuZ80 cpu(*memory);
  cpu.startProgram();
  TestBdos bdos;
  Z80Run result;
  if (budget) {
    std::uint64_t left = *budget;
    result.end = cpu.run(bdos, left);
    result.instructions = *budget - left;
  } else {
    result.end = cpu.run(bdos);
  }
  result.output = std::move(bdos.output);
  result.state = cpu.state;
  return result;
}

}  // namespace tol::cpu8080::testing
