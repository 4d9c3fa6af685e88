// The 8237 DMA controller of the PC (channels 0-3, 8-bit) with the page
// registers at 80h-8Fh. The floppy uses channel 2. Addresses wrap within the
// 64 KB page given by the page register (only address bits 19-16 exist, so a
// transfer never leaves the 1 MB).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/machine/memory.h"
#include "platform/machine/port_bus.h"

namespace tol::machine {

inline constexpr uint16_t kDmaChannel2Address = 0x04;
inline constexpr uint16_t kDmaChannel2Count = 0x05;
inline constexpr uint16_t kDmaStatusPort = 0x08;        // read: TC bits 3-0, request bits 7-4
inline constexpr uint16_t kDmaCommandPort = 0x08;       // write: command register
inline constexpr uint16_t kDmaRequestPort = 0x09;
inline constexpr uint16_t kDmaSingleMaskPort = 0x0A;
inline constexpr uint16_t kDmaModePort = 0x0B;
inline constexpr uint16_t kDmaFlipFlopPort = 0x0C;
inline constexpr uint16_t kDmaMasterClearPort = 0x0D;   // write; read: temporary register
inline constexpr uint16_t kDmaClearMaskPort = 0x0E;
inline constexpr uint16_t kDmaAllMaskPort = 0x0F;
inline constexpr uint16_t kDmaPageFirst = 0x80;
inline constexpr uint16_t kDmaPageLast = 0x8F;
inline constexpr uint16_t kDmaChannel2Page = 0x81;

inline constexpr uint8_t kDmaModeChannelMask = 0x03;
inline constexpr uint8_t kDmaModeTypeMask = 0x0C;
inline constexpr uint8_t kDmaModeVerify = 0x00;
inline constexpr uint8_t kDmaModeWriteMemory = 0x04;    // device to memory
inline constexpr uint8_t kDmaModeReadMemory = 0x08;     // memory to device
inline constexpr uint8_t kDmaModeInvalid = 0x0C;
inline constexpr uint8_t kDmaModeAutoInit = 0x10;
inline constexpr uint8_t kDmaModeDecrement = 0x20;
inline constexpr uint8_t kDmaSingleMaskSet = 0x04;      // bit 2 of a single-mask write
inline constexpr uint8_t kDmaCommandDisable = 0x04;   // command register: controller off
inline constexpr uint8_t kDmaPageBits = 0x0F;           // PC/XT page register: bits 19-16

inline constexpr uint8_t kDmaFloppyChannel = 2;

// What one DMA cycle did.
struct DmaCycle {
  bool acknowledged = false;   // the channel answered the request (DACK)
  bool terminalCount = false;  // this cycle was the last one (count rolled over)
};

// What a block of cycles did: bytes moved, and whether the last one was TC.
struct DmaBlock {
  size_t moved = 0;
  bool terminalCount = false;
};

class Dma8237 : public PortDevice {
 public:
  explicit Dma8237(Memory& memory);

  // Up to bytes.size() cycles in a row, stopping after terminal count or when
  // the channel does not answer; the same effect as single cycles, faster.
  DmaBlock DeviceToMemoryBlock(uint8_t channel, std::span<const uint8_t> bytes);
  DmaBlock MemoryToDeviceBlock(uint8_t channel, std::span<uint8_t> bytes);

  // A device with a byte for memory (device-to-memory transfers). In verify
  // mode nothing is stored; in memory-to-device mode nothing is stored either.
  DmaCycle DeviceToMemory(uint8_t channel, uint8_t value);
  // A device asking for a byte from memory; `value` is FFh when the channel
  // is not in memory-to-device mode.
  DmaCycle MemoryToDevice(uint8_t channel, uint8_t& value);

  bool Masked(uint8_t channel) const { return (mask_ >> (channel & 3)) & 1; }
  uint8_t Mode(uint8_t channel) const { return channels_[channel & 3].mode; }
  uint8_t Page(uint8_t channel) const;
  bool TerminalCountReached(uint8_t channel) const { return (status_ >> (channel & 3)) & 1; }

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

 private:
  struct Channel {
    uint16_t baseAddress = 0;
    uint16_t baseCount = 0;
    uint16_t address = 0;
    uint16_t count = 0;
    uint8_t mode = 0;
  };
  // Runs one cycle's bookkeeping; returns the physical address used.
  uint32_t Step(uint8_t channel, DmaCycle& cycle);
  // Bytes that can move in one run from the current address without TC
  // handling in between (0: take the single-cycle path).
  size_t RunLength(uint8_t channel, size_t wanted) const;
  void FinishRun(uint8_t channel, size_t moved, DmaBlock& block);

  Memory& memory_;
  std::array<Channel, 4> channels_{};
  std::array<uint8_t, 16> pages_{};
  uint8_t mask_ = 0x0F;   // all channels masked after power-on
  uint8_t status_ = 0;
  uint8_t command_ = 0;
  bool flipFlopHigh_ = false;
};

}  // namespace tol::machine
