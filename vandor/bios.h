// The BIOS jump vector's entries: boot, console status, input and output; a warning for the
// other twelve.
#pragma once

#include <cstdint>

#include "platform/dos/fcb/dos_console.h"
#include "vandor/break_state.h"
#include "vandor/cpu/cpu8080.h"
#include "vandor/idle_wait.h"

namespace tol::vandor {

inline constexpr std::uint8_t biosBoot = 0;
inline constexpr std::uint8_t biosWarmBoot = 1;
inline constexpr std::uint8_t biosConst = 2;
inline constexpr std::uint8_t biosConin = 3;
inline constexpr std::uint8_t biosConout = 4;

class Bios {
 public:
  Bios(cpu8080::CpmMemory& memory, dos::DosConsole& console, BreakState& state, IdleWait& idle)
      : memory_(memory), console_(console), state_(state), idle_(idle) {}

  // vector: the selector's low byte. Registers other than A keep the program's values.
  cpu8080::ServiceOutcome Call(std::uint8_t vector, cpu8080::CpuState& cpu);

 private:
  cpu8080::CpmMemory& memory_;
  dos::DosConsole& console_;
  BreakState& state_;
  IdleWait& idle_;
};

}  // namespace tol::vandor
