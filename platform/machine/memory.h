// 1 MB of memory addressed by physical address. The ROM area at F0000h and
// above ignores writes from programs and DMA; the BIOS fills it through Rom*.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/machine/types.h"

namespace tol::machine {

inline constexpr uint32_t kRomStart = 0xF0000;

class Memory {
 public:
  Memory();

  uint8_t Read(uint32_t address) const {
    address &= kAddressMask;
    return pages_[address >> kPageShift][address & kPageMask];
  }
  void Write(uint32_t address, uint8_t value) {
    address &= kAddressMask;
    if (address < kRomStart) Own(address)[address & kPageMask] = value;
  }
  uint16_t ReadWord(uint32_t address) const;
  void WriteWord(uint32_t address, uint16_t value);
  uint32_t ReadDword(uint32_t address) const;
  void WriteDword(uint32_t address, uint32_t value);

  // Blocks wrap at the end of the 1 MB like single bytes do.
  void ReadBlock(uint32_t address, std::span<uint8_t> out) const;
  void WriteBlock(uint32_t address, std::span<const uint8_t> in);

  // Used while the BIOS builds its ROM contents.
  void RomWrite(uint32_t address, uint8_t value) {
    address &= kAddressMask;
    Own(address)[address & kPageMask] = value;
  }

 private:
  // The megabyte in pages that read as zeros until they are first written:
  // a machine that uses a few KB (a disk tool) neither clears nor maps the
  // rest.
  static constexpr unsigned kPageShift = 12;
  static constexpr uint32_t kPageBytes = 1u << kPageShift;
  static constexpr uint32_t kPageMask = kPageBytes - 1;
  static constexpr unsigned kPages = kMemorySize >> kPageShift;
  static_assert(kRomStart % kPageBytes == 0, "a page is all ROM or all RAM");

  // The bytes of the page holding `address`, its own from now on.
  uint8_t* Own(uint32_t address) {
    uint8_t* page = owned_[address >> kPageShift].get();
    return page != nullptr ? page : Fresh(address >> kPageShift);
  }
  uint8_t* Fresh(unsigned page);

  std::array<const uint8_t*, kPages> pages_;              // what reads see
  std::array<std::unique_ptr<uint8_t[]>, kPages> owned_;  // pages written so far
};

}  // namespace tol::machine
