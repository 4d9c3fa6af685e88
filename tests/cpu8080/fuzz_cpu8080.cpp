// Random 8080 programs: the first bytes set the registers and the flag mode,
// the rest is loaded at 0100h (and copied to the top of memory so that wild
// jumps land on code too), then a bounded run behind the trap harness. The
// same run cut into two budgets must end in the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tests/cpu8080/test_bdos.h"

namespace {

using namespace tol::cpu8080;

constexpr std::size_t headerSize = 11;
constexpr std::uint64_t stepBudget = 20000;

struct Outcome {
  RunEnd end;
  CpuState state;
  std::uint64_t left;
  std::string output;
  std::unique_ptr<CpmMemory> memory;
};

std::unique_ptr<CpmMemory> makeMemory(const std::uint8_t* data, std::size_t size) {
  auto memory = std::make_unique<CpmMemory>();
  testing::installSystemArea(*memory);
  memory->load(programStart, {data, size});
  const std::size_t tail = size < 0x0F00 ? size : 0x0F00;
  memory->load(static_cast<std::uint16_t>(memorySize - tail), {data, tail});
  return memory;
}

CpuState startState(const std::uint8_t* h) {
  CpuState s;
  s.a = h[1];
  s.f = h[2];
  s.b = h[3];
  s.c = h[4];
  s.d = h[5];
  s.e = h[6];
  s.h = h[7];
  s.l = h[8];
  s.sp = static_cast<std::uint16_t>(h[9] << 8 | h[10]);
  s.pc = programStart;
  return s;
}

Outcome runPieces(const std::uint8_t* data, std::size_t size, AuxCarryMode mode,
                  std::uint64_t firstPiece) {
  auto memory = makeMemory(data + headerSize, size - headerSize);
  Cpu8080 cpu(*memory, mode);
  cpu.state = startState(data);
  testing::TestBdos bdos;
  std::uint64_t first = firstPiece;
  RunEnd end = cpu.run(bdos, first);
  std::uint64_t left = stepBudget - firstPiece + first;
  if (end == RunEnd::stepLimit && left > 0) end = cpu.run(bdos, left);
  return {end, cpu.state, left, std::move(bdos.output), std::move(memory)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < headerSize) return 0;
  const AuxCarryMode mode = (data[0] & 1) != 0 ? AuxCarryMode::datasheet : AuxCarryMode::standard;
  const Outcome whole = runPieces(data, size, mode, stepBudget);
  const Outcome split = runPieces(data, size, mode, stepBudget / 2 + data[0]);
  if (whole.end != split.end || !(whole.state == split.state) || whole.left != split.left ||
      whole.output != split.output || whole.memory->bytes != split.memory->bytes) {
    std::abort();
  }
  return 0;
}
