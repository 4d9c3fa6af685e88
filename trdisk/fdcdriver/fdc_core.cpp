// The driver's common body: start-up, the interrupt vector, reset, the
// controller protocol steps, and the operations every build has (verify and
// write). Read and format live in their own files.
#include <algorithm>

#include "trdisk/fdcdriver/fdc_internal.h"

namespace tol::trdisk {

using namespace fdc;

FdcDriver::~FdcDriver() {
  FdcTerminate();
  endLink_->driver = nullptr;
}

void FdcDriver::StartUp(const FdcRegisterEndProc& registerEndProc) {
  LoadBiosParams();
  FdcDoubleStep = 0;
  hooked_ = 0;
  endLink_ = std::make_shared<EndLink>();
  endLink_->driver = this;
  if (registerEndProc) {
    registerEndProc([link = endLink_] {
      if (link->driver != nullptr) link->driver->FdcTerminate();
    });
  }
}

void FdcDriver::FdcTerminate() { FdcUnhookIrq(); }

void FdcDriver::FdcInterruptHandler() {
  interruptFlag_ = 1;
  Out(kPortPicCommand, kPicEndOfInterrupt);
}

// ---- Abandoning ----

void FdcDriver::Fail(FdcStatusCode status) {
  FdcStatus = status;
  throw Abandon{};
}

// ---- Protocol steps ----

void FdcDriver::FdcWaitInterrupt() {
  const std::uint16_t start = TickCounter();
  for (std::uint32_t poll = 0;; ++poll) {
    if (interruptFlag_ != 0) {
      interruptFlag_ = 0;
      return;
    }
    const std::uint16_t elapsed = static_cast<std::uint16_t>(TickCounter() - start);
    if (elapsed >= kInterruptTicks || poll >= kInterruptPollLimit) Fail(fdcTimeout);
  }
}

void FdcDriver::FdcSendByte(std::uint8_t value) {
  for (unsigned poll = 0; poll < kPollLimit; ++poll) {
    if ((In(kPortMsr) & kMsrHandshake) == kMsrRequest) {
      Out(kPortData, value);
      return;
    }
  }
  Fail(fdcTimeout);
}

std::uint8_t FdcDriver::FdcReadByte() {
  std::uint8_t msr = 0;
  for (unsigned poll = 0; poll < kPollLimit; ++poll) {
    msr = In(kPortMsr);
    if ((msr & kMsrHandshake) == kMsrHandshake) return In(kPortData);
  }
  // Waiting for a byte from us instead of offering one: out of step.
  Fail((msr & kMsrHandshake) == kMsrRequest ? fdcController : fdcTimeout);
}

void FdcDriver::FdcReadResults() {
  std::size_t position = 0;
  for (;;) {
    FdcResult[position++] = FdcReadByte();
    DelayMs(kResultByteWaitMs);
    if ((In(kPortMsr) & kMsrBusy) == 0) return;
    if (position == kFdcResultBytes) Fail(fdcController);
  }
}

void FdcDriver::FdcSenseInterrupt() {
  FdcSendByte(kCmdSenseInterrupt);
  FdcReadResults();
}

void FdcDriver::FdcRecalibrate(std::uint8_t drive) {
  FdcSendByte(kCmdRecalibrate);
  FdcSendByte(drive);
  FdcWaitInterrupt();
  FdcSenseInterrupt();
  if ((FdcResult[kResultSt0] & kSt0SeekFailed) == kSt0SeekFailed) Fail(fdcSeek);
  SetBiosByte(kBdaRecalibrated, static_cast<std::uint8_t>(BiosByte(kBdaRecalibrated) | (1u << drive)));
}

void FdcDriver::FdcSeek(std::uint8_t drive, std::uint8_t cylinder) {
  if ((BiosByte(kBdaRecalibrated) & (1u << drive)) == 0) FdcRecalibrate(drive);
  FdcSendByte(kCmdSeek);
  FdcSendByte(drive);  // head bit 0
  FdcSendByte(cylinder);
  FdcWaitInterrupt();
  FdcSenseInterrupt();
  if ((FdcResult[kResultSt0] & kSt0SeekFailed) == kSt0SeekFailed) Fail(fdcSeek);
  DelayMs(FdcParams.headSettle);
}

void FdcDriver::FdcSetupDma(std::uint8_t direction, std::uint32_t buffer, std::uint8_t count) {
  if (count == 0) Fail(fdcOk);  // nothing to transfer: no port is touched
  Out(kPortDmaMode, static_cast<std::uint8_t>(kDmaModeBase + kDmaModeDirectionStep * direction));
  Out(kPortDmaPage, static_cast<std::uint8_t>((buffer >> kDmaPageShift) & kDmaPageMask));
  Out(kPortDmaFlipFlop, 0);
  const std::uint32_t low = buffer & (kDmaPageBytes - 1);
  Out(kPortDmaAddress, static_cast<std::uint8_t>(low & kByteMask));
  Out(kPortDmaAddress, static_cast<std::uint8_t>((low >> kByteShift) & kByteMask));
  // The channel's address wraps inside its 64 KB page. Counted wide so that a
  // transfer longer than a whole page is refused too, not cut short.
  const std::uint64_t sizeShift = std::min<std::uint64_t>(FdcParams.sizeCode, kSizeShiftBeyondPage);
  const std::uint64_t bytes = count * (std::uint64_t{kSectorBytesBase} << sizeShift);
  if (low + bytes - 1 >= kDmaPageBytes) Fail(fdcDmaBoundary);  // channel stays masked
  const std::uint32_t countRegister = static_cast<std::uint32_t>(bytes - 1);
  Out(kPortDmaCount, static_cast<std::uint8_t>(countRegister & kByteMask));
  Out(kPortDmaCount, static_cast<std::uint8_t>((countRegister >> kByteShift) & kByteMask));
  Out(kPortDmaSingleMask, kDmaUnmaskChannel2);
}

std::uint8_t FdcDriver::FdcCommand(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t head,
                                   std::uint8_t sector, std::uint8_t count, std::uint32_t buffer,
                                   std::uint8_t direction, std::uint8_t command, bool spinUp) {
  // 1. Arguments.
  if (drive > kHighestDrive || head > kHighestHead) Fail(fdcBadCommand);
  // 2. DMA.
  FdcSetupDma(direction, buffer, count);
  // 3. The BIOS tick must not stop the motor during the command.
  DisableInterrupts();
  SetBiosByte(kBdaMotorCountdown, kMotorCountdownHold);
  // 4-5. Motor on unless it already runs; only one motor at a time.
  const std::uint8_t driveBit = static_cast<std::uint8_t>(1u << drive);
  std::uint8_t motors = BiosByte(kBdaMotors);
  if ((motors & driveBit) == 0) {
    motors = static_cast<std::uint8_t>((motors & ~kMotorBits) | driveBit);
    SetBiosByte(kBdaMotors, motors);
    EnableInterrupts();
    Out(kPortDor, static_cast<std::uint8_t>(static_cast<std::uint8_t>(motors << kDorMotorShift) +
                                            kDorDmaIrqEnable + kDorRun + drive));
    if (spinUp) DelayMs(FdcParams.motorStart * kMotorStartUnitMs);
  }
  EnableInterrupts();
  // A disk changed since the last command: nothing learned about its tracks holds. The line
  // stays up until the head steps, so only a line that went up since then counts.
  if (DiskChangeLine() && !changeLine_[drive]) idHeads_.ForgetDrive(drive);
  // 6. Head to the track; a 40-track disk in an 80-track drive moves twice as far.
  const auto position = FdcDoubleStep != 0 ? static_cast<std::uint8_t>(cylinder * 2) : cylinder;
  FdcSeek(drive, position);
  changeLine_[drive] = DiskChangeLine();
  if ((command & kCmdCodeMask) == kCmdFormatCode) {
    FdcRunCommand(drive, cylinder, head, TrackIdHeads::kTrdosHead, sector, command);
    idHeads_.ForgetTrack(drive, position, head);  // its IDs are the ID list's now
    return FdcSectorsDone(cylinder, sector);
  }
  // 7-10 with the head number this track is known to carry (TR-DOS's 0 unless found otherwise).
  const std::uint8_t idHead = idHeads_.Of(drive, position, head);
  FdcRunCommand(drive, cylinder, head, idHead, sector, command);
  std::uint8_t done = FdcSectorsDone(cylinder, sector);
  // Another writer's side 1: ask the track which head number its IDs carry and try that once.
  std::uint8_t found = idHead;
  if (FdcStatus == fdcSectorNotFound && done == 0 && head == kSideOne &&
      FdcReadIdHead(drive, cylinder, head, found) && found != idHead) {
    idHeads_.Learn(drive, position, head, found);
    FdcSetupDma(direction, buffer, count);
    FdcStatus = fdcOk;
    FdcRunCommand(drive, cylinder, head, found, sector, command);
    done = FdcSectorsDone(cylinder, sector);
  }
  return done;
}

bool FdcDriver::DiskChangeLine() { return (In(kPortDiskChange) & kDirDiskChange) != 0; }

void FdcDriver::FdcRunCommand(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t head, std::uint8_t idHead,
                         std::uint8_t sector, std::uint8_t command) {
  // 7. The command.
  FdcSendByte(command);
  FdcSendByte(static_cast<std::uint8_t>((head << kHeadSelectShift) + drive));
  if ((command & kCmdCodeMask) == kCmdFormatCode) {
    FdcSendByte(FdcParams.sizeCode);
    FdcSendByte(FdcParams.lastSector);
    FdcSendByte(FdcParams.formatGap);
    FdcSendByte(FdcParams.fillByte);
  } else {
    FdcSendByte(cylinder);  // as the IDs carry it, never doubled
    FdcSendByte(idHead);    // the side itself is chosen by the head-select bit
    FdcSendByte(sector);
    FdcSendByte(FdcParams.sizeCode);
    FdcSendByte(FdcParams.lastSector);
    FdcSendByte(FdcParams.gapLength);
    FdcSendByte(FdcParams.dataLength);
  }
  // 8. Completion.
  FdcWaitInterrupt();
  FdcReadResults();
  // 9. How the command ended.
  const std::uint8_t st0 = FdcResult[kResultSt0];
  if ((st0 & kSt0Invalid) != 0) Fail(fdcController);
  if ((st0 & kSt0Abnormal) != 0) {
    const std::uint8_t st1 = FdcResult[kResultSt1];
    if ((st1 & (kSt1EndOfCylinder | kSt1NoData)) != 0) {
      FdcStatus = fdcSectorNotFound;
    } else if ((st1 & kSt1DataError) != 0) {
      FdcStatus = fdcCrc;
    } else if ((st1 & kSt1Overrun) != 0) {
      FdcStatus = fdcDmaOverrun;
    } else if ((st1 & kSt1NotWritable) != 0) {
      FdcStatus = fdcWriteProtect;
    } else if ((st1 & kSt1MissingAddressMark) != 0) {
      FdcStatus = fdcAddressMark;
    } else {
      Fail(fdcController);
    }
  }
}

std::uint8_t FdcDriver::FdcSectorsDone(std::uint8_t cylinder, std::uint8_t sector) const {
  // The result names the next sector, or the next cylinder once the
  // track's last sector was passed.
  if (FdcResult[kResultC] == cylinder) return static_cast<std::uint8_t>(FdcResult[kResultR] - sector);
  return static_cast<std::uint8_t>(FdcParams.lastSector + 1 - sector);
}

bool FdcDriver::FdcReadIdHead(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t head,
                              std::uint8_t& idHead) {
  const auto result = FdcResult;
  FdcSendByte(kCmdReadId);
  FdcSendByte(static_cast<std::uint8_t>((head << kHeadSelectShift) + drive));
  FdcWaitInterrupt();
  FdcReadResults();
  const bool found = (FdcResult[kResultSt0] & (kSt0Invalid | kSt0Abnormal)) == 0 && FdcResult[kResultC] == cylinder;
  idHead = FdcResult[kResultH];
  FdcResult = result;
  return found;
}

std::uint8_t FdcDriver::RunDataOperation(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t head,
                                         std::uint8_t sector, std::uint8_t count, std::uint32_t buffer,
                                         std::uint8_t direction, std::uint8_t command, bool spinUp) {
  FdcStatus = fdcOk;
  std::uint8_t done = 0;
  try {
    done = FdcCommand(drive, cylinder, head, sector, count, buffer, direction, command, spinUp);
  } catch (const Abandon&) {
    done = 0;
  }
  SetBiosByte(kBdaMotorCountdown, FdcParams.motorOffTicks);
  return done;
}

// ---- Public operations ----

void FdcDriver::FdcReset(std::uint8_t dataRate) {
  interruptFlag_ = 0;
  // Reset pulse with interrupts off; the running motors keep running.
  DisableInterrupts();
  const std::uint8_t motors = BiosByte(kBdaMotors) & kMotorBits;
  std::uint8_t selected = 0;
  for (std::uint8_t drive = kHighestDrive + 1; drive-- > 0;) {
    if ((motors & (1u << drive)) != 0) {
      selected = drive;
      break;
    }
  }
  const std::uint8_t dor =
      static_cast<std::uint8_t>((motors << kDorMotorShift) + kDorDmaIrqEnable + selected);
  Out(kPortDor, dor);
  Out(kPortRate, dataRate);
  Out(kPortDor, static_cast<std::uint8_t>(dor + kDorRun));
  EnableInterrupts();
  try {
    FdcWaitInterrupt();
    FdcSenseInterrupt();
    if (FdcResult[kResultSt0] == kSt0ResetPolling) {
      FdcSendByte(kCmdSpecify);
      FdcSendByte(FdcParams.specify1);
      FdcSendByte(FdcParams.specify2);
      FdcStatus = fdcOk;
    } else {
      FdcStatus = fdcController;
    }
    // Every drive is recalibrated before its next seek.
    SetBiosByte(kBdaRecalibrated, 0);
  } catch (const Abandon&) {
    // FdcStatus holds the failure; the recalibration bits stay as they were.
  }
  SetBiosByte(kBdaMotorCountdown, FdcParams.motorOffTicks);
}

void FdcDriver::FdcVerify(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t head, std::uint8_t sector,
                          std::uint8_t count, std::uint8_t& done) {
  constexpr std::uint32_t kNoBuffer = 0;  // verify mode stores nothing
  done = RunDataOperation(drive, cylinder, head, sector, count, kNoBuffer, kDirVerify, kCmdReadData, false);
}

void FdcDriver::FdcWrite(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t head, std::uint8_t sector,
                         std::uint8_t count, std::uint32_t buffer, std::uint8_t& done) {
  done = RunDataOperation(drive, cylinder, head, sector, count, buffer, kDirFromMemory, kCmdWriteData, true);
}

}  // namespace tol::trdisk
