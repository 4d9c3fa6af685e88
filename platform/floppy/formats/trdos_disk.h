// A TR-DOS disk seen through its sectors: logical sectors by the disk's
// layout, the catalogue and the files' data. The codecs that carry files
// rather than tracks (SCL) and the conversion's loss report read disks this way.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/floppy/disk.h"
#include "platform/floppy/formats/image_format.h"
#include "platform/trdos/trdos_format.h"
#include "platform/trdos/trdos_records.h"

namespace tol::floppy::formats {

struct TrdosFile {
  unsigned slot = 0;
  trdos::CatalogueEntry entry;
  bool deleted = false;
  unsigned firstSector = 0;    // logical sector number
  unsigned sectors = 0;
  std::string name() const;    // the 8 name bytes and the type, for messages
};

class TrdosView {
 public:
  // The layout comes from the disk type byte; `geometry` when that is not valid.
  TrdosView(const Disk& disk, trdos::Geometry geometry);

  trdos::Geometry layout() const { return layout_; }
  unsigned totalSectors() const { return layout_.sectors(); }
  // A logical sector's place on the medium and the sector itself (nullptr
  // when it is missing, not 256 bytes, or cannot be read).
  const Sector* Find(unsigned logical, unsigned* cylinder = nullptr, unsigned* side = nullptr) const;

  // False with a reason when track 0 holds no TR-DOS catalogue.
  bool IsTrdos(std::string& why) const;
  // Every catalogue entry up to the end marker, deleted ones too.
  bool Files(std::vector<TrdosFile>& files, std::string& why) const;
  // A file's whole sectors.
  bool FileData(const TrdosFile& file, std::vector<uint8_t>& data, std::string& why) const;

 private:
  const Disk& disk_;
  trdos::Geometry layout_;
};

// The layout TR-DOS sees on `disk`, whose file is laid out as `geometry`: by
// the disk type byte, else the file's; at least one cylinder and one side.
trdos::Geometry TrdosLayout(const Disk& disk, trdos::Geometry geometry);

// A track as TR-DOS formats it: 16 MFM sectors of 256 bytes numbered 1-16,
// none with a deleted data mark.
bool IsTrdosTrack(const Track& track);


}  // namespace tol::floppy::formats
