// 1 MB of memory addressed by physical address. The ROM area at F0000h and
// above ignores writes from programs and DMA; the BIOS fills it through Rom*.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/machine/types.h"

namespace tol::machine {

inline constexpr uint32_t kRomStart = 0xF0000;

class Memory {
 public:
  Memory();

  uint8_t Read(uint32_t address) const { return bytes_[address & kAddressMask]; }
  void Write(uint32_t address, uint8_t value) {
    address &= kAddressMask;
    if (address < kRomStart) bytes_[address] = value;
  }
  uint16_t ReadWord(uint32_t address) const;
  void WriteWord(uint32_t address, uint16_t value);
  uint32_t ReadDword(uint32_t address) const;
  void WriteDword(uint32_t address, uint32_t value);

  // Blocks wrap at the end of the 1 MB like single bytes do.
  void ReadBlock(uint32_t address, std::span<uint8_t> out) const;
  void WriteBlock(uint32_t address, std::span<const uint8_t> in);

  // Used while the BIOS builds its ROM contents.
  void RomWrite(uint32_t address, uint8_t value) { bytes_[address & kAddressMask] = value; }

 private:
  struct Unmap {
    void operator()(uint8_t* p) const;
  };
  // Mapped from the host's zero pages, which it hands out as they are first
  // touched: a machine that uses a few KB (a disk tool) does not clear the
  // whole megabyte. (calloc would do so once the allocator keeps freed
  // blocks of this size for reuse, as it does after the first machine.)
  std::unique_ptr<uint8_t[], Unmap> bytes_;
};

}  // namespace tol::machine
