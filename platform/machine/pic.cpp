#include "platform/machine/pic.h"

namespace tol::machine {

namespace {
// What the BIOS leaves unmasked: timer, keyboard, cascade and diskette.
constexpr uint8_t kBiosMask = 0xB8;
constexpr uint8_t kIcw2VectorMask = 0xF8;
}  // namespace

Pic8259::Pic8259() : imr_(kBiosMask) {}

void Pic8259::PulseIrq(uint8_t irq) { irr_ |= static_cast<uint8_t>(1u << (irq & 7)); }

void Pic8259::SetIrqLine(uint8_t irq, bool high) {
  const uint8_t bit = static_cast<uint8_t>(1u << (irq & 7));
  const bool wasHigh = (lines_ & bit) != 0;
  if (high && !wasHigh) irr_ |= bit;
  if (!high) irr_ &= static_cast<uint8_t>(~bit);
  lines_ = high ? (lines_ | bit) : (lines_ & static_cast<uint8_t>(~bit));
}

std::optional<uint8_t> Pic8259::PendingIrq() const {
  if (initStep_ != 0) return std::nullopt;
  const uint8_t ready = irr_ & static_cast<uint8_t>(~imr_);
  for (uint8_t irq = 0; irq < 8; ++irq) {
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (isr_ & bit) return std::nullopt;  // same or higher priority in service
    if (ready & bit) return irq;
  }
  return std::nullopt;
}

uint8_t Pic8259::Acknowledge(uint8_t irq) {
  const uint8_t bit = static_cast<uint8_t>(1u << (irq & 7));
  irr_ &= static_cast<uint8_t>(~bit);
  isr_ |= bit;
  return static_cast<uint8_t>(vectorBase_ + (irq & 7));
}

uint8_t Pic8259::In(uint16_t port) {
  if (port == kPicDataPort) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic8259::Out(uint16_t port, uint8_t value) {
  if (port == kPicCommandPort) {
    if (value & kPicInitBit) {  // ICW1 starts the initialisation sequence
      needIcw4_ = (value & kPicIcw1NeedsIcw4) != 0;
      single_ = (value & kPicIcw1Single) != 0;
      initStep_ = 2;
      imr_ = 0;
      isr_ = 0;
      irr_ = 0;
      readIsr_ = false;
      return;
    }
    if (value & kPicOcw3Bit) {  // OCW3
      if ((value & kPicOcw3ReadMask) == kPicOcw3ReadIsr) readIsr_ = true;
      if ((value & kPicOcw3ReadMask) == kPicOcw3ReadIrr) readIsr_ = false;
      return;
    }
    const uint8_t cmd = value & kPicOcw2Mask;  // OCW2
    if (cmd == kPicNonSpecificEoi) {
      for (uint8_t irq = 0; irq < 8; ++irq) {
        const uint8_t bit = static_cast<uint8_t>(1u << irq);
        if (isr_ & bit) {
          isr_ &= static_cast<uint8_t>(~bit);
          break;
        }
      }
    } else if (cmd == kPicSpecificEoi) {
      isr_ &= static_cast<uint8_t>(~(1u << (value & 7)));
    }
    return;
  }
  // Data port: the rest of the initialisation, else the mask (OCW1).
  switch (initStep_) {
    case 2:
      vectorBase_ = value & kIcw2VectorMask;
      initStep_ = single_ ? (needIcw4_ ? 4 : 0) : 3;
      return;
    case 3:  // ICW3 (cascade wiring): nothing to keep for a lone PIC
      initStep_ = needIcw4_ ? 4 : 0;
      return;
    case 4:
      initStep_ = 0;
      return;
    default:
      imr_ = value;
  }
}

}  // namespace tol::machine
