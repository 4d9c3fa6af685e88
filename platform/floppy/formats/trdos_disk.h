// The sectors of a TR-DOS disk on an emulated Disk: a logical sector found on
// its track by the disk's layout. The catalogue, the files and their data are
// read through them with trdos::TrdosView (platform/trdos/trdos_view.h); the
// codecs that carry files rather than tracks (SCL), the conversion's loss
// report and the formatter read disks this way.
#pragma once

#include <cstdint>
#include <span>

#include "platform/floppy/disk.h"
#include "platform/trdos/trdos_format.h"
#include "platform/trdos/trdos_view.h"

namespace tol::floppy::formats {

class DiskSectors final : public trdos::SectorSource {
 public:
  // The layout comes from the disk type byte; `geometry` when that is not valid.
  DiskSectors(const Disk& disk, trdos::Geometry geometry);

  trdos::Geometry layout() const { return layout_; }
  // A logical sector's place on the medium and the sector itself (nullptr
  // when it is missing, not 256 bytes, or cannot be read).
  const Sector* Find(unsigned logical, unsigned* cylinder = nullptr, unsigned* side = nullptr) const;

  unsigned count() const override { return layout_.sectors(); }
  std::span<const uint8_t> Bytes(unsigned logical) const override;

 private:
  const Disk& disk_;
  trdos::Geometry layout_;
};

// The layout the disk type byte on `disk` names (in the disk-information
// sector on its first track); `otherwise` when there is none.
trdos::Geometry TypeByteLayout(const Disk& disk, trdos::Geometry otherwise);

// The layout TR-DOS sees on `disk`, whose file is laid out as `geometry`: by
// the disk type byte, else the file's; at least one cylinder and one side.
trdos::Geometry TrdosLayout(const Disk& disk, trdos::Geometry geometry);

// A track as TR-DOS formats it: 16 MFM sectors of 256 bytes numbered 1-16,
// none with a deleted data mark.
bool IsTrdosTrack(const Track& track);

}  // namespace tol::floppy::formats
