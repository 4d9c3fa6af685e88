// FdcDriver: moves 256-byte sectors between PC memory and a floppy by
// programming the floppy disk controller (ports 3F2h-3F7h), DMA channel 2
// and the diskette interrupt (IRQ 6, vector 0Eh) directly, without the BIOS
// disk service. One call = one controller command on one track of one side,
// once, no retry; the outcome is left in FdcStatus. The one exception: a
// side-1 sector not found with the head number in the ID that TR-DOS writes
// (0) makes the call ask the track for its own (READ ID) and, when that is
// another number, repeat the command with it; the number is kept for the
// track until the drive reports a disk change or the track is formatted.
//
// The hardware is reached only through the machine's ports, memory,
// interrupt flag, interrupt vectors, BIOS data area and its millisecond
// delay. Drive bookkeeping lives in the BIOS's own bytes (0040:003E-0040).
//
// One class, four link-time builds (link exactly one library):
//   tol_fdc_tolvar  FdcVerify, FdcRead, FdcWrite        (no FdcFormatTrack)
//   tol_fdc_trtest  FdcVerify, FdcRead, FdcWrite, FdcFormatTrack
//   tol_fdc_tolfmt  FdcVerify, FdcWrite, FdcFormatTrack (no FdcRead)
//   tol_fdc_toldisk FdcVerify, FdcRead, FdcWrite, FdcFormatTrack
// An operation a build lacks is declared here but not linked into it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/machine/types.h"
#include "trdisk/fdcdriver/fdc_status.h"
#include "trdisk/fdcdriver/fdc_track_heads.h"

namespace tol::machine { class Machine; }

namespace tol::trdisk {

// The diskette parameter block; same layout as the BIOS diskette parameter
// table that vector 1Eh points to.
struct FdcParamBlock {
  std::uint8_t specify1 = 0;       // SPECIFY byte 1: step rate, head unload time
  std::uint8_t specify2 = 0;       // SPECIFY byte 2: head load time, DMA mode bit
  std::uint8_t motorOffTicks = 0;  // ticks until the BIOS stops the motor after an operation
  std::uint8_t sizeCode = 0;       // N of every data command; 128 << N bytes per sector
  std::uint8_t lastSector = 0;     // EOT of read/write/verify; SC of FORMAT TRACK
  std::uint8_t gapLength = 0;      // GPL of read/write/verify
  std::uint8_t dataLength = 0;     // DTL of read/write/verify
  std::uint8_t formatGap = 0;      // GPL of FORMAT TRACK
  std::uint8_t fillByte = 0;       // data byte FORMAT TRACK writes into every sector
  std::uint8_t headSettle = 0;     // milliseconds to wait after a SEEK
  std::uint8_t motorStart = 0;     // motor spin-up time in units of 125 ms
};
inline constexpr std::size_t kFdcParamBytes = 11;
static_assert(sizeof(FdcParamBlock) == kFdcParamBytes);

// Result-phase bytes in controller order.
inline constexpr std::size_t kFdcResultBytes = 7;
inline constexpr std::size_t kResultSt0 = 0;
inline constexpr std::size_t kResultSt1 = 1;
inline constexpr std::size_t kResultSt2 = 2;
inline constexpr std::size_t kResultC = 3;
inline constexpr std::size_t kResultH = 4;
inline constexpr std::size_t kResultR = 5;
inline constexpr std::size_t kResultN = 6;

// Data-rate codes for FdcReset (= the drive kinds of the TR-DOS library).
inline constexpr std::uint8_t kFdcRate300k = 1;  // double-density disk in a high-capacity drive
inline constexpr std::uint8_t kFdcRate250k = 2;  // double-density drive

// A procedure that runs at program end.
using FdcEndProc = std::function<void()>;
// Puts a procedure into the chain run at program end (newest first).
using FdcRegisterEndProc = std::function<void(FdcEndProc)>;

class FdcDriver {
 public:
  // Module start-up: copies the 11 bytes that vector 1Eh points to into
  // FdcParams, clears FdcDoubleStep and the hooked flag and registers the
  // termination procedure (unhook if still hooked) through registerEndProc,
  // after whatever was registered before it. FdcStatus starts at fdcOk.
  // Run it after the machine's BIOS data and vectors exist and before the
  // TR-DOS library's start-up (which overwrites five FdcParams fields).
  explicit FdcDriver(machine::Machine& machine, FdcRegisterEndProc registerEndProc = {});
  ~FdcDriver();
  FdcDriver(const FdcDriver&) = delete;
  FdcDriver& operator=(const FdcDriver&) = delete;

  // ---- Module variables that other modules use directly ----
  FdcParamBlock FdcParams;                  // set by the TR-DOS library's start-up
  std::uint8_t FdcDoubleStep = 0;           // nonzero: SEEK goes to twice the cylinder
  FdcStatusCode FdcStatus = fdcOk;          // outcome of the last operation
  std::array<std::uint8_t, kFdcResultBytes> FdcResult{};  // ST0 ST1 ST2 C H R N

  // ---- Interrupt vector 0Eh ----
  void FdcHookIrq();    // install FdcInterruptHandler; nothing when already hooked
  void FdcUnhookIrq();  // put the saved vector back; nothing when not hooked
  bool Hooked() const { return hooked_ != 0; }

  // ---- Controller ----
  // Reset, select dataRate (port 3F7h), SPECIFY. Status fdcOk,
  // fdcController or fdcTimeout.
  void FdcReset(std::uint8_t dataRate);

  // ---- Data operations: one command on one track ----
  // drive 0-3, cylinder as the sector IDs carry it, head 0/1, sector = first
  // ID sector number, count = sectors (up to the end of the track).
  // buffer = physical address (segment * 16 + offset) of DMA-reachable
  // memory. done = sectors transferred (0 when abandoned).
  void FdcVerify(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t head, std::uint8_t sector,
                 std::uint8_t count, std::uint8_t& done);
  void FdcRead(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t head, std::uint8_t sector,
               std::uint8_t count, std::uint32_t buffer, std::uint8_t& done);  // not in tol_fdc_tolfmt
  void FdcWrite(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t head, std::uint8_t sector,
                std::uint8_t count, std::uint32_t buffer, std::uint8_t& done);
  // idList: physical address of 4 bytes C, H, R, N per sector; the DMA is
  // set up for count sectors' worth of bytes.  Not in tol_fdc_tolvar.
  void FdcFormatTrack(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t head, std::uint8_t count,
                      std::uint32_t idList);

  // The diskette interrupt handler: sets the interrupt flag and sends a
  // non-specific end of interrupt to the interrupt controller. Nothing else.
  void FdcInterruptHandler();

  // The termination procedure: unhooks the interrupt if still hooked. The
  // registered chain calls it; the destructor calls it too.
  void FdcTerminate();

 private:
  struct Abandon;  // thrown by a failing step, caught by the public operation

  void StartUp(const FdcRegisterEndProc& registerEndProc);
  void LoadBiosParams();

  // Machine access.
  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);
  std::uint8_t BiosByte(std::uint16_t offset);
  void SetBiosByte(std::uint16_t offset, std::uint8_t value);
  std::uint16_t TickCounter();
  void DisableInterrupts();
  void EnableInterrupts();
  void DelayMs(std::uint32_t ms);

  // Steps of the command sequence; each may abandon.
  [[noreturn]] void Fail(FdcStatusCode status);
  void FdcWaitInterrupt();
  void FdcSendByte(std::uint8_t value);
  std::uint8_t FdcReadByte();
  void FdcReadResults();
  void FdcSenseInterrupt();
  void FdcRecalibrate(std::uint8_t drive);
  void FdcSeek(std::uint8_t drive, std::uint8_t cylinder);
  void FdcSetupDma(std::uint8_t direction, std::uint32_t buffer, std::uint8_t count);
  std::uint8_t FdcCommand(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t head, std::uint8_t sector,
                          std::uint8_t count, std::uint32_t buffer, std::uint8_t direction,
                          std::uint8_t command, bool spinUp);
  // The selected drive's disk-change line (digital input register).
  bool DiskChangeLine();
  // Steps 7 to 9: command and parameter bytes, completion, outcome.
  void FdcRunCommand(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t head, std::uint8_t idHead,
                std::uint8_t sector, std::uint8_t command);
  // Step 10: sectors done by the command that just ended.
  std::uint8_t FdcSectorsDone(std::uint8_t cylinder, std::uint8_t sector) const;
  // READ ID on the track under the head: the head number of the first ID
  // that passes, when one of cylinder `cylinder` is found. FdcResult and
  // FdcStatus are left as the command before it left them.
  bool FdcReadIdHead(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t head, std::uint8_t& idHead);
  // Frame of the four public data operations.
  std::uint8_t RunDataOperation(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t head,
                                std::uint8_t sector, std::uint8_t count, std::uint32_t buffer,
                                std::uint8_t direction, std::uint8_t command, bool spinUp);

  machine::Machine& machine_;
  machine::FarPtr savedVector_{};   // vector 0Eh as FdcHookIrq found it
  machine::FarPtr handlerAddress_{}; // where vector 0Eh points while hooked
  std::uint8_t hooked_ = 0;
  std::uint8_t interruptFlag_ = 0;
  TrackIdHeads idHeads_;            // what READ ID found where TR-DOS's head number failed
  std::array<bool, 4> changeLine_{};  // each drive's disk-change line after its last seek
  struct EndLink;                   // lets the registered procedure outlive the driver
  std::shared_ptr<EndLink> endLink_;
};

}  // namespace tol::trdisk
