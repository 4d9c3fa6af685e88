// .trd image files: 256-byte sectors in logical order (logical track =
// cylinder * sides + head, 16 sectors a track, IDs C = cylinder, H = 0,
// R = 1..16, N = 1). An image is loaded into a Disk and follows every change
// of that disk at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/floppy/disk.h"
#include "platform/floppy/trdos_format.h"

namespace tol::floppy {

struct TrdGeometry {
  uint8_t cylinders = 80;
  uint8_t sides = 2;
  unsigned sectors() const { return unsigned(cylinders) * sides * trdos::kSectorsPerTrack; }
  unsigned bytes() const { return sectors() * unsigned(trdos::kSectorBytes); }
  friend bool operator==(const TrdGeometry&, const TrdGeometry&) = default;
};

// Geometry of a disk type byte 16h-19h; false for anything else.
bool GeometryFromTypeByte(uint8_t typeByte, TrdGeometry& out);
// Geometry for an image without a valid type byte, from its size.
TrdGeometry GeometryFromSize(uint64_t bytes);

// The medium cylinder that holds cylinder `c` of a .trd geometry on a disk:
// a 40-cylinder layout on an 80-track (96 tpi) medium sits on the even tracks.
unsigned MediumCylinderOf(const Disk& disk, const TrdGeometry& geometry, unsigned c);

// Lays a TR-DOS track (16 sectors of 256 bytes, interleave 1) into a disk.
void LayTrdTrack(Disk& disk, unsigned mediumCylinder, unsigned side, uint8_t idCylinder,
                 const uint8_t* data /* 4096 bytes or nullptr for zeros */);

class TrdImage : public DiskObserver {
 public:
  // Opens `path`. A missing or empty file gives a blank, unformatted disk
  // (formatting it creates the file); a file without any write permission
  // bit gives a write-protected disk. `error` gets a message when the file
  // exists but cannot be used (then the disk is blank and protected).
  static std::unique_ptr<TrdImage> Open(const std::string& path, std::string* error = nullptr);
  ~TrdImage() override;

  Disk& disk() { return *disk_; }
  const std::string& path() const { return path_; }
  TrdGeometry geometry() const { return geometry_; }
  bool fileExists() const { return fd_ >= 0; }
  // The last write failure, empty if none.
  const std::string& lastError() const { return lastError_; }

  // Pushes everything to the file (also done by the destructor).
  void Flush();

  // A failed host write makes the disk write-protected and reports the change as not stored.
  bool SectorWritten(const Disk& disk, unsigned cylinder, unsigned side, unsigned index) override;
  bool TrackFormatted(const Disk& disk, unsigned cylinder, unsigned side) override;

 private:
  TrdImage() = default;
  bool EnsureFile();
  bool FileCylinder(unsigned mediumCylinder, const TrdGeometry& g, unsigned& c) const;
  void WriteTrack(unsigned c, unsigned side);
  void WriteSlot(unsigned c, unsigned side, unsigned r);
  void RewriteAll();
  TrdGeometry CurrentGeometry() const;
  void CheckGeometry();
  void WriteAt(uint64_t offset, const uint8_t* bytes, size_t count);
  bool Stored();

  std::string path_;
  std::unique_ptr<Disk> disk_;
  TrdGeometry geometry_;
  int fd_ = -1;
  bool writeFailed_ = false;
  std::string lastError_;
};

}  // namespace tol::floppy
