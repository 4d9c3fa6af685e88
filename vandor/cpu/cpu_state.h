// The 8080 register set.
#pragma once

#include <cstdint>

namespace tol::cpu8080 {

// Bits of the flag register F, in the 8080 PSW layout.
namespace flag {
inline constexpr std::uint8_t carry = 0x01;      // CY: carry out / borrow
inline constexpr std::uint8_t alwaysOne = 0x02;  // stored as 1 by every flag-writing instruction
inline constexpr std::uint8_t parity = 0x04;     // P: even number of 1 bits in the result
inline constexpr std::uint8_t zeroBit3 = 0x08;   // stored as 0
inline constexpr std::uint8_t auxCarry = 0x10;   // AC: carry / borrow between the nibbles
inline constexpr std::uint8_t zeroBit5 = 0x20;   // stored as 0
inline constexpr std::uint8_t zero = 0x40;       // Z: result byte is 0
inline constexpr std::uint8_t sign = 0x80;       // S: bit 7 of the result
}  // namespace flag

// Where a program starts (the stack word at initialStack holds 0000h, so a
// final RET lands on the warm-boot jump at 0000h).
inline constexpr std::uint16_t programStart = 0x0100;
inline constexpr std::uint16_t initialStack = 0xFB00;

struct CpuState {
  std::uint8_t a = 0;
  std::uint8_t f = 0;
  std::uint8_t b = 0;
  std::uint8_t c = 0;
  std::uint8_t d = 0;
  std::uint8_t e = 0;
  std::uint8_t h = 0;
  std::uint8_t l = 0;
  std::uint16_t sp = 0;
  std::uint16_t pc = 0;

  std::uint16_t bc() const { return static_cast<std::uint16_t>(b << 8 | c); }
  std::uint16_t de() const { return static_cast<std::uint16_t>(d << 8 | e); }
  std::uint16_t hl() const { return static_cast<std::uint16_t>(h << 8 | l); }
  std::uint16_t psw() const { return static_cast<std::uint16_t>(a << 8 | f); }
  void setBc(std::uint16_t v) { b = static_cast<std::uint8_t>(v >> 8); c = static_cast<std::uint8_t>(v); }
  void setDe(std::uint16_t v) { d = static_cast<std::uint8_t>(v >> 8); e = static_cast<std::uint8_t>(v); }
  void setHl(std::uint16_t v) { h = static_cast<std::uint8_t>(v >> 8); l = static_cast<std::uint8_t>(v); }

  friend bool operator==(const CpuState&, const CpuState&) = default;
};

}  // namespace tol::cpu8080
