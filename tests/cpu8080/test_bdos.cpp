#include "tests/cpu8080/test_bdos.h"

#include <fstream>
#include <iterator>
#include <memory>

namespace tol::cpu8080::testing {

namespace {

constexpr std::uint8_t opJmp = 0xC3;
constexpr std::uint8_t opPushH = 0xE5;
constexpr std::uint8_t opLxiH = 0x21;
constexpr std::uint8_t opOut = 0xD3;
constexpr std::uint16_t warmBootJump = 0x0000;
constexpr std::uint16_t bdosJump = 0x0005;
constexpr std::uint16_t biosStubs = biosBase + 3 * biosVectorCount;
constexpr std::uint16_t stubSize = 6;
constexpr std::uint8_t bdosSystemReset = 0;
constexpr std::uint8_t bdosConsoleOutput = 2;
constexpr std::uint8_t bdosPrintString = 9;
constexpr std::uint8_t biosBoot = 0;
constexpr std::uint8_t biosWarmBoot = 1;
constexpr std::uint8_t biosConout = 4;
constexpr char stringEnd = '$';

void writeJump(CpmMemory& memory, std::uint16_t at, std::uint16_t target) {
  memory.write(at, opJmp);
  memory.writeWord(static_cast<std::uint16_t>(at + 1), target);
}

void writeStub(CpmMemory& memory, std::uint16_t at, std::uint16_t selector) {
  memory.write(at, opPushH);
  memory.write(static_cast<std::uint16_t>(at + 1), opLxiH);
  memory.writeWord(static_cast<std::uint16_t>(at + 2), selector);
  memory.write(static_cast<std::uint16_t>(at + 4), opOut);
  memory.write(static_cast<std::uint16_t>(at + 5), TrapPort);
}

}  // namespace

void installSystemArea(CpmMemory& memory) {
  writeJump(memory, warmBootJump, biosBase + 3);
  writeJump(memory, bdosJump, bdosEntry);
  writeStub(memory, bdosEntry, bdosSelector);
  for (std::uint16_t n = 0; n < biosVectorCount; ++n) {
    const auto stub = static_cast<std::uint16_t>(biosStubs + stubSize * n);
    writeJump(memory, static_cast<std::uint16_t>(biosBase + 3 * n), stub);
    writeStub(memory, stub, n);
  }
}

void TestBdos::put(char c) {
  if (output.size() < outputLimit) output.push_back(c);
}

ServiceOutcome TestBdos::service(std::uint16_t selector, CpuState& cpu, CpmMemory& memory) {
  if (selector >> 8 != 0) {
    switch (cpu.c) {
      case bdosSystemReset:
        return ServiceOutcome::endProgram;
      case bdosConsoleOutput:
        put(static_cast<char>(cpu.e));
        return ServiceOutcome::resume;
      case bdosPrintString: {
        std::uint16_t at = cpu.de();
        // Once the output is full the rest would be dropped anyway: stop scanning.
        for (std::size_t n = 0; n < memorySize && output.size() < outputLimit && memory.read(at) != stringEnd;
             ++n, ++at) {
          put(static_cast<char>(memory.read(at)));
        }
        return ServiceOutcome::resume;
      }
      default:
        otherCalls.push_back(static_cast<std::uint16_t>(bdosSelector | cpu.c));
        return ServiceOutcome::resume;
    }
  }
  switch (selector & 0xFF) {
    case biosBoot:
    case biosWarmBoot:
      return ServiceOutcome::endProgram;
    case biosConout:
      put(static_cast<char>(cpu.c));
      return ServiceOutcome::resume;
    default:
      otherCalls.push_back(selector);
      return ServiceOutcome::resume;
  }
}

void loadProgram(CpmMemory& memory, std::span<const std::uint8_t> program) {
  installSystemArea(memory);
  const std::size_t room = bdosEntry - programStart;
  memory.load(programStart, program.first(program.size() < room ? program.size() : room));
}

ProgramRun runProgram(std::span<const std::uint8_t> program, AuxCarryMode mode,
                      std::optional<std::uint64_t> budget) {
  auto memory = std::make_unique<CpmMemory>();
  loadProgram(*memory, program);
  Cpu8080 cpu(*memory, mode);
  ProgramRun result;
  runLoaded(cpu, budget, result);
  return result;
}

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tol::cpu8080::testing
