// Basic values of the emulated PC: far pointers, physical addresses and the
// fixed places in low memory that BIOS and programs share.
#pragma once

#include <cstdint>

namespace tol::machine {

// 1 MB of real-mode memory; physical addresses wrap at its end (A20 off).
inline constexpr uint32_t kMemorySize = 0x100000;
inline constexpr uint32_t kAddressMask = kMemorySize - 1;

inline constexpr uint32_t PhysicalAddress(uint16_t segment, uint16_t offset) {
  return ((static_cast<uint32_t>(segment) << 4) + offset) & kAddressMask;
}

// A real-mode segment:offset pointer, as stored in the interrupt vector table
// (offset word first, then segment word).
struct FarPtr {
  uint16_t segment = 0;
  uint16_t offset = 0;
  constexpr uint32_t Linear() const { return PhysicalAddress(segment, offset); }
  friend constexpr bool operator==(const FarPtr&, const FarPtr&) = default;
};

// Segment of the BIOS data area and the offsets the diskette code shares.
inline constexpr uint16_t kBiosDataSegment = 0x0040;
inline constexpr uint16_t kBdaEquipment = 0x0010;          // word: installed equipment
inline constexpr uint16_t kBdaRecalibrate = 0x003E;        // bits 3-0 recalibrated, bit 7 IRQ 6 seen
inline constexpr uint16_t kBdaMotorStatus = 0x003F;        // bits 3-0 motor running
inline constexpr uint16_t kBdaMotorCountdown = 0x0040;     // ticks until the motors stop
inline constexpr uint16_t kBdaDisketteStatus = 0x0041;     // last INT 13h status
inline constexpr uint16_t kBdaTickCounter = 0x006C;        // dword: ticks since midnight
inline constexpr uint16_t kBdaMidnightFlag = 0x0070;       // set when the tick counter wraps
inline constexpr uint16_t kBdaLastDataRate = 0x008B;       // bits 7-6 last diskette rate

inline constexpr uint8_t kBdaRecalibrateIrqSeen = 0x80;    // bit 7 of 0040:003E
inline constexpr uint8_t kBdaMotorBitsMask = 0x0F;         // bits 3-0 of 0040:003F

// Interrupt vectors that matter to the diskette code.
inline constexpr uint8_t kVectorTimer = 0x08;              // IRQ 0
inline constexpr uint8_t kVectorDiskette = 0x0E;           // IRQ 6
inline constexpr uint8_t kVectorDiskBios = 0x13;
inline constexpr uint8_t kVectorUserTick = 0x1C;           // called by the timer handler
inline constexpr uint8_t kVectorDisketteParams = 0x1E;     // points at data, not code

}  // namespace tol::machine
