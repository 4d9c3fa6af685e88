// The 64 KB memory the 8080 addresses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tol::cpu8080 {

inline constexpr std::size_t memorySize = 0x10000;

// 65,536 bytes addressed by 16-bit addresses. Every address computation wraps
// modulo 65,536 (the second byte of a word at FFFFh is the byte at 0000h), so a
// uint16_t index can never leave the array. Nothing is protected.
struct CpmMemory {
  std::array<std::uint8_t, memorySize> bytes{};

  std::uint8_t read(std::uint16_t address) const { return bytes[address]; }
  void write(std::uint16_t address, std::uint8_t value) { bytes[address] = value; }

  // Little-endian words; the high byte of a word at FFFFh is at 0000h.
  std::uint16_t readWord(std::uint16_t address) const {
    return static_cast<std::uint16_t>(bytes[address] |
                                      bytes[static_cast<std::uint16_t>(address + 1)] << 8);
  }
  void writeWord(std::uint16_t address, std::uint16_t value) {
    bytes[address] = static_cast<std::uint8_t>(value);
    bytes[static_cast<std::uint16_t>(address + 1)] = static_cast<std::uint8_t>(value >> 8);
  }

  // Copies data to address onward, wrapping past FFFFh; at most 65,536 bytes.
  void load(std::uint16_t address, std::span<const std::uint8_t> data) {
    const std::size_t count = data.size() < memorySize ? data.size() : memorySize;
    for (std::size_t i = 0; i < count; ++i) {
      bytes[static_cast<std::uint16_t>(address + i)] = data[i];
    }
  }

  void clear() { bytes.fill(0); }
};

}  // namespace tol::cpu8080
