// Random Z80 programs: the first bytes set the registers (main, alternate and
// index), the rest is loaded at 0100h (and copied to the top of memory so that
// wild jumps land on code too), then a bounded run behind the trap harness.
// The same run cut into two budgets must end in the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/z80/z80_harness.h"

namespace {

using namespace tol::cpu8080;
using tol::cpuz80::CpuStateZ80;
using tol::cpuz80::CpuZ80;

constexpr std::size_t headerSize = 24;
constexpr std::uint64_t stepBudget = 20000;

struct Outcome {
  RunEnd end;
  CpuStateZ80 state;
  std::uint64_t left;
  std::string output;
  std::unique_ptr<CpmMemory> memory;
};

std::uint16_t word(const std::uint8_t* h) { return static_cast<std::uint16_t>(h[0] << 8 | h[1]); }

CpuStateZ80 startState(const std::uint8_t* h) {
  CpuStateZ80 s;
  s.main.a = h[1];
  s.main.f = h[2];
  s.main.setBc(word(h + 3));
  s.main.setDe(word(h + 5));
  s.main.setHl(word(h + 7));
  s.main.sp = word(h + 9);
  s.ix = word(h + 11);
  s.iy = word(h + 13);
  s.af2 = word(h + 15);
  s.bc2 = word(h + 17);
  s.wz = word(h + 19);
  s.r = h[21];
  s.i = h[22];
  s.iff2 = h[23] & 1;
  s.main.pc = programStart;
  return s;
}

Outcome runPieces(const std::uint8_t* data, std::size_t size, std::uint64_t firstPiece) {
  auto memory = std::make_unique<CpmMemory>();
  testing::installSystemArea(*memory);
  memory->load(programStart, {data + headerSize, size - headerSize});
  const std::size_t body = size - headerSize;
  const std::size_t tail = body < 0x0F00 ? body : 0x0F00;
  memory->load(static_cast<std::uint16_t>(memorySize - tail), {data + headerSize, tail});
  CpuZ80 cpu(*memory);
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
  const Outcome whole = runPieces(data, size, stepBudget);
  const Outcome split = runPieces(data, size, stepBudget / 2 + data[0]);
  if (whole.end != split.end || !(whole.state == split.state) || whole.left != split.left ||
      whole.output != split.output || whole.memory->bytes != split.memory->bytes) {
    std::abort();
  }
  if (whole.end == RunEnd::illegalOpcode) std::abort();  // every Z80 opcode is defined
  return 0;
}
