// The 8259 programmable interrupt controller (master only: IRQ 0-7).
// Ports 20h (commands, EOI, IRR/ISR read) and 21h (mask).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/machine/port_bus.h"

namespace tol::machine {

inline constexpr uint16_t kPicCommandPort = 0x20;
inline constexpr uint16_t kPicDataPort = 0x21;

inline constexpr uint8_t kPicNonSpecificEoi = 0x20;   // OCW2: end of the highest in-service IRQ
inline constexpr uint8_t kPicSpecificEoi = 0x60;      // OCW2: 60h + IRQ
inline constexpr uint8_t kPicOcw2Mask = 0xE0;         // OCW2 command bits (R, SL, EOI)
inline constexpr uint8_t kPicInitBit = 0x10;          // bit 4 of a port 20h write: ICW1
inline constexpr uint8_t kPicIcw1NeedsIcw4 = 0x01;
inline constexpr uint8_t kPicIcw1Single = 0x02;
inline constexpr uint8_t kPicOcw3Bit = 0x08;          // bit 3 (with bit 4 clear): OCW3
inline constexpr uint8_t kPicOcw3ReadIsr = 0x03;      // OCW3 RR+RIS: read ISR
inline constexpr uint8_t kPicOcw3ReadIrr = 0x02;      // OCW3 RR: read IRR
inline constexpr uint8_t kPicOcw3ReadMask = 0x03;

inline constexpr uint8_t kIrqTimer = 0;
inline constexpr uint8_t kIrqDiskette = 6;

class Pic8259 : public PortDevice {
 public:
  Pic8259();

  // An edge on a request line: the request is latched until acknowledged.
  void PulseIrq(uint8_t irq);
  // A level line (rising edge latches; falling before acknowledge withdraws).
  void SetIrqLine(uint8_t irq, bool high);

  // The highest-priority request that is not masked and not blocked by an
  // interrupt in service of equal or higher priority.
  std::optional<uint8_t> PendingIrq() const;
  // CPU acknowledge: moves the request to in-service and returns its vector.
  uint8_t Acknowledge(uint8_t irq);

  uint8_t Mask() const { return imr_; }
  uint8_t InService() const { return isr_; }
  uint8_t Requests() const { return irr_; }

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

 private:
  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t imr_;
  uint8_t lines_ = 0;
  uint8_t vectorBase_ = 0x08;
  bool readIsr_ = false;
  int initStep_ = 0;       // 0 = running; 2..4 = next ICW expected
  bool needIcw4_ = false;
  bool single_ = false;
};

}  // namespace tol::machine
