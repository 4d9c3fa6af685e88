// The BIOS jump vector's entries: boot, the console, the list device, punch and reader
// (no device: output dropped, input end of file); a warning for the disk entries.
#pragma once

#include <cstdint>

#include "platform/dos/cpmcalls/dos_console.h"
#include "vandor/break_state.h"
#include "vandor/cpu/cpu8080.h"
#include "vandor/idle_wait.h"
#include "vandor/list_device.h"

namespace tol::vandor {

inline constexpr std::uint8_t biosBoot = 0;
inline constexpr std::uint8_t biosWarmBoot = 1;
inline constexpr std::uint8_t biosConst = 2;
inline constexpr std::uint8_t biosConin = 3;
inline constexpr std::uint8_t biosConout = 4;
inline constexpr std::uint8_t biosList = 5;
inline constexpr std::uint8_t biosPunch = 6;
inline constexpr std::uint8_t biosReader = 7;
inline constexpr std::uint8_t biosListStatus = 15;

class Bios {
 public:
  Bios(cpu8080::CpmMemory& memory, dos::DosConsole& console, BreakState& state, IdleWait& idle, ListDevice& list)
      : memory_(memory), console_(console), state_(state), idle_(idle), list_(list) {}

  // vector: the selector's low byte. Registers other than A keep the program's values.
  cpu8080::ServiceOutcome Call(std::uint8_t vector, cpu8080::CpuState& cpu);

 private:
  cpu8080::CpmMemory& memory_;
  dos::DosConsole& console_;
  BreakState& state_;
  IdleWait& idle_;
  ListDevice& list_;
};

}  // namespace tol::vandor
