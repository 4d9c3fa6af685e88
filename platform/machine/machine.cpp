#include "platform/machine/machine.h"

namespace tol::machine {

namespace {

constexpr uint8_t kIretOpcode = 0xCF;
constexpr uint16_t kRomSegment = 0xF000;
// Native routines get one-byte IRET stubs from here on.
constexpr uint16_t kNativeFirstOffset = 0x0100;
constexpr uint16_t kNativeLastOffset = 0x0FFF;
// The "dummy return" every unused vector points at.
constexpr FarPtr kDummyReturn{kRomSegment, 0xFF53};
// Per-type parameter tables for INT 13h AH=08h (ES:DI).
constexpr uint16_t kTypeTablesOffset = 0xE400;
constexpr uint16_t kTypeTableStride = 0x10;

constexpr uint32_t kTickLowAddress = PhysicalAddress(kBiosDataSegment, kBdaTickCounter);
constexpr uint32_t kTickLowWidth = 2;

constexpr uint16_t kPspExitOpcode = 0x20CD;   // INT 20h at PSP:0000
constexpr uint16_t kPspMemoryTop = 0x0002;

constexpr uint16_t kEquipFloppyPresent = 0x0001;
constexpr unsigned kEquipFloppyCountShift = 6;
constexpr uint16_t kEquipFloppyCountMask = 0x00C0;

constexpr uint8_t kStatusBadCommand = 0x01;
constexpr uint8_t kFirstHardDisk = 0x80;
constexpr int kMaxHandlerNesting = 32;
constexpr unsigned kVectorCount = 256;
constexpr uint16_t kDmaFirstPort = 0x00;

struct TypeGeometry {
  uint8_t maxCylinder, maxSector;
};
TypeGeometry GeometryOf(uint8_t type) {
  switch (type) {
    case kBiosDrive360K: return {39, 9};
    case kBiosDrive1200K: return {79, 15};
    case kBiosDrive720K: return {79, 9};
    case kBiosDrive1440K: return {79, 18};
    default: return {0, 0};
  }
}

}  // namespace

Machine::Machine(const MachineConfig& config) : config_(config), dma_(memory_) {
  nextFreeParagraph_ = config_.firstFreeSegment;
  InstallBios();
}

Machine::~Machine() = default;

void Machine::InstallBios() {
  ports_.Map(kDmaFirstPort, kDmaAllMaskPort, dma_);
  ports_.Map(kDmaPageFirst, kDmaPageLast, dma_);
  ports_.Map(kPicCommandPort, kPicDataPort, pic_);

  memory_.RomWrite(kDummyReturn.Linear(), kIretOpcode);
  for (unsigned v = 0; v < kVectorCount; ++v) {
    memory_.WriteWord(4 * v, kDummyReturn.offset);
    memory_.WriteWord(4 * v + 2, kDummyReturn.segment);
  }
  auto setVector = [this](uint8_t v, FarPtr p) {
    memory_.WriteWord(4u * v, p.offset);
    memory_.WriteWord(4u * v + 2, p.segment);
  };
  setVector(kVectorTimer, RegisterNativeHandler([this] { TimerHandler(); }));
  setVector(kVectorDiskette, RegisterNativeHandler([this] { DisketteHandler(); }));
  setVector(kVectorDisketteParams, kDisketteParamsAddress);

  for (uint8_t d = 0; d < kMaxFloppyDrives; ++d) SetFloppyType(d, config_.floppyTypes[d]);
  for (uint8_t type = kBiosDrive360K; type <= kBiosDrive1440K; ++type) {
    const DisketteParams table = DefaultDisketteParams(type);
    const uint32_t base = PhysicalAddress(kRomSegment, kTypeTablesOffset + type * kTypeTableStride);
    for (unsigned i = 0; i < kDisketteParamsSize; ++i) memory_.RomWrite(base + i, table[i]);
  }

  memory_.WriteDword(kTickLowAddress, config_.startTicks % kTicksPerDay);
  memory_.WriteWord(PhysicalAddress(config_.pspSegment, 0), kPspExitOpcode);
  memory_.WriteWord(PhysicalAddress(config_.pspSegment, kPspMemoryTop), config_.memoryTopSegment);

  ScheduleTimerTick();
}

void Machine::SetFloppyType(uint8_t drive, uint8_t biosDriveType) {
  if (drive >= kMaxFloppyDrives) return;
  if (biosDriveType > kBiosDrive1440K) biosDriveType = kBiosDriveNone;
  config_.floppyTypes[drive] = biosDriveType;
  unsigned count = 0;
  for (uint8_t t : config_.floppyTypes) count += t != kBiosDriveNone;
  const uint32_t equipAddress = PhysicalAddress(kBiosDataSegment, kBdaEquipment);
  uint16_t equip = memory_.ReadWord(equipAddress) & static_cast<uint16_t>(~(kEquipFloppyCountMask | kEquipFloppyPresent));
  if (count > 0)
    equip |= static_cast<uint16_t>(kEquipFloppyPresent | ((count - 1) << kEquipFloppyCountShift));
  memory_.WriteWord(equipAddress, equip);
  if (drive == 0) {
    const DisketteParams table = DefaultDisketteParams(biosDriveType);
    for (unsigned i = 0; i < kDisketteParamsSize; ++i) memory_.RomWrite(kDisketteParamsAddress.Linear() + i, table[i]);
  }
}

// --- time -------------------------------------------------------------------

void Machine::Spend(Nanoseconds cost) { RunUntil(clock_.Now() + cost); }

void Machine::RunUntil(Nanoseconds target) {
  std::function<void()> action;
  while (clock_.PopDue(target, action)) {
    action();
    DeliverInterrupts();
  }
  clock_.SetNow(target);
  DeliverInterrupts();
}

void Machine::Delay(uint32_t milliseconds) { Advance(static_cast<Nanoseconds>(milliseconds) * kMillisecond); }

void Machine::Advance(Nanoseconds duration) { RunUntil(clock_.Now() + duration); }

void Machine::FastForward() {
  if (clock_.HasEvents() && clock_.NextDue() > clock_.Now()) RunUntil(clock_.NextDue());
}

void Machine::TouchTickCounter(uint32_t address, size_t width) {
  if (handlerDepth_ > 0) return;  // the BIOS tick handler itself
  const size_t end = address + width;
  if (address < kTickLowAddress + kTickLowWidth && end > kTickLowAddress) FastForward();
}

void Machine::ScheduleTimerTick() {
  // Exact cadence: each tick is due one period after the previous one.
  const Nanoseconds now = clock_.Now();
  const Nanoseconds due = (now / kTimerTickPeriod + 1) * kTimerTickPeriod;
  clock_.Schedule(due, [this] { TimerTick(); });
}

void Machine::TimerTick() {
  pic_.PulseIrq(kIrqTimer);
  ScheduleTimerTick();
}

// --- interrupts ---------------------------------------------------------------

void Machine::DisableInterrupts() { interruptFlag_ = false; }

void Machine::EnableInterrupts() {
  interruptFlag_ = true;
  DeliverInterrupts();
}

void Machine::DeliverInterrupts() {
  // Most accesses find no request at all.
  if ((pic_.Requests() & static_cast<uint8_t>(~pic_.Mask())) == 0) return;
  while (interruptFlag_ && handlerDepth_ < kMaxHandlerNesting) {
    const std::optional<uint8_t> irq = pic_.PendingIrq();
    if (!irq) return;
    Dispatch(pic_.Acknowledge(*irq));
  }
}

void Machine::Dispatch(uint8_t vector) {
  const FarPtr target{memory_.ReadWord(4u * vector + 2), memory_.ReadWord(4u * vector)};
  const uint32_t linear = target.Linear();
  const uint32_t first = PhysicalAddress(kRomSegment, kNativeFirstOffset);
  if (linear == kDummyReturn.Linear()) return;
  if (linear < first || linear - first >= nativeHandlers_.size()) {
    ++strayInterrupts_;
    return;
  }
  std::shared_ptr<std::function<void()>> routine = nativeHandlers_[linear - first];
  const bool savedFlag = interruptFlag_;
  interruptFlag_ = false;
  ++handlerDepth_;
  if (*routine) (*routine)();
  --handlerDepth_;
  interruptFlag_ = savedFlag;
}

void Machine::SoftwareInterrupt(uint8_t vector) {
  if (handlerDepth_ >= kMaxHandlerNesting) return;
  Spend(kPortAccessCost);
  Dispatch(vector);
  DeliverInterrupts();
}

FarPtr Machine::RegisterNativeHandler(std::function<void()> routine) {
  const size_t capacity = kNativeLastOffset - kNativeFirstOffset + 1;
  if (nativeHandlers_.size() >= capacity) return kDummyReturn;  // table full: an IRET
  const uint16_t offset = static_cast<uint16_t>(kNativeFirstOffset + nativeHandlers_.size());
  nativeHandlers_.push_back(std::make_shared<std::function<void()>>(std::move(routine)));
  memory_.RomWrite(PhysicalAddress(kRomSegment, offset), kIretOpcode);
  return FarPtr{kRomSegment, offset};
}

FarPtr Machine::GetVector(uint8_t vector) {
  const uint16_t offset = ReadLinearWord(4u * vector);
  const uint16_t segment = ReadLinearWord(4u * vector + 2);
  return FarPtr{segment, offset};
}

void Machine::SetVector(uint8_t vector, FarPtr target) {
  WriteLinearWord(4u * vector, target.offset);
  WriteLinearWord(4u * vector + 2, target.segment);
}

// --- BIOS routines -------------------------------------------------------------

void Machine::TimerHandler() {
  uint32_t ticks = ReadDword(kBiosDataSegment, kBdaTickCounter) + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    WriteByte(kBiosDataSegment, kBdaMidnightFlag, 1);
  }
  WriteDword(kBiosDataSegment, kBdaTickCounter, ticks);
  uint8_t countdown = ReadByte(kBiosDataSegment, kBdaMotorCountdown);
  if (countdown != 0) {
    --countdown;
    WriteByte(kBiosDataSegment, kBdaMotorCountdown, countdown);
    if (countdown == 0) {
      const uint8_t motors = ReadByte(kBiosDataSegment, kBdaMotorStatus);
      WriteByte(kBiosDataSegment, kBdaMotorStatus, motors & static_cast<uint8_t>(~kBdaMotorBitsMask));
      Out(kFloppyDorPort, kDorMotorOffValue);
    }
  }
  SoftwareInterrupt(kVectorUserTick);
  Out(kPicCommandPort, kPicNonSpecificEoi);
}

void Machine::DisketteHandler() {
  const uint8_t flags = ReadByte(kBiosDataSegment, kBdaRecalibrate);
  WriteByte(kBiosDataSegment, kBdaRecalibrate, flags | kBdaRecalibrateIrqSeen);
  Out(kPicCommandPort, kPicNonSpecificEoi);
}

DriveParameters Machine::GetDriveParameters(uint8_t drive) const {
  DriveParameters p;
  if (drive >= kFirstHardDisk) {
    p.carry = true;
    p.status = kStatusBadCommand;
    return p;
  }
  for (uint8_t t : config_.floppyTypes) p.driveCount += t != kBiosDriveNone;
  if (drive >= kMaxFloppyDrives || config_.floppyTypes[drive] == kBiosDriveNone) return p;
  const uint8_t type = config_.floppyTypes[drive];
  const TypeGeometry g = GeometryOf(type);
  p.driveType = type;
  p.maxCylinderLow = g.maxCylinder;
  p.sectorsAndCylHigh = g.maxSector;
  p.maxHead = 1;
  p.table = type == config_.floppyTypes[0]
                ? kDisketteParamsAddress
                : FarPtr{kRomSegment, static_cast<uint16_t>(kTypeTablesOffset + type * kTypeTableStride)};
  return p;
}

uint8_t Machine::BiosDriveType(uint8_t drive) const {
  const DriveParameters p = GetDriveParameters(drive);
  return p.carry ? 0 : p.driveType;
}

uint8_t Machine::FloppyDriveCount() const {
  const DriveParameters p = GetDriveParameters(0);
  return p.carry ? 0 : p.driveCount;
}

uint16_t Machine::MemoryTopSegment() { return ReadWord(config_.pspSegment, kPspMemoryTop); }

// --- the CPU's accesses ------------------------------------------------------------

uint8_t Machine::In(uint16_t port) {
  Spend(kPortAccessCost);
  const uint8_t value = ports_.In(port);
  if (portObserver_) portObserver_(PortAccess{false, port, value, clock_.Now()});
  DeliverInterrupts();
  return value;
}

void Machine::Out(uint16_t port, uint8_t value) {
  Spend(kPortAccessCost);
  ports_.Out(port, value);
  if (portObserver_) portObserver_(PortAccess{true, port, value, clock_.Now()});
  DeliverInterrupts();
}

uint8_t Machine::ReadLinear(uint32_t address) {
  address &= kAddressMask;
  TouchTickCounter(address, 1);
  Spend(kMemoryAccessCost);
  return memory_.Read(address);
}

uint16_t Machine::ReadLinearWord(uint32_t address) {
  address &= kAddressMask;
  TouchTickCounter(address, 2);
  Spend(kMemoryAccessCost);
  return memory_.ReadWord(address);
}

uint32_t Machine::ReadLinearDword(uint32_t address) {
  address &= kAddressMask;
  TouchTickCounter(address, 4);
  Spend(kMemoryAccessCost);
  return memory_.ReadDword(address);
}

void Machine::WriteLinear(uint32_t address, uint8_t value) {
  Spend(kMemoryAccessCost);
  memory_.Write(address, value);
}

void Machine::WriteLinearWord(uint32_t address, uint16_t value) {
  Spend(kMemoryAccessCost);
  memory_.WriteWord(address, value);
}

void Machine::WriteLinearDword(uint32_t address, uint32_t value) {
  Spend(kMemoryAccessCost);
  memory_.WriteDword(address, value);
}

void Machine::ReadBlock(uint32_t address, std::span<uint8_t> out) {
  address &= kAddressMask;
  TouchTickCounter(address, out.size());
  Spend(kMemoryAccessCost * (1 + out.size() / 4));
  memory_.ReadBlock(address, out);
}

void Machine::WriteBlock(uint32_t address, std::span<const uint8_t> in) {
  Spend(kMemoryAccessCost * (1 + in.size() / 4));
  memory_.WriteBlock(address, in);
}

}  // namespace tol::machine
