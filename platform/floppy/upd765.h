// The PC floppy adapter: a uPD765-compatible controller with the digital
// output register (3F2h), main status register (3F4h), data register (3F5h)
// and the data-rate / disk-change register (3F7h). Data moves by DMA channel
// 2, completion is IRQ 6; both reach the system only while DOR bit 3 is set.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/floppy/floppy_drive.h"
#include "platform/machine/clock.h"
#include "platform/machine/dma.h"
#include "platform/machine/floppy_ports.h"
#include "platform/machine/pic.h"
#include "platform/machine/port_bus.h"

namespace tol::floppy {

inline constexpr uint16_t kDorPort = machine::kFloppyDorPort;
inline constexpr uint16_t kMsrPort = machine::kFloppyMsrPort;
inline constexpr uint16_t kDataPort = machine::kFloppyDataPort;
inline constexpr uint16_t kDirPort = machine::kFloppyDirPort;

// Digital output register.
inline constexpr uint8_t kDorDriveMask = 0x03;
inline constexpr uint8_t kDorNotReset = 0x04;
inline constexpr uint8_t kDorDmaIrqEnable = 0x08;
inline constexpr uint8_t kDorMotorShift = 4;
inline constexpr uint8_t kDorMotorMask = 0xF0;

// Main status register.
inline constexpr uint8_t kMsrRqm = 0x80;    // data register ready
inline constexpr uint8_t kMsrDio = 0x40;    // 1: controller to CPU
inline constexpr uint8_t kMsrNdm = 0x20;    // non-DMA execution
inline constexpr uint8_t kMsrBusy = 0x10;   // command in progress
inline constexpr uint8_t kMsrDriveBusyMask = 0x0F;

// Data-rate select (3F4h write) and configuration control (3F7h write).
inline constexpr uint8_t kRateMask = 0x03;
inline constexpr uint8_t kDsrSoftwareReset = 0x80;
inline constexpr uint8_t kDirDiskChange = machine::kFloppyDiskChanged;
// Rate codes.
inline constexpr uint8_t kRate500 = 0;
inline constexpr uint8_t kRate300 = 1;
inline constexpr uint8_t kRate250 = 2;
inline constexpr uint8_t kRate1000 = 3;
uint32_t RateKbps(uint8_t rateCode);

// Command opcodes (low five bits of the first byte) and option bits.
inline constexpr uint8_t kOpcodeMask = 0x1F;
inline constexpr uint8_t kOptMultiTrack = 0x80;
inline constexpr uint8_t kOptMfm = 0x40;
inline constexpr uint8_t kOptSkip = 0x20;
inline constexpr uint8_t kCmdReadTrack = 0x02;
inline constexpr uint8_t kCmdSpecify = 0x03;
inline constexpr uint8_t kCmdSenseDrive = 0x04;
inline constexpr uint8_t kCmdWriteData = 0x05;
inline constexpr uint8_t kCmdReadData = 0x06;
inline constexpr uint8_t kCmdRecalibrate = 0x07;
inline constexpr uint8_t kCmdSenseInterrupt = 0x08;
inline constexpr uint8_t kCmdWriteDeleted = 0x09;
inline constexpr uint8_t kCmdReadId = 0x0A;
inline constexpr uint8_t kCmdReadDeleted = 0x0C;
inline constexpr uint8_t kCmdFormatTrack = 0x0D;
inline constexpr uint8_t kCmdSeek = 0x0F;

// Second byte of drive commands.
inline constexpr uint8_t kHdsDriveMask = 0x03;
inline constexpr uint8_t kHdsHead = 0x04;

// ST0.
inline constexpr uint8_t kSt0IcMask = 0xC0;
inline constexpr uint8_t kSt0Normal = 0x00;
inline constexpr uint8_t kSt0Abnormal = 0x40;
inline constexpr uint8_t kSt0Invalid = 0x80;
inline constexpr uint8_t kSt0ReadyChanged = 0xC0;
inline constexpr uint8_t kSt0SeekEnd = 0x20;
inline constexpr uint8_t kSt0EquipmentCheck = 0x10;
inline constexpr uint8_t kSt0NotReady = 0x08;
inline constexpr uint8_t kSt0Head = 0x04;
inline constexpr uint8_t kSt0DriveMask = 0x03;
// ST1.
inline constexpr uint8_t kSt1EndOfCylinder = 0x80;
inline constexpr uint8_t kSt1DataError = 0x20;
inline constexpr uint8_t kSt1Overrun = 0x10;
inline constexpr uint8_t kSt1NoData = 0x04;
inline constexpr uint8_t kSt1NotWritable = 0x02;
inline constexpr uint8_t kSt1MissingAddressMark = 0x01;
// ST2.
inline constexpr uint8_t kSt2ControlMark = 0x40;
inline constexpr uint8_t kSt2DataCrc = 0x20;
inline constexpr uint8_t kSt2WrongCylinder = 0x10;
inline constexpr uint8_t kSt2BadCylinder = 0x02;
inline constexpr uint8_t kSt2MissingDataMark = 0x01;
// ST3.
inline constexpr uint8_t kSt3Fault = 0x80;
inline constexpr uint8_t kSt3WriteProtect = 0x40;
inline constexpr uint8_t kSt3Ready = 0x20;
inline constexpr uint8_t kSt3Track0 = 0x10;
inline constexpr uint8_t kSt3TwoSided = 0x08;
inline constexpr uint8_t kSt3Head = 0x04;
inline constexpr uint8_t kSt3DriveMask = 0x03;

// Reset leaves four "ready changed" statuses for SENSE INTERRUPT STATUS.
inline constexpr unsigned kResetSenseCount = 4;
// Step pulses a RECALIBRATE gives before it reports equipment check.
inline constexpr unsigned kRecalibrateStepLimit = 79;
inline constexpr unsigned kUnits = 4;

class Upd765 : public machine::PortDevice {
 public:
  Upd765(machine::Clock& clock, machine::Pic8259& pic, machine::Dma8237& dma);
  ~Upd765() override;

  // Connects a drive to unit 0-3 (nullptr: nothing there). Not owned.
  void AttachDrive(unsigned unit, FloppyDrive* drive);
  FloppyDrive* drive(unsigned unit) const { return unit < kUnits ? drives_[unit] : nullptr; }
  // Maps the adapter's ports (3F2h, 3F4h, 3F5h, 3F7h) on a bus.
  void MapPorts(machine::PortBus& bus);

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

  // For tests: state that software cannot read back on a PC/AT adapter.
  uint8_t dor() const { return dor_; }
  uint8_t dataRate() const { return rate_; }
  uint8_t presentCylinder(unsigned unit) const { return unit < kUnits ? units_[unit].pcn : 0; }
  bool interruptLine() const { return intLine_; }
  bool busy() const { return phase_ != Phase::Command; }

  // The rate the BIOS left selected (as CCR bits 1-0), for building a machine.
  void SetDataRate(uint8_t rateCode) { rate_ = rateCode & kRateMask; }
  // A drive's medium or motor changed outside the ports (a disk put in):
  // a command waiting for index pulses goes on.
  void MediaChanged() { ResumeIfStalled(); }

 private:
  enum class Phase : uint8_t { Command, Execution, Result };
  enum class Exec : uint8_t { None, Data, Format, ReadId };

  uint8_t ReadMsr() const;
  uint8_t ReadData();
  void WriteData(uint8_t value);
  void WriteDor(uint8_t value);
  void SelectRate(uint8_t value);
  void ResetController();
  void StartCommand();
  void FinishResult(std::vector<uint8_t> bytes, bool interrupt);
  void RaiseInterrupt();
  void LowerInterrupt();
  void UpdateIrqLine();
  FloppyDrive* SelectedDrive() const;
  machine::Nanoseconds StepTime() const;

  void DoSpecify();
  void DoSenseInterrupt();
  void DoSenseDrive();
  void DoSeek(bool recalibrate);
  void SeekStep(unsigned unit);
  // Enters the execution phase of a drive command: options, unit and side from its first two bytes.
  void BeginExecution(Exec kind);
  void DoReadId();
  void DoDataCommand();
  void DoFormat();

  // The track a search on the command's side reads; nullptr when the command
  // waits for index pulses or has been ended with a missing address mark.
  const Track* SearchTrack(FloppyDrive*& drive, machine::Nanoseconds& secondIndex);
  void DataSearch();
  void DataSectorDone(unsigned index);
  void FormatStart();
  void FormatCollect();
  void FormatDone();
  void ReadIdSearch();
  void StoreWritten(unsigned index, const std::vector<uint8_t>& bytes, bool stopAfter);
  void AfterRead(unsigned index, bool stopAfter);
  void NextSector(bool stopAfter);
  void StartPio(bool toCpu, std::vector<uint8_t> bytes, unsigned size, unsigned index, bool stopAfter);
  void PioArmDeadline();
  bool PioReady() const;
  void PioByteDone();
  void EndData(uint8_t st0Ic, uint8_t st1, uint8_t st2);
  void EndAt(machine::Nanoseconds due, uint8_t st0Ic, uint8_t st1, uint8_t st2);
  bool TrackReadable(const FloppyDrive& drive, const Track* track, bool mfm) const;
  bool DmaConnected() const;
  FloppyDrive* SpinningDrive();
  // The spinning selected drive; without one the command under way stalls.
  FloppyDrive* SpinningOrStall();
  machine::Nanoseconds NextIndex(const FloppyDrive& drive) const;
  void ResumeIfStalled();

  machine::Clock& clock_;
  machine::Pic8259& pic_;
  machine::Dma8237& dma_;
  std::array<FloppyDrive*, kUnits> drives_{};

  uint8_t dor_ = 0;
  uint8_t rate_ = kRate500;
  uint8_t srt_ = 0;             // step rate from SPECIFY
  bool nonDma_ = false;
  bool inReset_ = true;
  bool intLine_ = false;
  bool irqOut_ = false;

  Phase phase_ = Phase::Command;
  std::vector<uint8_t> command_;
  std::vector<uint8_t> result_;
  size_t resultPos_ = 0;
  unsigned resetSensePending_ = 0;
  // What the controller keeps for each unit: its present cylinder and its seek.
  struct Unit {
    uint8_t pcn = 0;                // present cylinder number
    bool seekRunning = false;
    bool seekPending = false;       // completion waits for SENSE INTERRUPT STATUS
    bool seekRecalibrate = false;
    uint8_t seekSt0 = 0;
    uint8_t seekTarget = 0;
    unsigned seekStepsLeft = 0;
    machine::EventId seekEvent;
  };
  bool SeeksPending() const;
  // Runs `action` at `due` in place of whatever `slot` had scheduled; the slot
  // is clear again when it runs.
  void ScheduleAt(machine::EventId& slot, machine::Nanoseconds due, std::function<void()> action);

  std::array<Unit, kUnits> units_{};
  machine::EventId execEvent_;
  machine::EventId resetEvent_;
  bool stalled_ = false;
  Exec exec_ = Exec::None;

  // A sector passing through the data register in non-DMA mode.
  struct PioState {
    bool active = false;
    bool toCpu = false;
    std::vector<uint8_t> bytes;
    size_t size = 0, pos = 0;
    unsigned index = 0;
    bool stopAfter = false;
    machine::Nanoseconds start = 0, byteTime = 0;
  } pio_;

  // The data command under way.
  struct DataState {
    uint8_t opcode = 0;
    bool multiTrack = false, mfm = false, skip = false;
    unsigned unit = 0, side = 0;
    uint8_t c = 0, h = 0, r = 0, n = 0, eot = 0, gpl = 0, dtl = 0;
    uint8_t st2 = 0;
    bool terminalCount = false;
    unsigned trackPosition = 0;     // READ TRACK: next sector after the index
    // FORMAT TRACK
    uint8_t sectorsPerTrack = 0, fill = 0;
    std::vector<SectorId> formatIds;
    bool formatOverrun = false;
    unsigned formatStopByte = 0;    // track byte where an overrun stopped the writing
  } data_;
};

}  // namespace tol::floppy
