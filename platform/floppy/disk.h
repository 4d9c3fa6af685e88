// A floppy disk as the controller meets it: tracks (per cylinder and side,
// at the medium's own track pitch) of sectors with their ID fields, data and
// flags. Knows nothing of image files; an observer hears about every change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/trdos/trdos_format.h"

namespace tol::floppy {

// ID field of a sector: cylinder, head, record (sector number), size code.
struct SectorId {
  uint8_t c = 0;
  uint8_t h = 0;
  uint8_t r = 0;
  uint8_t n = 0;
  friend bool operator==(const SectorId&, const SectorId&) = default;
};

inline constexpr unsigned kMaxSizeCode = 7;  // 16 KB, larger codes behave as 7
inline constexpr unsigned SectorBytes(uint8_t sizeCode) {
  return 128u << (sizeCode > kMaxSizeCode ? kMaxSizeCode : sizeCode);
}

struct Sector {
  SectorId id;
  std::vector<uint8_t> data;   // the data field (size of the ID's code when formatted)
  bool idCrcError = false;     // the ID field's CRC is wrong: the sector is never found
  bool dataCrcError = false;   // the data field's CRC is wrong
  bool deleted = false;        // deleted data address mark
  bool noDataMark = false;     // ID present, data address mark missing
};

// How densely a track was recorded: bits per revolution (data rate x 60 / rpm).
// A controller finds marks only when its rate and the drive's speed give the
// same figure.
inline constexpr uint32_t BitsPerRevolution(uint32_t rateKbps, uint32_t rpm) {
  return rpm == 0 ? 0 : rateKbps * 60000u / rpm;
}
inline constexpr uint32_t kDoubleDensity5 = BitsPerRevolution(250, 300);  // 360 KB / TR-DOS media

struct Track {
  bool formatted = false;
  bool fm = false;                  // single density (FM) instead of MFM
  uint32_t bitsPerRevolution = 0;
  std::vector<Sector> sectors;      // in the order they pass under the head from the index
};

enum class TrackPitch : uint8_t { Tpi48, Tpi96 };

// Damage of the medium under a track: it stays whatever is written or
// formatted there (a fault of the magnetic surface, not of the recording).
enum class TrackDamage : uint8_t {
  None,
  Weak,         // writes and formats go through, but every data field reads back with a CRC error
  Unwritable,   // no write or format lands there: the drive reports a fault
};
inline constexpr unsigned kMaxCylinders48 = 42;   // mechanical range of a 40-track drive
inline constexpr unsigned kMaxCylinders96 = 84;   // of an 80-track drive
static_assert(kMaxCylinders48 == trdos::kMaxNarrowCylinders);

class Disk;

// Lays a track's contents when the disk's user first looks at it (an image
// file's codec: a program that reads the catalogue decodes one track, not
// the whole disk).
class TrackSource {
 public:
  virtual ~TrackSource() = default;
  virtual void Lay(unsigned cylinder, unsigned side, Track& out) const = 0;
  // Which of sectors firstR .. firstR + count - 1 (count at most 32) the
  // track it lays holds with a data field: bit i for firstR + i.
  virtual uint32_t DataHeld(unsigned cylinder, unsigned side, uint8_t firstR, unsigned count) const = 0;
};

// Told about every change of a disk's contents (the image file module).
// Returning false says the change could not be stored (the host file failed).
class DiskObserver {
 public:
  virtual ~DiskObserver() = default;
  virtual bool SectorWritten(const Disk& disk, unsigned cylinder, unsigned side, unsigned index) = 0;
  virtual bool TrackFormatted(const Disk& disk, unsigned cylinder, unsigned side) = 0;
};

class Disk {
 public:
  explicit Disk(TrackPitch pitch = TrackPitch::Tpi96);

  TrackPitch pitch() const { return pitch_; }
  unsigned cylinders() const;   // positions the medium has at its pitch
  static constexpr unsigned kSides = 2;

  // The tracks not yet looked at come from `source` (until then unformatted
  // and undamaged).
  void SetTrackSource(std::shared_ptr<const TrackSource> source);

  // nullptr outside the medium.
  const Track* track(unsigned cylinder, unsigned side) const;
  Track* mutableTrack(unsigned cylinder, unsigned side);

  // Finds the first sector of a track with ID record `r` (any C/H/N); -1 if none.
  int FindSector(unsigned cylinder, unsigned side, uint8_t r) const;
  // Which of sectors firstR .. firstR + count - 1 (count at most 32) the
  // track has with a data field, bit i for firstR + i (asked without laying it).
  uint32_t DataHeld(unsigned cylinder, unsigned side, uint8_t firstR, unsigned count) const;

  // Changes that observers hear about; false when the change could not be stored.
  bool WriteSector(unsigned cylinder, unsigned side, unsigned index, const std::vector<uint8_t>& data,
                   bool deleted);
  bool ReplaceTrack(unsigned cylinder, unsigned side, Track track);

  // Re-records the medium at another pitch: a wide track becomes two narrow
  // copies, or a narrow pair becomes one wide track with the even one's contents.
  void ChangePitch(TrackPitch pitch);

  // Damage of the medium at a track position (for faults); None outside the medium.
  TrackDamage damage(unsigned cylinder, unsigned side) const;
  void SetDamage(unsigned cylinder, unsigned side, TrackDamage damage);

  bool writeProtected() const { return writeProtected_; }
  void SetWriteProtected(bool on) { writeProtected_ = on; }

  void SetObserver(DiskObserver* observer) { observer_ = observer; }

 private:
  // Lays the track at `i` from the source when it was not yet laid.
  Track& At(size_t i) const;
  void LayAll() const;

  TrackPitch pitch_;
  mutable std::vector<Track> tracks_;   // cylinder * 2 + side
  mutable std::vector<bool> unlaid_;    // same places: the source still holds the track
  std::shared_ptr<const TrackSource> source_;
  std::vector<TrackDamage> damage_;  // same places
  bool writeProtected_ = false;
  DiskObserver* observer_ = nullptr;
};

// The cylinder of this medium that holds cylinder c of a disk laid out in g:
// a 40-cylinder layout on 96 tpi medium sits on its even cylinders.
inline unsigned MediumCylinder(const Disk& disk, const trdos::Geometry& g, unsigned c) {
  return trdos::MediumCylinder(g, c, disk.pitch() == TrackPitch::Tpi96);
}

}  // namespace tol::floppy
