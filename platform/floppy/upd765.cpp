#include "platform/floppy/upd765.h"

#include <algorithm>
#include <cstdlib>

namespace tol::floppy {

namespace {

using machine::kMicrosecond;
using machine::kMillisecond;
using machine::Nanoseconds;

constexpr uint8_t kDmaChannel = machine::kDmaFloppyChannel;
constexpr size_t kMaxCommandBytes = 9;
// The controller's own reaction times.
constexpr Nanoseconds kResetInterruptDelay = 20 * kMicrosecond;
constexpr Nanoseconds kImmediateEnd = 50 * kMicrosecond;
constexpr Nanoseconds kSeekNoMotion = 10 * kMicrosecond;
// Bytes of sync, address marks, CRC and gaps around a data field.
constexpr unsigned kSectorOverheadBytes = 62;
constexpr unsigned kIdFieldBytes = 10;
constexpr unsigned kTrackPreambleBytes = 146;
constexpr unsigned kSpecifyNonDma = 0x01;
constexpr unsigned kSrtShift = 4;
constexpr uint8_t kBadCylinderId = 0xFF;
constexpr uint8_t kFillAfterTc = 0x00;
constexpr uint8_t kIdBytesPerSector = 4;
// SPECIFY step rate: (16 - SRT) units of 1 ms at 500 kbit/s, longer at lower rates.
constexpr unsigned kSrtMask = 0x0F;
constexpr unsigned kStepUnitsBase = 16;
constexpr uint32_t kStepUnitRateKbps = 500;
// The first ID field of a slot follows the slot's start by this fraction of it (gap and sync).
constexpr unsigned kIdLeadDivisor = 16;
// A byte in the data register may wait this many byte times before the next one overruns it.
constexpr unsigned kPioSlackBytes = 2;

// Positions of the command bytes.
constexpr size_t kArgOpcode = 0;      // opcode with MT, MFM, SK
constexpr size_t kArgUnit = 1;        // HDS, DS1, DS0 of drive commands
constexpr size_t kArgSpecify1 = 1;    // SRT, HUT
constexpr size_t kArgSpecify2 = 2;    // HLT, ND
constexpr size_t kArgSeekCylinder = 2;  // NCN
// Data commands: the ID of the first sector, the last sector number, gap and data length.
constexpr size_t kArgC = 2, kArgH = 3, kArgR = 4, kArgN = 5, kArgEot = 6, kArgGpl = 7, kArgDtl = 8;
// FORMAT TRACK: size code, sectors per track, gap, fill byte.
constexpr size_t kArgFormatN = 2, kArgFormatSc = 3, kArgFormatGpl = 4, kArgFormatFill = 5;

// Command lengths (first byte included) by opcode; 0 = invalid.
constexpr uint8_t CommandLength(uint8_t opcode) {
  switch (opcode) {
    case kCmdSpecify: return 3;
    case kCmdSenseDrive: return 2;
    case kCmdReadTrack:
    case kCmdWriteData:
    case kCmdReadData:
    case kCmdWriteDeleted:
    case kCmdReadDeleted: return 9;
    case kCmdRecalibrate: return 2;
    case kCmdSenseInterrupt: return 1;
    case kCmdReadId: return 2;
    case kCmdFormatTrack: return 6;
    case kCmdSeek: return 3;
    default: return 0;
  }
}

bool IsWrite(uint8_t opcode) { return opcode == kCmdWriteData || opcode == kCmdWriteDeleted; }

// Byte time on a track of the given density in a drive turning in `period`.
Nanoseconds ByteTime(Nanoseconds period, uint32_t bitsPerRevolution) {
  if (bitsPerRevolution == 0) return kMicrosecond;
  return period * 8 / bitsPerRevolution;
}

}  // namespace

uint32_t RateKbps(uint8_t rateCode) {
  switch (rateCode & kRateMask) {
    case kRate500: return 500;
    case kRate300: return 300;
    case kRate250: return 250;
    default: return 1000;
  }
}

Upd765::Upd765(machine::Clock& clock, machine::Pic8259& pic, machine::Dma8237& dma)
    : clock_(clock), pic_(pic), dma_(dma) {
  // The state a BIOS leaves after its power-on reset: running, DMA and IRQ on.
  dor_ = kDorNotReset | kDorDmaIrqEnable;
  inReset_ = false;
}

Upd765::~Upd765() {
  clock_.Cancel(execEvent_);
  clock_.Cancel(resetEvent_);
  for (Unit& u : units_) clock_.Cancel(u.seekEvent);
}

bool Upd765::SeeksPending() const {
  for (const Unit& u : units_)
    if (u.seekPending) return true;
  return false;
}

void Upd765::ScheduleAt(machine::EventId& slot, Nanoseconds due, std::function<void()> action) {
  clock_.Cancel(slot);
  slot = clock_.Schedule(due, [&slot, action = std::move(action)] {
    slot = {};
    action();
  });
}

void Upd765::AttachDrive(unsigned unit, FloppyDrive* drive) {
  if (unit >= kUnits) return;
  drives_[unit] = drive;
  if (drive) drive->SetMotor((dor_ >> (kDorMotorShift + unit)) & 1);
}

void Upd765::MapPorts(machine::PortBus& bus) {
  bus.Map(kDorPort, kDorPort, *this);
  bus.Map(kMsrPort, kDataPort, *this);
  bus.Map(kDirPort, kDirPort, *this);
}

// --- ports ---------------------------------------------------------------------

uint8_t Upd765::In(uint16_t port) {
  switch (port) {
    case kDorPort: return dor_;
    case kMsrPort: return ReadMsr();
    case kDataPort: return ReadData();
    case kDirPort: {
      FloppyDrive* d = SelectedDrive();
      if (d != nullptr && phase_ == Phase::Command) d->Refresh();
      return (d != nullptr && d->changeLine()) ? kDirDiskChange : 0;
    }
    default: return machine::kFloatingBus;
  }
}

void Upd765::Out(uint16_t port, uint8_t value) {
  switch (port) {
    case kDorPort: WriteDor(value); break;
    case kMsrPort:
      SelectRate(value);
      if (value & kDsrSoftwareReset) {  // a reset pulse that ends by itself
        ResetController();
        if (!(dor_ & kDorNotReset)) break;
        inReset_ = false;
        ScheduleAt(resetEvent_, clock_.Now() + kResetInterruptDelay, [this] {
          RaiseInterrupt();
          resetSensePending_ = kResetSenseCount;
        });
      }
      break;
    case kDataPort: WriteData(value); break;
    case kDirPort: SelectRate(value); break;
    default: break;
  }
}

uint8_t Upd765::ReadMsr() const {
  if (inReset_) return 0;
  uint8_t busyDrives = 0;
  for (unsigned u = 0; u < kUnits; ++u)
    if (units_[u].seekRunning || units_[u].seekPending) busyDrives |= static_cast<uint8_t>(1u << u);
  // The drive-busy bits follow each drive's seek in every phase of other commands.
  switch (phase_) {
    case Phase::Command: return static_cast<uint8_t>(kMsrRqm | (command_.empty() ? 0 : kMsrBusy) | busyDrives);
    case Phase::Execution:
      if (pio_.active)
        return static_cast<uint8_t>((PioReady() ? kMsrRqm : 0) | (pio_.toCpu ? kMsrDio : 0) | kMsrNdm | kMsrBusy |
                                    busyDrives);
      return static_cast<uint8_t>(kMsrBusy | busyDrives);
    case Phase::Result: return static_cast<uint8_t>(kMsrRqm | kMsrDio | kMsrBusy | busyDrives);
  }
  return 0;
}

uint8_t Upd765::ReadData() {
  if (!inReset_ && phase_ == Phase::Execution && pio_.toCpu && PioReady()) {
    const uint8_t value = pio_.bytes[pio_.pos];
    PioByteDone();
    return value;
  }
  if (inReset_ || phase_ != Phase::Result || resultPos_ >= result_.size()) return machine::kFloatingBus;
  const uint8_t value = result_[resultPos_++];
  if (resultPos_ >= result_.size()) {
    phase_ = Phase::Command;
    result_.clear();
    resultPos_ = 0;
    // The last result byte of a data command withdraws its interrupt.
    if (!SeeksPending() && resetSensePending_ == 0) LowerInterrupt();
  }
  return value;
}

void Upd765::WriteData(uint8_t value) {
  if (!inReset_ && phase_ == Phase::Execution && !pio_.toCpu && PioReady()) {
    pio_.bytes[pio_.pos] = value;
    PioByteDone();
    return;
  }
  if (inReset_ || phase_ != Phase::Command) return;  // not expecting a byte: ignored
  command_.push_back(value);
  const uint8_t length = CommandLength(command_[kArgOpcode] & kOpcodeMask);
  if (length == 0 || command_.size() >= length || command_.size() >= kMaxCommandBytes) StartCommand();
}

void Upd765::WriteDor(uint8_t value) {
  const uint8_t old = dor_;
  dor_ = value;
  for (unsigned u = 0; u < kUnits; ++u)
    if (drives_[u]) drives_[u]->SetMotor((value >> (kDorMotorShift + u)) & 1);
  if (!(value & kDorNotReset)) {
    if (!inReset_) ResetController();
    inReset_ = true;
  } else if (inReset_ || !(old & kDorNotReset)) {
    // The end of the reset: the controller polls the drives and interrupts.
    inReset_ = false;
    ScheduleAt(resetEvent_, clock_.Now() + kResetInterruptDelay, [this] {
      RaiseInterrupt();
      resetSensePending_ = kResetSenseCount;
    });
  }
  UpdateIrqLine();
  ResumeIfStalled();
}

void Upd765::SelectRate(uint8_t value) { rate_ = value & kRateMask; }

void Upd765::ResetController() {
  clock_.Cancel(execEvent_);
  clock_.Cancel(resetEvent_);
  for (unsigned u = 0; u < kUnits; ++u) {
    clock_.Cancel(units_[u].seekEvent);
    units_[u].seekRunning = false;
    units_[u].seekPending = false;
  }
  phase_ = Phase::Command;
  exec_ = Exec::None;
  stalled_ = false;
  pio_.active = false;
  command_.clear();
  result_.clear();
  resultPos_ = 0;
  resetSensePending_ = 0;
  LowerInterrupt();
}

// --- interrupt and DMA lines -------------------------------------------------------

void Upd765::RaiseInterrupt() {
  resetSensePending_ = 0;  // a new condition replaces the polling statuses of a reset
  intLine_ = true;
  UpdateIrqLine();
}

void Upd765::LowerInterrupt() {
  intLine_ = false;
  UpdateIrqLine();
}

void Upd765::UpdateIrqLine() {
  const bool out = intLine_ && (dor_ & kDorDmaIrqEnable);
  if (out != irqOut_) {
    irqOut_ = out;
    pic_.SetIrqLine(machine::kIrqDiskette, out);
  }
}

bool Upd765::DmaConnected() const { return (dor_ & kDorDmaIrqEnable) && !nonDma_; }

FloppyDrive* Upd765::SelectedDrive() const {
  // On the PC adapter a drive is selected only while its motor bit is on.
  const unsigned unit = dor_ & kDorDriveMask;
  if (!((dor_ >> (kDorMotorShift + unit)) & 1)) return nullptr;
  return drives_[unit];
}

FloppyDrive* Upd765::SpinningDrive() {
  FloppyDrive* d = SelectedDrive();
  return (d != nullptr && d->Spinning()) ? d : nullptr;
}

FloppyDrive* Upd765::SpinningOrStall() {
  FloppyDrive* d = SpinningDrive();
  if (d == nullptr) stalled_ = true;  // no index pulses: the command waits for ever
  return d;
}

Nanoseconds Upd765::StepTime() const {
  const unsigned units = kStepUnitsBase - (srt_ & kSrtMask);
  return units * kStepUnitRateKbps * kMillisecond / RateKbps(rate_);
}

Nanoseconds Upd765::NextIndex(const FloppyDrive& drive) const {
  const Nanoseconds period = drive.RevolutionNs();
  const Nanoseconds now = clock_.Now();
  return (now / period + 1) * period;
}

bool Upd765::TrackReadable(const FloppyDrive& drive, const Track* track, bool mfm) const {
  if (track == nullptr || !track->formatted || track->sectors.empty()) return false;
  if (track->fm == mfm) return false;
  return track->bitsPerRevolution == drive.BitsPerRevolutionAt(RateKbps(rate_));
}

// --- command dispatch ------------------------------------------------------------------

void Upd765::StartCommand() {
  const uint8_t opcode = command_[kArgOpcode] & kOpcodeMask;
  switch (opcode) {
    case kCmdSpecify: DoSpecify(); return;
    case kCmdSenseDrive: DoSenseDrive(); return;
    case kCmdSenseInterrupt: DoSenseInterrupt(); return;
    case kCmdRecalibrate: DoSeek(true); return;
    case kCmdSeek: DoSeek(false); return;
    case kCmdReadId: DoReadId(); return;
    case kCmdFormatTrack: DoFormat(); return;
    case kCmdReadTrack:
    case kCmdReadData:
    case kCmdReadDeleted:
    case kCmdWriteData:
    case kCmdWriteDeleted: DoDataCommand(); return;
    default: FinishResult({kSt0Invalid}, false); return;
  }
}

void Upd765::FinishResult(std::vector<uint8_t> bytes, bool interrupt) {
  pio_.active = false;
  command_.clear();
  exec_ = Exec::None;
  stalled_ = false;
  result_ = std::move(bytes);
  resultPos_ = 0;
  phase_ = result_.empty() ? Phase::Command : Phase::Result;
  if (interrupt) RaiseInterrupt();
}

void Upd765::DoSpecify() {
  srt_ = command_[kArgSpecify1] >> kSrtShift;
  nonDma_ = (command_[kArgSpecify2] & kSpecifyNonDma) != 0;
  FinishResult({}, false);
}

void Upd765::DoSenseDrive() {
  const unsigned unit = command_[kArgUnit] & kHdsDriveMask;
  const uint8_t head = command_[kArgUnit] & kHdsHead;
  uint8_t st3 = static_cast<uint8_t>(kSt3Ready | kSt3TwoSided | head | unit);
  // The status lines come from the drive the adapter's DOR selects (the
  // controller's own unit select does not reach the drives on a PC).
  FloppyDrive* d = SelectedDrive();
  if (d != nullptr) {
    if (d->WriteProtected()) st3 |= kSt3WriteProtect;
    if (d->Track0()) st3 |= kSt3Track0;
  }
  FinishResult({st3}, false);
}

void Upd765::DoSenseInterrupt() {
  if (resetSensePending_ > 0) {
    const unsigned unit = kResetSenseCount - resetSensePending_;
    --resetSensePending_;
    LowerInterrupt();
    FinishResult({static_cast<uint8_t>(kSt0ReadyChanged | unit), units_[unit].pcn}, false);
    return;
  }
  for (unsigned u = 0; u < kUnits; ++u) {
    if (!units_[u].seekPending) continue;
    units_[u].seekPending = false;
    if (!SeeksPending()) LowerInterrupt();
    FinishResult({units_[u].seekSt0, units_[u].pcn}, false);
    return;
  }
  FinishResult({kSt0Invalid}, false);
}

// --- SEEK and RECALIBRATE ----------------------------------------------------------------

void Upd765::DoSeek(bool recalibrate) {
  const unsigned unit = command_[kArgUnit] & kHdsDriveMask;
  clock_.Cancel(units_[unit].seekEvent);
  units_[unit].seekPending = false;
  units_[unit].seekRunning = true;
  if (recalibrate) {
    units_[unit].seekTarget = 0;
    units_[unit].seekStepsLeft = kRecalibrateStepLimit;
  } else {
    units_[unit].seekTarget = command_[kArgSeekCylinder];
    units_[unit].seekStepsLeft = static_cast<unsigned>(std::abs(int(command_[kArgSeekCylinder]) - int(units_[unit].pcn)));
  }
  // No result phase: the controller takes the next command at once.
  FinishResult({}, false);
  units_[unit].seekRecalibrate = recalibrate;
  ScheduleAt(units_[unit].seekEvent, clock_.Now() + (units_[unit].seekStepsLeft == 0 ? kSeekNoMotion : StepTime()),
             [this, unit] { SeekStep(unit); });
}

void Upd765::SeekStep(unsigned unit) {
  const bool recalibrate = units_[unit].seekRecalibrate;
  FloppyDrive* d = SelectedDrive();
  bool done = false;
  uint8_t st0 = static_cast<uint8_t>(kSt0SeekEnd | unit);
  if (recalibrate) {
    if (d != nullptr && d->Track0()) {
      units_[unit].pcn = 0;
      done = true;
    } else if (units_[unit].seekStepsLeft == 0) {
      units_[unit].pcn = 0;
      st0 = static_cast<uint8_t>(kSt0Abnormal | kSt0SeekEnd | kSt0EquipmentCheck | unit);
      done = true;
    } else {
      if (d) d->Step(false);
      --units_[unit].seekStepsLeft;
    }
  } else if (units_[unit].pcn == units_[unit].seekTarget) {
    done = true;
  } else {
    const bool inward = units_[unit].seekTarget > units_[unit].pcn;
    if (d) d->Step(inward);  // the pulse reaches only a selected drive
    units_[unit].pcn = static_cast<uint8_t>(inward ? units_[unit].pcn + 1 : units_[unit].pcn - 1);
    if (units_[unit].pcn == units_[unit].seekTarget) done = true;
  }
  if (!done) {
    ScheduleAt(units_[unit].seekEvent, clock_.Now() + StepTime(), [this, unit] { SeekStep(unit); });
    return;
  }
  units_[unit].seekRunning = false;
  units_[unit].seekSt0 = st0;
  RaiseInterrupt();
  units_[unit].seekPending = true;
}

// --- data commands ---------------------------------------------------------------------

void Upd765::BeginExecution(Exec kind) {
  DataState& s = data_;
  s = DataState{};
  s.opcode = command_[kArgOpcode] & kOpcodeMask;
  s.multiTrack = (command_[kArgOpcode] & kOptMultiTrack) != 0;
  s.mfm = (command_[kArgOpcode] & kOptMfm) != 0;
  s.skip = (command_[kArgOpcode] & kOptSkip) != 0;
  s.unit = command_[kArgUnit] & kHdsDriveMask;
  s.side = (command_[kArgUnit] & kHdsHead) ? 1 : 0;
  phase_ = Phase::Execution;
  exec_ = kind;
  // The medium is about to be used: a disk changed on the host shows now.
  if (FloppyDrive* d = SelectedDrive()) d->Refresh();
}

void Upd765::DoDataCommand() {
  DataState& s = data_;
  BeginExecution(Exec::Data);
  s.c = command_[kArgC];
  s.h = command_[kArgH];
  s.r = command_[kArgR];
  s.n = command_[kArgN];
  s.eot = command_[kArgEot];
  s.gpl = command_[kArgGpl];
  s.dtl = command_[kArgDtl];
  command_.clear();
  FloppyDrive* d = SpinningOrStall();
  if (d == nullptr) return;
  if (IsWrite(s.opcode) && d->WriteProtected()) {
    EndAt(clock_.Now() + kImmediateEnd, kSt0Abnormal, kSt1NotWritable, 0);
    return;
  }
  DataSearch();
}

void Upd765::EndData(uint8_t st0Ic, uint8_t st1, uint8_t st2) {
  const DataState& s = data_;
  const uint8_t st0 = static_cast<uint8_t>(st0Ic | (s.side ? kSt0Head : 0) | s.unit);
  FinishResult({st0, st1, static_cast<uint8_t>(st2 | s.st2), s.c, s.h, s.r, s.n}, true);
}

void Upd765::EndAt(Nanoseconds due, uint8_t st0Ic, uint8_t st1, uint8_t st2) {
  ScheduleAt(execEvent_, due, [this, st0Ic, st1, st2] { EndData(st0Ic, st1, st2); });
}

const Track* Upd765::SearchTrack(FloppyDrive*& drive, Nanoseconds& secondIndex) {
  drive = SpinningOrStall();
  if (drive == nullptr) return nullptr;
  const Track* track = drive->TrackUnderHead(data_.side);
  secondIndex = NextIndex(*drive) + drive->RevolutionNs();
  if (!TrackReadable(*drive, track, data_.mfm)) {
    EndAt(secondIndex, kSt0Abnormal, kSt1MissingAddressMark, 0);
    return nullptr;
  }
  return track;
}

void Upd765::DataSearch() {
  DataState& s = data_;
  FloppyDrive* d = nullptr;
  Nanoseconds secondIndex = 0;
  const Track* track = SearchTrack(d, secondIndex);
  if (track == nullptr) return;
  const Nanoseconds period = d->RevolutionNs();
  const Nanoseconds now = clock_.Now();
  const size_t count = track->sectors.size();
  const Nanoseconds slot = period / count;
  const Nanoseconds lead = slot / kIdLeadDivisor;
  const Nanoseconds revolutionStart = now - now % period;
  const SectorId wanted{s.c, s.h, s.r, s.n};
  const Nanoseconds byteTime = ByteTime(period, track->bitsPerRevolution);
  const Nanoseconds dataTime =
      std::min((kIdFieldBytes + kSectorOverheadBytes + SectorBytes(s.n)) * byteTime, slot - lead);
  auto transferAt = [this, dataTime](size_t index, Nanoseconds idTime) {
    ScheduleAt(execEvent_, idTime + dataTime, [this, index] { DataSectorDone(static_cast<unsigned>(index)); });
  };
  if (s.opcode == kCmdReadTrack) {
    // READ TRACK takes the sectors in the order they follow the index, whatever their IDs.
    if (s.trackPosition >= count) {
      EndData(kSt0Abnormal, kSt1EndOfCylinder, 0);
      return;
    }
    Nanoseconds idTime = revolutionStart + s.trackPosition * slot + lead;
    if (s.trackPosition == 0)
      idTime = NextIndex(*d) + lead;  // it starts at the index hole
    else
      while (idTime <= now) idTime += period;
    transferAt(s.trackPosition, idTime);
    return;
  }
  uint8_t st2 = 0;
  bool idCrcSeen = false;
  // Walk the IDs in the order they pass under the head until the second index pulse.
  for (size_t k = 0; k < 3 * count; ++k) {
    const size_t index = k % count;
    const Nanoseconds idTime = revolutionStart + (k / count) * period + index * slot + lead;
    if (idTime <= now) continue;
    if (idTime >= secondIndex) break;
    const Sector& sector = track->sectors[index];
    if (sector.id != wanted) {
      if (sector.id.c != s.c) st2 |= (sector.id.c == kBadCylinderId) ? kSt2BadCylinder : kSt2WrongCylinder;
      continue;
    }
    if (sector.idCrcError) {
      idCrcSeen = true;
      continue;
    }
    transferAt(index, idTime);
    return;
  }
  EndAt(secondIndex, kSt0Abnormal, static_cast<uint8_t>(kSt1NoData | (idCrcSeen ? kSt1DataError : 0)), st2);
}

void Upd765::DataSectorDone(unsigned index) {
  DataState& s = data_;
  FloppyDrive* d = SpinningOrStall();
  if (d == nullptr) return;
  const Track* track = d->TrackUnderHead(s.side);
  if (!TrackReadable(*d, track, s.mfm) || index >= track->sectors.size()) {
    DataSearch();  // the track changed under the head: look again
    return;
  }
  const Sector& sector = track->sectors[index];
  const bool readTrack = s.opcode == kCmdReadTrack;
  if (readTrack) {
    // The ID's values are what READ TRACK reports.
    s.c = sector.id.c;
    s.h = sector.id.h;
    s.r = sector.id.r;
  }
  // A write lays down a new data address mark after the ID; only a read looks for the old one.
  if (sector.noDataMark && !IsWrite(s.opcode)) {
    EndData(kSt0Abnormal, kSt1MissingAddressMark, kSt2MissingDataMark);
    return;
  }
  const unsigned size = s.n == 0 ? std::min<unsigned>(s.dtl, SectorBytes(0)) : SectorBytes(s.n);
  bool stopAfter = false;
  bool skipped = false;
  if (!IsWrite(s.opcode) && !readTrack && sector.deleted != (s.opcode == kCmdReadDeleted)) {
    s.st2 |= kSt2ControlMark;
    if (s.skip)
      skipped = true;  // passed over, not transferred
    else
      stopAfter = true;
  }
  if (skipped) {
    NextSector(false);
    return;
  }
  if (IsWrite(s.opcode)) {
    std::vector<uint8_t> bytes(SectorBytes(s.n), kFillAfterTc);  // after TC the rest is zeros
    if (nonDma_) {
      StartPio(false, std::move(bytes), size, index, stopAfter);
      return;
    }
    const machine::DmaBlock block = DmaConnected() ? dma_.MemoryToDeviceBlock(kDmaChannel, std::span(bytes.data(), size))
                                                   : machine::DmaBlock{};
    if (block.moved < size && !block.terminalCount) {
      EndData(kSt0Abnormal, kSt1Overrun, 0);
      return;
    }
    s.terminalCount = block.terminalCount;
    StoreWritten(index, bytes, stopAfter);
    return;
  }
  std::vector<uint8_t> padded;
  std::span<const uint8_t> field(sector.data);
  if (field.size() < size) {
    padded.assign(size, 0);
    std::copy(sector.data.begin(), sector.data.end(), padded.begin());
    field = padded;
  }
  if (nonDma_) {
    StartPio(true, std::vector<uint8_t>(field.begin(), field.begin() + size), size, index, stopAfter);
    return;
  }
  const machine::DmaBlock block =
      DmaConnected() ? dma_.DeviceToMemoryBlock(kDmaChannel, field.first(size)) : machine::DmaBlock{};
  if (block.moved < size && !block.terminalCount) {
    EndData(kSt0Abnormal, kSt1Overrun, 0);
    return;
  }
  s.terminalCount = block.terminalCount;
  AfterRead(index, stopAfter);
}

void Upd765::StoreWritten(unsigned index, const std::vector<uint8_t>& bytes, bool stopAfter) {
  DataState& s = data_;
  FloppyDrive* d = SpinningDrive();
  if (d != nullptr && !d->WriteSector(s.side, index, bytes, s.opcode == kCmdWriteDeleted)) {
    EndData(kSt0Abnormal | kSt0EquipmentCheck, 0, 0);  // the image file could not take it: a drive fault
    return;
  }
  NextSector(stopAfter);
}

void Upd765::AfterRead(unsigned index, bool stopAfter) {
  DataState& s = data_;
  FloppyDrive* d = SpinningDrive();
  const Track* track = d ? d->TrackUnderHead(s.side) : nullptr;
  if (track != nullptr && index < track->sectors.size()) {
    const Sector& sector = track->sectors[index];
    const unsigned size = s.n == 0 ? std::min<unsigned>(s.dtl, SectorBytes(0)) : SectorBytes(s.n);
    // A data field of another length than asked for fails its CRC check.
    if (sector.dataCrcError || (s.n != 0 && sector.data.size() != size)) {
      EndData(kSt0Abnormal, kSt1DataError, kSt2DataCrc);
      return;
    }
    d->SectorRead(s.side);
  }
  NextSector(stopAfter);
}

void Upd765::NextSector(bool stopAfter) {
  DataState& s = data_;
  if (s.opcode == kCmdReadTrack) {
    ++s.trackPosition;
    if (s.terminalCount) {
      s.r = static_cast<uint8_t>(s.r + 1);
      EndData(kSt0Normal, 0, 0);
    } else if (s.trackPosition >= s.eot) {
      EndData(kSt0Abnormal, kSt1EndOfCylinder, 0);
    } else {
      DataSearch();
    }
    return;
  }
  if (stopAfter) {
    // A sector of the other data mark kind read without SK ends the command with the
    // address not incremented: the result names that sector.
    EndData(kSt0Normal, 0, 0);
    return;
  }
  if (s.terminalCount) {
    // Normal end: the result names the sector after the last one transferred.
    if (s.r == s.eot) {
      s.r = 1;
      if (s.multiTrack) {
        if (s.side == 1) s.c = static_cast<uint8_t>(s.c + 1);
        s.h ^= 1;
      } else {
        s.c = static_cast<uint8_t>(s.c + 1);
      }
    } else {
      s.r = static_cast<uint8_t>(s.r + 1);
    }
    EndData(kSt0Normal, 0, 0);
    return;
  }
  if (s.r == s.eot) {
    if (s.multiTrack && s.side == 0) {
      s.side = 1;
      s.h ^= 1;
      s.r = 1;
      DataSearch();
      return;
    }
    EndData(kSt0Abnormal, kSt1EndOfCylinder, 0);
    return;
  }
  s.r = static_cast<uint8_t>(s.r + 1);
  DataSearch();
}

// --- non-DMA transfers ------------------------------------------------------------------------
// Bytes pass through the data register one byte time apart; the CPU must take
// (or give) each before the next one comes, else the command ends in overrun.

void Upd765::StartPio(bool toCpu, std::vector<uint8_t> bytes, unsigned size, unsigned index, bool stopAfter) {
  FloppyDrive* d = SpinningDrive();
  const Track* track = d ? d->TrackUnderHead(data_.side) : nullptr;
  pio_.active = true;
  pio_.toCpu = toCpu;
  pio_.bytes = std::move(bytes);
  pio_.size = std::min<size_t>(size, pio_.bytes.size());
  pio_.pos = 0;
  pio_.index = index;
  pio_.stopAfter = stopAfter;
  pio_.start = clock_.Now();
  pio_.byteTime = ByteTime(d ? d->RevolutionNs() : machine::kSecond / 5, track ? track->bitsPerRevolution : kDoubleDensity5);
  if (pio_.size == 0) {  // nothing to pass: the sector is done at once
    pio_.pos = 0;
    pio_.size = 1;
    PioByteDone();
    return;
  }
  PioArmDeadline();
}

void Upd765::PioArmDeadline() {
  ScheduleAt(execEvent_, pio_.start + (pio_.pos + kPioSlackBytes) * pio_.byteTime, [this] {
    pio_.active = false;
    EndData(kSt0Abnormal, kSt1Overrun, 0);
  });
}

bool Upd765::PioReady() const { return pio_.active && clock_.Now() >= pio_.start + pio_.pos * pio_.byteTime; }

void Upd765::PioByteDone() {
  if (++pio_.pos < pio_.size) {
    PioArmDeadline();
    return;
  }
  clock_.Cancel(execEvent_);
  pio_.active = false;
  if (pio_.toCpu)
    AfterRead(pio_.index, pio_.stopAfter);
  else
    StoreWritten(pio_.index, pio_.bytes, pio_.stopAfter);
}

// --- READ ID ------------------------------------------------------------------------------

void Upd765::DoReadId() {
  BeginExecution(Exec::ReadId);
  command_.clear();
  ReadIdSearch();
}

void Upd765::ReadIdSearch() {
  FloppyDrive* d = nullptr;
  Nanoseconds secondIndex = 0;
  const Track* track = SearchTrack(d, secondIndex);
  if (track == nullptr) return;
  const Nanoseconds period = d->RevolutionNs();
  const Nanoseconds now = clock_.Now();
  const size_t count = track->sectors.size();
  const Nanoseconds slot = period / count;
  const Nanoseconds revolutionStart = now - now % period;
  const Nanoseconds idTimeLength = kIdFieldBytes * ByteTime(period, track->bitsPerRevolution);
  for (size_t k = 0; k < 2 * count; ++k) {
    const size_t index = k % count;
    const Nanoseconds idTime = revolutionStart + (k / count) * period + index * slot + slot / kIdLeadDivisor;
    if (idTime <= now || track->sectors[index].idCrcError) continue;
    const SectorId id = track->sectors[index].id;
    ScheduleAt(execEvent_, idTime + idTimeLength, [this, id] {
      data_.c = id.c;
      data_.h = id.h;
      data_.r = id.r;
      data_.n = id.n;
      EndData(kSt0Normal, 0, 0);
    });
    return;
  }
  EndAt(secondIndex, kSt0Abnormal, static_cast<uint8_t>(kSt1MissingAddressMark | kSt1NoData), 0);
}

// --- FORMAT TRACK ----------------------------------------------------------------------------

void Upd765::DoFormat() {
  DataState& s = data_;
  BeginExecution(Exec::Format);
  s.n = command_[kArgFormatN];
  s.sectorsPerTrack = command_[kArgFormatSc];
  s.gpl = command_[kArgFormatGpl];
  s.fill = command_[kArgFormatFill];
  command_.clear();
  FormatStart();
}

void Upd765::FormatStart() {
  FloppyDrive* d = SpinningOrStall();
  if (d == nullptr) return;
  if (d->WriteProtected()) {
    EndAt(clock_.Now() + kImmediateEnd, kSt0Abnormal, kSt1NotWritable, 0);
    return;
  }
  // The track is written from one index pulse to the next.
  ScheduleAt(execEvent_, NextIndex(*d), [this] { FormatCollect(); });
}

void Upd765::FormatCollect() {
  DataState& s = data_;
  FloppyDrive* d = SpinningOrStall();
  if (d == nullptr) return;
  // Only as many sectors as the track holds are written; more would overwrite its start.
  const unsigned capacity = d->BitsPerRevolutionAt(RateKbps(rate_)) / 8;
  unsigned used = kTrackPreambleBytes;
  s.formatIds.clear();
  s.formatOverrun = false;
  for (unsigned i = 0; i < s.sectorsPerTrack && !s.terminalCount; ++i) {
    SectorId id;
    uint8_t* fields[kIdBytesPerSector] = {&id.c, &id.h, &id.r, &id.n};
    for (uint8_t* field : fields) {
      const machine::DmaCycle cycle = DmaConnected() ? dma_.MemoryToDevice(kDmaChannel, *field) : machine::DmaCycle{};
      if (!cycle.acknowledged) {
        s.formatOverrun = true;
        break;
      }
      s.terminalCount = s.terminalCount || cycle.terminalCount;
    }
    if (s.formatOverrun) break;
    used += SectorBytes(s.n) + kSectorOverheadBytes + s.gpl;
    if (used <= capacity) s.formatIds.push_back(id);
  }
  // An overrun stops the writing just after the ID address mark that waited for its bytes;
  // the command ends there, and the old track survives from that point on.
  s.formatStopByte = used + kIdFieldBytes;
  const Nanoseconds due =
      s.formatOverrun ? clock_.Now() + s.formatStopByte * ByteTime(d->RevolutionNs(), capacity * 8) : NextIndex(*d);
  ScheduleAt(execEvent_, due, [this] { FormatDone(); });
}

void Upd765::FormatDone() {
  DataState& s = data_;
  FloppyDrive* d = SpinningOrStall();
  if (d == nullptr) return;
  Track track;
  track.formatted = true;
  track.fm = !s.mfm;
  track.bitsPerRevolution = d->BitsPerRevolutionAt(RateKbps(rate_));
  for (const SectorId& id : s.formatIds) {
    Sector sector;
    sector.id = id;
    sector.data.assign(SectorBytes(s.n), s.fill);
    track.sectors.push_back(std::move(sector));
  }
  unsigned cylinder = 0;
  const bool placed = d->MediumPlace(s.side, cylinder, true);
  const Track* old = placed ? d->disk()->track(cylinder, s.side) : nullptr;
  if (s.formatOverrun && old != nullptr && old->formatted && old->fm == track.fm &&
      old->bitsPerRevolution == track.bitsPerRevolution && !old->sectors.empty()) {
    // Old sectors whose ID field lies beyond the point where the writing stopped are still there.
    const size_t count = old->sectors.size();
    const uint64_t slotBytes = old->bitsPerRevolution / 8 / count;
    for (size_t i = 0; i < count; ++i)
      if (i * slotBytes + slotBytes / kIdLeadDivisor >= s.formatStopByte) track.sectors.push_back(old->sectors[i]);
  }
  if (placed && !d->FormatTrack(s.side, std::move(track))) {
    EndData(kSt0Abnormal | kSt0EquipmentCheck, 0, 0);  // the image file could not take it: a drive fault
    return;
  }
  if (!s.formatIds.empty()) {
    s.c = s.formatIds.back().c;
    s.h = s.formatIds.back().h;
    s.r = s.formatIds.back().r;
  }
  EndData(s.formatOverrun ? kSt0Abnormal : kSt0Normal, s.formatOverrun ? kSt1Overrun : 0, 0);
}

// --- waiting for index pulses --------------------------------------------------------------

void Upd765::ResumeIfStalled() {
  if (!stalled_ || phase_ != Phase::Execution || SpinningDrive() == nullptr) return;
  stalled_ = false;
  switch (exec_) {
    case Exec::Data:
      if (IsWrite(data_.opcode) && SpinningDrive()->WriteProtected()) {
        EndAt(clock_.Now() + kImmediateEnd, kSt0Abnormal, kSt1NotWritable, 0);
        return;
      }
      DataSearch();
      return;
    case Exec::Format: FormatStart(); return;
    case Exec::ReadId: ReadIdSearch(); return;
    case Exec::None: return;
  }
}

}  // namespace tol::floppy
