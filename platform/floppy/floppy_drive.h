// The mechanics of one floppy drive: type, head position with real stepping,
// motor, the medium in it and the rate its medium is read at.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/floppy/disk.h"
#include "platform/machine/clock.h"

namespace tol::floppy {

// Values are the BIOS drive type codes.
enum class DriveType : uint8_t { None = 0, K360 = 1, M12 = 2, K720 = 3, M144 = 4 };

struct DriveTraits {
  uint8_t positions;      // head positions (mechanical stop beyond the last track)
  TrackPitch pitch;
  uint16_t rpm;
  bool twoHeads;
};
DriveTraits TraitsOf(DriveType type);

// Whoever holds the medium a drive has (the image file). The drive asks it
// before each use of the medium whether the disk is still the same, and
// tells it what the head has read.
class MediumSource {
 public:
  virtual ~MediumSource() = default;
  // Brings the disk up to date; true when it holds something else now.
  virtual bool Refresh() = 0;
  // A sector of the medium's track `cylinder` on `side` was read.
  virtual void SectorRead(unsigned cylinder, unsigned side) = 0;
};

class FloppyDrive {
 public:
  explicit FloppyDrive(DriveType type = DriveType::M12);

  DriveType type() const { return type_; }

  // Head position in the drive's own track units (0 = outermost).
  uint8_t head() const { return head_; }
  bool Track0() const { return head_ == 0; }
  // One step pulse: outward (towards track 0) or inward; stops at the ends.
  void Step(bool inward);

  void SetMotor(bool on) { motorOn_ = on; }

  // The medium; the drive does not own it.
  Disk* disk() const { return disk_; }
  // `source`, when given, is asked about the disk before each use (Refresh).
  void Insert(Disk& disk, MediumSource* source = nullptr) {
    disk_ = &disk;
    source_ = source;
    changeLine_ = true;
  }
  void Eject() {
    disk_ = nullptr;
    source_ = nullptr;
    changeLine_ = true;
  }
  // Before a use of the medium: a disk that changed on the host raises the
  // disk-change line, as taking a disk out and putting one in would.
  void Refresh() {
    if (disk_ != nullptr && source_ != nullptr && source_->Refresh()) changeLine_ = true;
  }
  // The disk-change signal: set by a change of medium, cleared by a step
  // pulse with a disk in the drive.
  bool changeLine() const { return changeLine_; }
  // A drive produces index pulses only with a medium turning in it.
  bool Spinning() const { return motorOn_ && disk_ != nullptr; }
  bool WriteProtected() const { return disk_ != nullptr && disk_->writeProtected(); }
  machine::Nanoseconds RevolutionNs() const;

  // Bits per revolution the controller sees at a data rate (kbit/s).
  uint32_t BitsPerRevolutionAt(uint32_t rateKbps) const { return BitsPerRevolution(rateKbps, traits_.rpm); }

  // The medium's track under the head on a side: nullptr when there is none
  // or the head sits over a pitch the drive cannot read (a 40-track drive over
  // an 80-track medium reads two tracks at once).
  const Track* TrackUnderHead(unsigned side) const;
  // Where a write or format at the head lands on the medium; re-records the
  // medium at the drive's pitch when that is needed to write there.
  bool MediumPlace(unsigned side, unsigned& cylinder, bool forFormat);

  // Changes of the medium at the head, the only way the controller changes
  // a disk. false when the change could not be stored (the image file
  // refused it); a write where the medium has no track is lost silently.
  bool WriteSector(unsigned side, unsigned index, const std::vector<uint8_t>& data, bool deleted);
  bool FormatTrack(unsigned side, Track track);
  // The controller read a sector at the head.
  void SectorRead(unsigned side);

 private:
  DriveType type_;
  DriveTraits traits_;
  uint8_t head_ = 0;
  bool motorOn_ = false;
  Disk* disk_ = nullptr;
  MediumSource* source_ = nullptr;
  bool changeLine_ = true;
};

}  // namespace tol::floppy
