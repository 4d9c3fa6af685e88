// Private to the driver's source files: hardware constants and the abandon
// signal. Nothing here is part of the driver's interface.
#pragma once

#include <cstdint>

#include "platform/machine/floppy_ports.h"
#include "platform/machine/types.h"
#include "trdisk/fdcdriver/fdc_driver.h"

namespace tol::trdisk {

// A failing step has set FdcStatus; the public operation in progress ends.
struct FdcDriver::Abandon {};

// The termination procedure and the interrupt routine stay registered after
// the driver is gone; the link tells them whether there still is a driver.
struct FdcDriver::EndLink {
  FdcDriver* driver = nullptr;
};

namespace fdc {

// ---- Floppy disk controller ports ----
inline constexpr std::uint16_t kPortDor = machine::kFloppyDorPort;    // digital output register
inline constexpr std::uint16_t kPortMsr = machine::kFloppyMsrPort;    // main status register (read)
inline constexpr std::uint16_t kPortData = machine::kFloppyDataPort;  // data register
inline constexpr std::uint16_t kPortRate = machine::kFloppyDirPort;   // data-rate register (write)
inline constexpr std::uint16_t kPortDiskChange = machine::kFloppyDirPort;  // digital input register (read)
inline constexpr std::uint8_t kDirDiskChange = machine::kFloppyDiskChanged;

// Digital output register bits.
inline constexpr std::uint8_t kDorDmaIrqEnable = 0x08;  // DMA request and IRQ lines connected
inline constexpr std::uint8_t kDorRun = 0x04;           // controller out of reset
inline constexpr unsigned kDorMotorShift = 4;           // motor bits 7-4 = drives 3-0

// Main status register bits.
inline constexpr std::uint8_t kMsrRequest = 0x80;    // RQM: data register ready
inline constexpr std::uint8_t kMsrToCpu = 0x40;      // DIO: controller has a byte for the CPU
inline constexpr std::uint8_t kMsrBusy = 0x10;       // CB: command in progress
inline constexpr std::uint8_t kMsrHandshake = kMsrRequest | kMsrToCpu;

// Command bytes.
inline constexpr std::uint8_t kCmdSpecify = 0x03;
inline constexpr std::uint8_t kCmdSenseInterrupt = 0x08;
inline constexpr std::uint8_t kCmdRecalibrate = 0x07;
inline constexpr std::uint8_t kCmdSeek = 0x0F;
inline constexpr std::uint8_t kCmdReadData = 0x66;    // MFM, skip deleted data, single track
inline constexpr std::uint8_t kCmdWriteData = 0x45;   // MFM, single track
inline constexpr std::uint8_t kCmdFormatTrack = 0x4D; // MFM
inline constexpr std::uint8_t kCmdReadId = 0x4A;      // MFM
inline constexpr std::uint8_t kCmdCodeMask = 0x0F;    // low four bits tell FORMAT TRACK apart
inline constexpr std::uint8_t kCmdFormatCode = 0x0D;
inline constexpr unsigned kHeadSelectShift = 2;       // head * 4 + drive

// Status register 0.
inline constexpr std::uint8_t kSt0Invalid = 0x80;        // IC bit 7: invalid command / ready changed
inline constexpr std::uint8_t kSt0Abnormal = 0x40;       // IC bit 6: abnormal termination
inline constexpr std::uint8_t kSt0SeekEnd = 0x20;
inline constexpr std::uint8_t kSt0SeekFailed = kSt0Abnormal | kSt0SeekEnd;
inline constexpr std::uint8_t kSt0ResetPolling = 0xC0;   // drive 0 ready change after reset

// Status register 1.
inline constexpr std::uint8_t kSt1EndOfCylinder = 0x80;
inline constexpr std::uint8_t kSt1DataError = 0x20;
inline constexpr std::uint8_t kSt1Overrun = 0x10;
inline constexpr std::uint8_t kSt1NoData = 0x04;
inline constexpr std::uint8_t kSt1NotWritable = 0x02;
inline constexpr std::uint8_t kSt1MissingAddressMark = 0x01;

// ---- DMA channel 2 (8237) ----
inline constexpr std::uint16_t kPortDmaAddress = 0x04;    // channel 2 address, low then high
inline constexpr std::uint16_t kPortDmaCount = 0x05;      // channel 2 count, low then high
inline constexpr std::uint16_t kPortDmaSingleMask = 0x0A;
inline constexpr std::uint16_t kPortDmaMode = 0x0B;
inline constexpr std::uint16_t kPortDmaFlipFlop = 0x0C;   // clear the byte pointer
inline constexpr std::uint16_t kPortDmaPage = 0x81;       // channel 2 page: address bits 19-16
inline constexpr std::uint8_t kDmaModeBase = 0x42;        // single, increment, channel 2, verify
inline constexpr std::uint8_t kDmaModeDirectionStep = 4;  // + 4 * direction
inline constexpr std::uint8_t kDmaUnmaskChannel2 = 0x02;
inline constexpr std::uint8_t kDmaPageMask = 0x0F;
inline constexpr unsigned kDmaPageShift = 16;
inline constexpr std::uint32_t kDmaPageBytes = 0x10000;   // one 64 KB page
inline constexpr std::uint8_t kByteMask = 0xFF;
inline constexpr unsigned kByteShift = 8;

// DMA directions of the data operations.
inline constexpr std::uint8_t kDirVerify = 0;
inline constexpr std::uint8_t kDirToMemory = 1;
inline constexpr std::uint8_t kDirFromMemory = 2;

inline constexpr std::uint32_t kSectorBytesBase = 128;   // bytes per sector = 128 << sizeCode
// Any size code from here on makes one sector longer than a DMA page.
inline constexpr std::uint8_t kSizeShiftBeyondPage = 10;

// ---- Interrupt controller ----
inline constexpr std::uint16_t kPortPicCommand = 0x20;
inline constexpr std::uint8_t kPicEndOfInterrupt = 0x20;  // non-specific EOI

// ---- BIOS data area (segment 0040h) ----
inline constexpr std::uint16_t kBdaRecalibrated = machine::kBdaRecalibrate;    // bit d: drive d recalibrated
inline constexpr std::uint16_t kBdaMotors = machine::kBdaMotorStatus;          // bits 3-0: motor of drive 3-0 runs
inline constexpr std::uint16_t kBdaMotorCountdown = machine::kBdaMotorCountdown;  // ticks until the motors stop
inline constexpr std::uint16_t kBdaTicks = machine::kBdaTickCounter;           // tick counter, low word used
inline constexpr std::uint8_t kMotorBits = 0x0F;
inline constexpr std::uint8_t kMotorCountdownHold = 0xFF; // no motor stop during a command

// ---- Interrupt vectors ----
inline constexpr std::uint8_t kVectorDiskette = 0x0E;
inline constexpr std::uint8_t kVectorDisketteParams = 0x1E;

// ---- Limits ----
inline constexpr unsigned kPollLimit = 10000;           // status polls per byte
inline constexpr std::uint16_t kInterruptTicks = 20;    // timer ticks per interrupt wait
// Tick-counter polls per interrupt wait: far more than 20 ticks ever take, so
// the wait also ends when the tick itself stops (a timer interrupt that never
// gets its end of interrupt holds back the timer and the diskette alike).
inline constexpr std::uint32_t kInterruptPollLimit = 250000;
inline constexpr std::uint32_t kResultByteWaitMs = 1;
inline constexpr std::uint32_t kMotorStartUnitMs = 125;
inline constexpr std::uint8_t kHighestDrive = 3;
inline constexpr std::uint8_t kHighestHead = 1;
inline constexpr std::uint8_t kSideOne = 1;  // the side whose IDs other writers number with head 1

}  // namespace fdc
}  // namespace tol::trdisk
