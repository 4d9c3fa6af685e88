// The I/O ports of the PC's floppy adapter: the emulated controller maps
// them, the BIOS tick handler and the driver write to them.
#pragma once

#include <cstdint>

namespace tol::machine {

inline constexpr uint16_t kFloppyDorPort = 0x3F2;   // digital output register
inline constexpr uint16_t kFloppyMsrPort = 0x3F4;   // read: main status; write: data-rate select
inline constexpr uint16_t kFloppyDataPort = 0x3F5;  // data register
inline constexpr uint16_t kFloppyDirPort = 0x3F7;   // read: disk change; write: configuration (rate)
inline constexpr uint8_t kFloppyDiskChanged = 0x80; // 3F7h read: the selected drive's disk-change line

}  // namespace tol::machine
