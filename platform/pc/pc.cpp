#include "platform/pc/pc.h"

#include <algorithm>

#include "platform/floppy/faults.h"

namespace tol::pc {

// The configuration's floppy types, the drives' types and the BIOS drive type
// codes are one numbering; the casts between them below rely on it.
static_assert(uint8_t(config::FloppyType::none) == uint8_t(floppy::DriveType::None) &&
              uint8_t(floppy::DriveType::None) == machine::kBiosDriveNone);
static_assert(uint8_t(config::FloppyType::k360) == uint8_t(floppy::DriveType::K360) &&
              uint8_t(floppy::DriveType::K360) == machine::kBiosDrive360K);
static_assert(uint8_t(config::FloppyType::m12) == uint8_t(floppy::DriveType::M12) &&
              uint8_t(floppy::DriveType::M12) == machine::kBiosDrive1200K);
static_assert(uint8_t(config::FloppyType::k720) == uint8_t(floppy::DriveType::K720) &&
              uint8_t(floppy::DriveType::K720) == machine::kBiosDrive720K);
static_assert(uint8_t(config::FloppyType::m144) == uint8_t(floppy::DriveType::M144) &&
              uint8_t(floppy::DriveType::M144) == machine::kBiosDrive1440K);

namespace {

constexpr unsigned kBdaRateShift = 6;  // 0040:008B keeps the rate in bits 7-6

// The rate a BIOS leaves selected after reading a double-density disk in drive A:.
uint8_t DoubleDensityRate(floppy::DriveType type) {
  return type == floppy::DriveType::M12 ? floppy::kRate300 : floppy::kRate250;
}

}  // namespace

PcConfig PcConfigFrom(const config::Config& config) {
  PcConfig pc;
  for (unsigned u = 0; u < machine::kMaxFloppyDrives; ++u) {
    const config::FloppyUnit& unit = config.floppies[u];
    if (unit.type == config::FloppyType::none) {
      pc.floppies[u].reset();
      continue;
    }
    pc.floppies[u] = FloppyUnitConfig{static_cast<floppy::DriveType>(unit.type), unit.image, unit.faults};
  }
  return pc;
}

Pc::Pc(const PcConfig& config) {
  machine::MachineConfig mc = config.machine;
  for (unsigned u = 0; u < machine::kMaxFloppyDrives; ++u)
    mc.floppyTypes[u] = config.floppies[u] ? static_cast<uint8_t>(config.floppies[u]->type) : machine::kBiosDriveNone;
  machine_ = std::make_unique<machine::Machine>(mc);
  fdc_ = std::make_unique<floppy::Upd765>(machine_->clock(), machine_->pic(), machine_->dma());
  fdc_->MapPorts(machine_->ports());
  for (unsigned u = 0; u < machine::kMaxFloppyDrives; ++u) {
    if (!config.floppies[u] || config.floppies[u]->type == floppy::DriveType::None) continue;
    drives_[u] = std::make_unique<floppy::FloppyDrive>(config.floppies[u]->type);
    fdc_->AttachDrive(u, drives_[u].get());
    if (!config.floppies[u]->image.empty()) InsertImage(u, config.floppies[u]->image, config.floppies[u]->faults);
  }
  if (drives_[0]) {
    const uint8_t rate = DoubleDensityRate(drives_[0]->type());
    fdc_->SetDataRate(rate);
    machine_->memory().Write(machine::PhysicalAddress(machine::kBiosDataSegment, machine::kBdaLastDataRate),
                             static_cast<uint8_t>(rate << kBdaRateShift));
  }
}

Pc::~Pc() { Flush(); }

floppy::FloppyDrive* Pc::drive(unsigned unit) {
  return unit < machine::kMaxFloppyDrives ? drives_[unit].get() : nullptr;
}

floppy::ImageFile* Pc::image(unsigned unit) {
  return unit < machine::kMaxFloppyDrives ? images_[unit].get() : nullptr;
}

bool Pc::InsertImage(unsigned unit, const std::string& path, const std::vector<floppy::Fault>& faults) {
  if (unit >= machine::kMaxFloppyDrives || !drives_[unit]) return false;
  Eject(unit);
  if (path.empty()) return true;
  std::string error;
  images_[unit] = floppy::ImageFile::Open(path, &error);
  images_[unit]->SetCommandOnFirstUse(commandOnFirstUse_);
  // The message names the image file, which is what the user gave.
  if (!error.empty()) warnings_.push_back(error);
  // The faults belong to the drive's disk, so they come back whenever it is loaded again.
  const bool present = std::none_of(faults.begin(), faults.end(),
                                    [](const floppy::Fault& f) { return f.kind == floppy::FaultKind::NoDisk; });
  if (!faults.empty())
    images_[unit]->SetLoadHook([faults](floppy::Disk& disk, const trdos::Geometry& geometry) {
      floppy::ApplyFaults(disk, geometry, faults);
    });
  if (present) drives_[unit]->Insert(images_[unit]->disk(), images_[unit].get());
  fdc_->MediaChanged();
  return true;
}

void Pc::Eject(unsigned unit) {
  if (unit >= machine::kMaxFloppyDrives || !drives_[unit]) return;
  drives_[unit]->Eject();
  images_[unit].reset();  // flushes and closes
}

void Pc::Flush() {
  for (auto& image : images_)
    if (image) image->Flush();
}

void Pc::SetCommandOnFirstUse(bool on) {
  commandOnFirstUse_ = on;
  for (auto& image : images_)
    if (image) image->SetCommandOnFirstUse(on);
}

bool Pc::CommitCommands(std::string& error) {
  bool ok = true;
  for (auto& image : images_)
    if (image && !image->CommitCommand()) {
      error += (error.empty() ? "" : "; ") + image->lastError();
      ok = false;
    }
  return ok;
}

void Pc::DiscardCommands() {
  for (auto& image : images_)
    if (image) image->DiscardCommand();
}

}  // namespace tol::pc
