#include "platform/floppy/floppy_drive.h"

#include <utility>

namespace tol::floppy {

DriveTraits TraitsOf(DriveType type) {
  switch (type) {
    case DriveType::K360: return {kMaxCylinders48, TrackPitch::Tpi48, 300, true};
    case DriveType::K720: return {kMaxCylinders96, TrackPitch::Tpi96, 300, true};
    case DriveType::M144: return {kMaxCylinders96, TrackPitch::Tpi96, 300, true};
    case DriveType::M12:
    case DriveType::None:
    default: return {kMaxCylinders96, TrackPitch::Tpi96, 360, true};
  }
}

FloppyDrive::FloppyDrive(DriveType type) : type_(type), traits_(TraitsOf(type)) {}

void FloppyDrive::Step(bool inward) {
  if (disk_ != nullptr) changeLine_ = false;
  if (inward) {
    if (head_ + 1u < traits_.positions) ++head_;
  } else if (head_ > 0) {
    --head_;
  }
}

machine::Nanoseconds FloppyDrive::RevolutionNs() const { return 60 * machine::kSecond / traits_.rpm; }

const Track* FloppyDrive::TrackUnderHead(unsigned side) const {
  if (disk_ == nullptr || side >= Disk::kSides || (side == 1 && !traits_.twoHeads)) return nullptr;
  if (disk_->pitch() == traits_.pitch) return disk_->track(head_, side);
  // A narrow head over a wide track reads it; a wide head over narrow tracks reads two at once.
  if (traits_.pitch == TrackPitch::Tpi96) return disk_->track(head_ / 2u, side);
  return nullptr;
}

bool FloppyDrive::MediumPlace(unsigned side, unsigned& cylinder, bool forFormat) {
  if (disk_ == nullptr || side >= Disk::kSides) return false;
  if (disk_->pitch() != traits_.pitch) {
    if (!forFormat) {
      // A data write through a narrow head lands on the wide track it sits on.
      if (traits_.pitch == TrackPitch::Tpi96) {
        cylinder = head_ / 2u;
        return disk_->track(cylinder, side) != nullptr;
      }
      return false;
    }
    disk_->ChangePitch(traits_.pitch);  // formatting records tracks at this drive's pitch
  }
  cylinder = head_;
  return disk_->track(cylinder, side) != nullptr;
}

bool FloppyDrive::WriteSector(unsigned side, unsigned index, const std::vector<uint8_t>& data, bool deleted) {
  unsigned cylinder = 0;
  if (!MediumPlace(side, cylinder, false)) return true;
  return disk_->WriteSector(cylinder, side, index, data, deleted);
}

bool FloppyDrive::FormatTrack(unsigned side, Track track) {
  unsigned cylinder = 0;
  if (!MediumPlace(side, cylinder, true)) return true;
  return disk_->ReplaceTrack(cylinder, side, std::move(track));
}

void FloppyDrive::SectorRead(unsigned side) {
  if (disk_ == nullptr || source_ == nullptr) return;
  // The track under the head as the medium counts it.
  const unsigned cylinder = disk_->pitch() == traits_.pitch || traits_.pitch != TrackPitch::Tpi96 ? head_ : head_ / 2u;
  source_->SectorRead(cylinder, side);
}

}  // namespace tol::floppy
