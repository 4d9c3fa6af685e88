#include "platform/machine/memory.h"

#include <algorithm>
#include <cstddef>

namespace tol::machine {

namespace {

const uint8_t kZeroPage[4096] = {};

}  // namespace

Memory::Memory() {
  static_assert(sizeof kZeroPage == kPageBytes);
  pages_.fill(kZeroPage);
}

uint8_t* Memory::Fresh(unsigned page) {
  owned_[page].reset(new uint8_t[kPageBytes]());
  pages_[page] = owned_[page].get();
  return owned_[page].get();
}

uint16_t Memory::ReadWord(uint32_t address) const {
  return static_cast<uint16_t>(Read(address) | (Read(address + 1) << 8));
}

void Memory::WriteWord(uint32_t address, uint16_t value) {
  Write(address, static_cast<uint8_t>(value));
  Write(address + 1, static_cast<uint8_t>(value >> 8));
}

uint32_t Memory::ReadDword(uint32_t address) const {
  return ReadWord(address) | (static_cast<uint32_t>(ReadWord(address + 2)) << 16);
}

void Memory::WriteDword(uint32_t address, uint32_t value) {
  WriteWord(address, static_cast<uint16_t>(value));
  WriteWord(address + 2, static_cast<uint16_t>(value >> 16));
}

void Memory::ReadBlock(uint32_t address, std::span<uint8_t> out) const {
  for (size_t done = 0; done < out.size();) {
    const uint32_t at = static_cast<uint32_t>(address + done) & kAddressMask;
    const size_t n = std::min<size_t>(out.size() - done, kPageBytes - (at & kPageMask));
    std::copy_n(pages_[at >> kPageShift] + (at & kPageMask), n, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += n;
  }
}

void Memory::WriteBlock(uint32_t address, std::span<const uint8_t> in) {
  for (size_t done = 0; done < in.size();) {
    const uint32_t at = static_cast<uint32_t>(address + done) & kAddressMask;
    const size_t n = std::min<size_t>(in.size() - done, kPageBytes - (at & kPageMask));
    if (at < kRomStart)  // the ROM ignores writes
      std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(done), n, Own(at) + (at & kPageMask));
    done += n;
  }
}

}  // namespace tol::machine
