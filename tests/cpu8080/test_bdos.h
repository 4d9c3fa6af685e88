// Test scaffolding: the smallest BDOS behind the trap that the CPU test programs
// need (console output functions 2 and 9, the end of a program through 0000h,
// system reset or WBOOT), and a loader that runs a .COM file behind it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vandor/cpu/cpu8080.h"

namespace tol::cpu8080::testing {

inline constexpr std::uint16_t bdosEntry = 0xF106;
inline constexpr std::uint16_t biosBase = 0xF200;
inline constexpr std::uint16_t bdosSelector = 0xFF00;
inline constexpr std::uint8_t biosVectorCount = 17;

// Page-zero jumps, BDOS stub, BIOS vector and its stubs, in the emulator's layout.
void installSystemArea(CpmMemory& memory);

class TestBdos final : public ServiceHandler {
 public:
  ServiceOutcome service(std::uint16_t selector, CpuState& cpu, CpmMemory& memory) override;

  std::string output;                      // console bytes, capped at outputLimit
  std::vector<std::uint16_t> otherCalls;   // selectors (BDOS: FF00h | function) not handled
  static constexpr std::size_t outputLimit = 1 << 20;

 private:
  void put(char c);
};

struct ProgramRun {
  RunEnd end = RunEnd::stepLimit;
  std::string output;
  std::uint64_t instructions = 0;  // only counted when a budget was given
};

// The system area, and the program at 0100h (cut where the BDOS begins).
void loadProgram(CpmMemory& memory, std::span<const std::uint8_t> program);

// Runs the loaded program on `cpu` behind a TestBdos until it ends, or until
// `budget` instructions are spent; for either CPU's run record.
template <class Cpu, class Run>
void runLoaded(Cpu& cpu, std::optional<std::uint64_t> budget, Run& result) {
  cpu.startProgram();
  TestBdos bdos;
  if (budget) {
    std::uint64_t left = *budget;
    result.end = cpu.run(bdos, left);
    result.instructions = *budget - left;
  } else {
    result.end = cpu.run(bdos);
  }
  result.output = std::move(bdos.output);
}

// Loads program at 0100h of a fresh memory with the system area and runs it.
ProgramRun runProgram(std::span<const std::uint8_t> program, AuxCarryMode mode,
                      std::optional<std::uint64_t> budget = std::nullopt);

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path);

}  // namespace tol::cpu8080::testing
