#include "platform/machine/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace tol::machine {

namespace {

uint8_t* MapZeroPages() {
  void* p = ::mmap(nullptr, kMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<uint8_t*>(p);
}

}  // namespace

void Memory::Unmap::operator()(uint8_t* p) const { ::munmap(p, kMemorySize); }

Memory::Memory() : bytes_(MapZeroPages()) {}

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
  address &= kAddressMask;
  if (address + out.size() <= kMemorySize) {
    std::copy_n(bytes_.get() + address, out.size(), out.begin());
    return;
  }
  for (size_t i = 0; i < out.size(); ++i) out[i] = Read(address + static_cast<uint32_t>(i));
}

void Memory::WriteBlock(uint32_t address, std::span<const uint8_t> in) {
  address &= kAddressMask;
  if (address + in.size() <= kRomStart) {
    std::copy(in.begin(), in.end(), bytes_.get() + address);
    return;
  }
  for (size_t i = 0; i < in.size(); ++i) Write(address + static_cast<uint32_t>(i), in[i]);
}

}  // namespace tol::machine
