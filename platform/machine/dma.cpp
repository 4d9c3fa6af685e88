#include "platform/machine/dma.h"

#include <algorithm>

namespace tol::machine {

namespace {
// Page register port of each channel (0-3).
constexpr uint16_t kPagePorts[4] = {0x87, 0x83, 0x81, 0x82};
constexpr uint8_t kStatusTcMask = 0x0F;
constexpr uint8_t kAllChannels = 0x0F;
constexpr uint8_t kMaskReadUnusedBits = 0xF0;
constexpr uint16_t kCountAfterTc = 0xFFFF;   // the count rolls over from 0 at TC
constexpr uint16_t kLowByte = 0x00FF;
constexpr uint16_t kHighByte = 0xFF00;
constexpr unsigned kPageShift = 16;
constexpr uint16_t kLastChannelPort = 0x07;
}  // namespace

Dma8237::Dma8237(Memory& memory) : memory_(memory) {}

uint8_t Dma8237::Page(uint8_t channel) const {
  return pages_[kPagePorts[channel & 3] - kDmaPageFirst] & kDmaPageBits;
}

uint32_t Dma8237::Step(uint8_t channel, DmaCycle& cycle) {
  Channel& ch = channels_[channel & 3];
  const uint32_t physical = (static_cast<uint32_t>(Page(channel)) << kPageShift) | ch.address;
  // The address counter is 16 bits wide: it wraps inside the page.
  ch.address = static_cast<uint16_t>((ch.mode & kDmaModeDecrement) ? ch.address - 1 : ch.address + 1);
  if (ch.count == 0) {
    cycle.terminalCount = true;
    status_ |= static_cast<uint8_t>(1u << (channel & 3));
    if (ch.mode & kDmaModeAutoInit) {
      ch.address = ch.baseAddress;
      ch.count = ch.baseCount;
    } else {
      ch.count = kCountAfterTc;
      mask_ |= static_cast<uint8_t>(1u << (channel & 3));  // a finished channel masks itself
    }
  } else {
    --ch.count;
  }
  return physical;
}

DmaCycle Dma8237::DeviceToMemory(uint8_t channel, uint8_t value) {
  DmaCycle cycle;
  if (Masked(channel) || (command_ & kDmaCommandDisable)) return cycle;
  cycle.acknowledged = true;
  const uint8_t type = channels_[channel & 3].mode & kDmaModeTypeMask;
  const uint32_t address = Step(channel, cycle);
  if (type == kDmaModeWriteMemory) memory_.Write(address, value);
  return cycle;
}

DmaCycle Dma8237::MemoryToDevice(uint8_t channel, uint8_t& value) {
  DmaCycle cycle;
  value = kFloatingBus;
  if (Masked(channel) || (command_ & kDmaCommandDisable)) return cycle;
  cycle.acknowledged = true;
  const uint8_t type = channels_[channel & 3].mode & kDmaModeTypeMask;
  const uint32_t address = Step(channel, cycle);
  if (type == kDmaModeReadMemory) value = memory_.Read(address);
  return cycle;
}

size_t Dma8237::RunLength(uint8_t channel, size_t wanted) const {
  const Channel& ch = channels_[channel & 3];
  if (ch.mode & (kDmaModeDecrement | kDmaModeAutoInit)) return 0;
  size_t run = wanted;
  run = std::min<size_t>(run, size_t(ch.count) + 1);           // up to and including TC
  run = std::min<size_t>(run, size_t(0x10000) - ch.address);   // up to the end of the page
  return run;
}

void Dma8237::FinishRun(uint8_t channel, size_t moved, DmaBlock& block) {
  Channel& ch = channels_[channel & 3];
  block.moved += moved;
  ch.address = static_cast<uint16_t>(ch.address + moved);
  if (moved == size_t(ch.count) + 1) {
    block.terminalCount = true;
    ch.count = kCountAfterTc;
    status_ |= static_cast<uint8_t>(1u << (channel & 3));
    mask_ |= static_cast<uint8_t>(1u << (channel & 3));
  } else {
    ch.count = static_cast<uint16_t>(ch.count - moved);
  }
}

DmaBlock Dma8237::DeviceToMemoryBlock(uint8_t channel, std::span<const uint8_t> bytes) {
  DmaBlock block;
  while (block.moved < bytes.size() && !block.terminalCount) {
    if (Masked(channel) || (command_ & kDmaCommandDisable)) break;
    const size_t run = RunLength(channel, bytes.size() - block.moved);
    if (run == 0) {
      const DmaCycle c = DeviceToMemory(channel, bytes[block.moved]);
      ++block.moved;
      block.terminalCount = c.terminalCount;
      continue;
    }
    const uint32_t physical = (static_cast<uint32_t>(Page(channel)) << kPageShift) | channels_[channel & 3].address;
    if ((channels_[channel & 3].mode & kDmaModeTypeMask) == kDmaModeWriteMemory)
      memory_.WriteBlock(physical, bytes.subspan(block.moved, run));
    FinishRun(channel, run, block);
  }
  return block;
}

DmaBlock Dma8237::MemoryToDeviceBlock(uint8_t channel, std::span<uint8_t> bytes) {
  DmaBlock block;
  while (block.moved < bytes.size() && !block.terminalCount) {
    if (Masked(channel) || (command_ & kDmaCommandDisable)) break;
    const size_t run = RunLength(channel, bytes.size() - block.moved);
    if (run == 0) {
      const DmaCycle c = MemoryToDevice(channel, bytes[block.moved]);
      ++block.moved;
      block.terminalCount = c.terminalCount;
      continue;
    }
    const uint32_t physical = (static_cast<uint32_t>(Page(channel)) << kPageShift) | channels_[channel & 3].address;
    std::span<uint8_t> out = bytes.subspan(block.moved, run);
    if ((channels_[channel & 3].mode & kDmaModeTypeMask) == kDmaModeReadMemory)
      memory_.ReadBlock(physical, out);
    else
      std::fill(out.begin(), out.end(), kFloatingBus);
    FinishRun(channel, run, block);
  }
  return block;
}

uint8_t Dma8237::In(uint16_t port) {
  if (port >= kDmaPageFirst && port <= kDmaPageLast) return pages_[port - kDmaPageFirst];
  if (port <= kLastChannelPort) {
    Channel& ch = channels_[(port >> 1) & 3];
    const uint16_t value = (port & 1) ? ch.count : ch.address;
    const uint8_t byte = static_cast<uint8_t>(flipFlopHigh_ ? value >> 8 : value);
    flipFlopHigh_ = !flipFlopHigh_;
    return byte;
  }
  if (port == kDmaStatusPort) {
    const uint8_t value = status_;
    status_ &= static_cast<uint8_t>(~kStatusTcMask);  // reading clears the TC bits
    return value;
  }
  if (port == kDmaAllMaskPort) return static_cast<uint8_t>(kMaskReadUnusedBits | mask_);
  return kFloatingBus;
}

void Dma8237::Out(uint16_t port, uint8_t value) {
  if (port >= kDmaPageFirst && port <= kDmaPageLast) {
    pages_[port - kDmaPageFirst] = value;
    return;
  }
  if (port <= kLastChannelPort) {
    Channel& ch = channels_[(port >> 1) & 3];
    uint16_t& base = (port & 1) ? ch.baseCount : ch.baseAddress;
    uint16_t& current = (port & 1) ? ch.count : ch.address;
    if (flipFlopHigh_)
      base = static_cast<uint16_t>((base & kLowByte) | (value << 8));
    else
      base = static_cast<uint16_t>((base & kHighByte) | value);
    current = base;  // writing programs base and current together
    flipFlopHigh_ = !flipFlopHigh_;
    return;
  }
  switch (port) {
    case kDmaCommandPort:
      command_ = value;
      break;
    case kDmaRequestPort:
      break;  // software requests are not used on the PC
    case kDmaSingleMaskPort: {
      const uint8_t bit = static_cast<uint8_t>(1u << (value & kDmaModeChannelMask));
      mask_ = (value & kDmaSingleMaskSet) ? (mask_ | bit) : (mask_ & static_cast<uint8_t>(~bit));
      break;
    }
    case kDmaModePort:
      channels_[value & kDmaModeChannelMask].mode = value;
      break;
    case kDmaFlipFlopPort:
      flipFlopHigh_ = false;
      break;
    case kDmaMasterClearPort:
      flipFlopHigh_ = false;
      status_ = 0;
      command_ = 0;
      mask_ = kAllChannels;
      break;
    case kDmaClearMaskPort:
      mask_ = 0;
      break;
    case kDmaAllMaskPort:
      mask_ = value & kAllChannels;
      break;
    default:
      break;
  }
}

}  // namespace tol::machine
