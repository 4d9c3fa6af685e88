// Values the emulated BIOS puts into memory: the diskette parameter tables
// per drive type and the answers of INT 13h function 08h.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine/types.h"

namespace tol::machine {

// BIOS drive type codes (INT 13h AH=08h, BL).
inline constexpr uint8_t kBiosDriveNone = 0;
inline constexpr uint8_t kBiosDrive360K = 1;
inline constexpr uint8_t kBiosDrive1200K = 2;
inline constexpr uint8_t kBiosDrive720K = 3;
inline constexpr uint8_t kBiosDrive1440K = 4;
inline constexpr unsigned kMaxFloppyDrives = 4;

inline constexpr unsigned kDisketteParamsSize = 11;
using DisketteParams = std::array<uint8_t, kDisketteParamsSize>;

// Where the table lives in ROM, the address the PC BIOS has always used.
inline constexpr FarPtr kDisketteParamsAddress{0xF000, 0xEFC7};

// The default table a BIOS installs for a drive of the given type (0 gives
// the 1.2 MB table, as an AT BIOS uses when it does not know better).
DisketteParams DefaultDisketteParams(uint8_t biosDriveType);

// INT 13h AH=08h for a diskette drive, as an AT BIOS answers it.
struct DriveParameters {
  bool carry = false;        // CF: call failed
  uint8_t status = 0;        // AH
  uint8_t driveType = 0;     // BL
  uint8_t maxCylinderLow = 0;  // CH
  uint8_t sectorsAndCylHigh = 0;  // CL
  uint8_t maxHead = 0;       // DH
  uint8_t driveCount = 0;    // DL
  FarPtr table{};            // ES:DI
};

}  // namespace tol::machine
