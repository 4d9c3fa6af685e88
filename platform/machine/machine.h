// The emulated PC as a program sees it: 1 MB of memory, the interrupt vector
// table, the BIOS data area, the interrupt flag, the I/O port bus with the
// 8259 PIC and the 8237 DMA controller, the BIOS timer tick and the BIOS's
// own diskette interrupt handler, all on a virtual clock.
//
// Time model: every port access costs kPortAccessCost of virtual time and
// every memory access made through this class kMemoryAccessCost; Delay()
// advances the clock; device events (a seek ending, a sector passing under
// the head) run when the clock reaches them, and interrupts are delivered
// between accesses whenever the interrupt flag is set. A read of the low word
// of the BIOS tick counter (0040:006C), which only a waiting loop does, moves
// the clock straight to the next scheduled event (at most the next timer
// tick), so a waiting loop costs a few iterations instead of wall time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/machine/floppy_ports.h"
#include "platform/machine/bios.h"
#include "platform/machine/clock.h"
#include "platform/machine/dma.h"
#include "platform/machine/memory.h"
#include "platform/machine/pic.h"
#include "platform/machine/port_bus.h"
#include "platform/machine/types.h"

namespace tol::machine {

inline constexpr Nanoseconds kPortAccessCost = 1 * kMicrosecond;
inline constexpr Nanoseconds kMemoryAccessCost = kMicrosecond / 4;
// 65536 counts of the 1.193182 MHz timer input: about 18.2 ticks a second.
inline constexpr Nanoseconds kTimerTickPeriod = 54925439;
inline constexpr uint32_t kTicksPerDay = 0x1800B0;

inline constexpr uint8_t kDorMotorOffValue = 0x0C;  // what the tick handler writes: motors off

struct MachineConfig {
  // BIOS drive types of floppy units 0-3 (kBiosDrive*, 0 = not installed).
  std::array<uint8_t, kMaxFloppyDrives> floppyTypes{kBiosDrive1200K, kBiosDriveNone,
                                                    kBiosDriveNone, kBiosDriveNone};
  // The running program: its PSP, the first paragraph above its image and the
  // top of its memory block (PSP word 2).
  uint16_t pspSegment = 0x1000;
  uint16_t firstFreeSegment = 0x2000;
  uint16_t memoryTopSegment = 0xA000;
  // Start the tick counter at a time of day (ticks since midnight).
  uint32_t startTicks = 0;
};

// One port access, for observers (tests that trace what a driver does).
struct PortAccess {
  bool write = false;
  uint16_t port = 0;
  uint8_t value = 0;
  Nanoseconds time = 0;
};

class Machine {
 public:
  explicit Machine(const MachineConfig& config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // --- the CPU's view -----------------------------------------------------
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);

  uint8_t ReadByte(uint16_t segment, uint16_t offset) { return ReadLinear(PhysicalAddress(segment, offset)); }
  uint16_t ReadWord(uint16_t segment, uint16_t offset) { return ReadLinearWord(PhysicalAddress(segment, offset)); }
  uint32_t ReadDword(uint16_t segment, uint16_t offset) { return ReadLinearDword(PhysicalAddress(segment, offset)); }
  void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) { WriteLinear(PhysicalAddress(segment, offset), value); }
  void WriteWord(uint16_t segment, uint16_t offset, uint16_t value) { WriteLinearWord(PhysicalAddress(segment, offset), value); }
  void WriteDword(uint16_t segment, uint16_t offset, uint32_t value) { WriteLinearDword(PhysicalAddress(segment, offset), value); }

  uint8_t ReadLinear(uint32_t address);
  uint16_t ReadLinearWord(uint32_t address);
  uint32_t ReadLinearDword(uint32_t address);
  void WriteLinear(uint32_t address, uint8_t value);
  void WriteLinearWord(uint32_t address, uint16_t value);
  void WriteLinearDword(uint32_t address, uint32_t value);
  // Block copies (one access's cost per 4 bytes); wrap at 1 MB.
  void ReadBlock(uint32_t address, std::span<uint8_t> out);
  void WriteBlock(uint32_t address, std::span<const uint8_t> in);

  // The interrupt flag (CLI / STI). Enabling delivers what is pending.
  void DisableInterrupts();
  void EnableInterrupts();
  bool InterruptsEnabled() const { return interruptFlag_; }

  FarPtr GetVector(uint8_t vector);
  void SetVector(uint8_t vector, FarPtr target);

  // Gives a C++ routine a ROM address; an interrupt whose vector holds that
  // address runs it (with the interrupt flag clear, restored afterwards, as
  // INT/IRET do). An interrupt whose vector points anywhere else acts as if
  // the code there returned at once (IRET).
  FarPtr RegisterNativeHandler(std::function<void()> routine);
  // INT n: runs the routine behind vector n, if it is a native one.
  void SoftwareInterrupt(uint8_t vector);

  // Waits `milliseconds` of virtual time; events and interrupts happen meanwhile.
  void Delay(uint32_t milliseconds);
  // The same in nanoseconds (for device tests).
  void Advance(Nanoseconds duration);
  Nanoseconds Now() const { return clock_.Now(); }

  // --- BIOS services ------------------------------------------------------
  DriveParameters GetDriveParameters(uint8_t drive) const;  // INT 13h AH=08h
  uint8_t BiosDriveType(uint8_t drive) const;               // BL, 0 when the call fails
  uint8_t FloppyDriveCount() const;                         // DL for drive 0
  void SetFloppyType(uint8_t drive, uint8_t biosDriveType);  // also rebuilds the table at 1Eh

  // --- the running program's memory ---------------------------------------
  uint16_t PspSegment() const { return config_.pspSegment; }
  uint16_t MemoryTopSegment();            // word 2 of the PSP
  uint16_t FirstFreeSegment() const { return config_.firstFreeSegment; }
  // The next free paragraph above the program, shared by everything that
  // carves buffers from that memory (starts at FirstFreeSegment()).
  uint16_t NextFreeParagraph() const { return nextFreeParagraph_; }
  void SetNextFreeParagraph(uint16_t paragraph) { nextFreeParagraph_ = paragraph; }

  // --- the emulator's side ------------------------------------------------
  Memory& memory() { return memory_; }
  Clock& clock() { return clock_; }
  Pic8259& pic() { return pic_; }
  Dma8237& dma() { return dma_; }
  PortBus& ports() { return ports_; }
  // Every In/Out, after it happened.
  void SetPortObserver(std::function<void(const PortAccess&)> observer) { portObserver_ = std::move(observer); }
  // Number of interrupts delivered through a vector that held no native routine.
  uint64_t StrayInterrupts() const { return strayInterrupts_; }

 private:
  void Spend(Nanoseconds cost);
  void RunUntil(Nanoseconds target);
  void DeliverInterrupts();
  void Dispatch(uint8_t vector);
  void FastForward();
  void TouchTickCounter(uint32_t address, size_t width);
  void ScheduleTimerTick();
  void TimerTick();
  void TimerHandler();
  void DisketteHandler();
  void InstallBios();

  MachineConfig config_;
  Memory memory_;
  Clock clock_;
  Pic8259 pic_;
  Dma8237 dma_;
  PortBus ports_;
  bool interruptFlag_ = true;
  int handlerDepth_ = 0;
  uint16_t nextFreeParagraph_ = 0;
  uint64_t strayInterrupts_ = 0;
  std::vector<std::shared_ptr<std::function<void()>>> nativeHandlers_;
  std::function<void(const PortAccess&)> portObserver_;
};

}  // namespace tol::machine
