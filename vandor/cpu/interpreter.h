// The dispatch loop behind Cpu8080 (internal to tol_cpu8080).
#pragma once

#include <cstdint>

#include "vandor/cpu/cpu8080.h"

namespace tol::cpu8080 {

// Runs from state.pc until a trap, HLT or illegal opcode. One instantiation per
// flag mode, so the mode costs nothing inside the loop.
template <AuxCarryMode Mode>
StopReason execute(CpuState& state, std::uint8_t* memory, std::uint16_t& selector);

// The same with an instruction budget (tests, fuzzing, counting benchmarks).
template <AuxCarryMode Mode>
StopReason executeBounded(CpuState& state, std::uint8_t* memory, std::uint16_t& selector,
                          std::uint64_t& budget);

}  // namespace tol::cpu8080
