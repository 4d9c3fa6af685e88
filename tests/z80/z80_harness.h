// Test scaffolding: runs a .COM file on the Z80 interpreter behind the same
// small trap harness the 8080 tests use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tests/cpu8080/test_bdos.h"
#include "vandor/cpu/z80/cpu_z80.h"

namespace tol::cpu8080::testing {

struct Z80Run {
  RunEnd end = RunEnd::stepLimit;
  std::string output;
  std::uint64_t instructions = 0;  // only counted when a budget was given
  cpuz80::CpuStateZ80 state;
};

// Loads program at 0100h of a fresh memory with the system area and runs it.
Z80Run runZ80Program(std::span<const std::uint8_t> program,
                     std::optional<std::uint64_t> budget = std::nullopt);

}  // namespace tol::cpu8080::testing
