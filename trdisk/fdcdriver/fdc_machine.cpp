// Construction and the driver's only ways to the hardware: the machine's
// ports, memory, interrupt flag, vectors and virtual-clock delay.
#include <bit>

#include "platform/machine/machine.h"
#include "trdisk/fdcdriver/fdc_internal.h"

namespace tol::trdisk {

using namespace fdc;

FdcDriver::FdcDriver(machine::Machine& machine, FdcRegisterEndProc registerEndProc) : machine_(machine) {
  StartUp(registerEndProc);
}

void FdcDriver::LoadBiosParams() {
  const std::uint32_t table = machine_.GetVector(kVectorDisketteParams).Linear();
  std::array<std::uint8_t, kFdcParamBytes> bytes{};
  machine_.ReadBlock(table, bytes);
  FdcParams = std::bit_cast<FdcParamBlock>(bytes);  // same layout, byte for byte
}

void FdcDriver::FdcHookIrq() {
  if (hooked_ != 0) return;
  if (handlerAddress_ == machine::FarPtr{}) {
    // One routine per driver for its whole life; it does nothing once the
    // driver is gone.
    handlerAddress_ = machine_.RegisterNativeHandler([link = endLink_] {
      if (link->driver != nullptr) link->driver->FdcInterruptHandler();
    });
  }
  DisableInterrupts();
  savedVector_ = machine_.GetVector(kVectorDiskette);
  machine_.SetVector(kVectorDiskette, handlerAddress_);
  EnableInterrupts();
  hooked_ = 1;
}

void FdcDriver::FdcUnhookIrq() {
  if (hooked_ == 0) return;
  DisableInterrupts();
  machine_.SetVector(kVectorDiskette, savedVector_);
  EnableInterrupts();
  hooked_ = 0;
}

std::uint8_t FdcDriver::In(std::uint16_t port) { return machine_.In(port); }
void FdcDriver::Out(std::uint16_t port, std::uint8_t value) { machine_.Out(port, value); }

std::uint8_t FdcDriver::BiosByte(std::uint16_t offset) { return machine_.ReadByte(machine::kBiosDataSegment, offset); }
void FdcDriver::SetBiosByte(std::uint16_t offset, std::uint8_t value) {
  machine_.WriteByte(machine::kBiosDataSegment, offset, value);
}
std::uint16_t FdcDriver::TickCounter() { return machine_.ReadWord(machine::kBiosDataSegment, kBdaTicks); }

void FdcDriver::DisableInterrupts() { machine_.DisableInterrupts(); }
void FdcDriver::EnableInterrupts() { machine_.EnableInterrupts(); }
void FdcDriver::DelayMs(std::uint32_t ms) { machine_.Delay(ms); }

}  // namespace tol::trdisk
