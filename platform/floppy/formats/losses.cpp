// What a disk holds that a format may not keep, counted for the codecs'
// loss reports (a conversion names them before it writes).
#include "platform/floppy/formats/codec_parts.h"
#include "platform/floppy/formats/trdos_disk.h"

namespace tol::floppy::formats {

SectorTally CountSectors(const Disk& disk, trdos::Geometry layout) {
  SectorTally n;
  std::vector<bool> inside(size_t(disk.cylinders()) * Disk::kSides, false);
  for (unsigned c = 0; c < layout.cylinders; ++c)
    for (unsigned h = 0; h < layout.sides; ++h) {
      const unsigned m = MediumCylinder(disk, layout, c);
      if (m < disk.cylinders()) inside[m * Disk::kSides + h] = true;
    }
  for (unsigned m = 0; m < disk.cylinders(); ++m)
    for (unsigned h = 0; h < Disk::kSides; ++h) {
      const Track& t = *disk.track(m, h);
      if (!t.formatted) continue;
      if (!inside[m * Disk::kSides + h]) {
        ++n.outside;
        continue;
      }
      if (!IsTrdosTrack(t)) ++n.foreignTracks;
      if (t.fm) ++n.fmTracks;
      if (t.bitsPerRevolution != kDoubleDensity5) ++n.otherDensity;
      for (const Sector& s : t.sectors) {
        n.crc += s.dataCrcError;
        n.deleted += s.deleted;
        n.badId += s.idCrcError;
        n.noData += s.noDataMark;
      }
    }
  return n;
}

void SayCount(std::vector<std::string>& out, unsigned count, const std::string& what) {
  if (count != 0) out.push_back(std::to_string(count) + " " + what);
}

std::vector<std::string> SlotLosses(const Disk& disk, trdos::Geometry layout) {
  std::vector<std::string> out;
  const SectorTally n = CountSectors(disk, layout);
  SayCount(out, n.crc, "sectors with data CRC errors (kept as good data)");
  SayCount(out, n.deleted, "sectors with deleted data marks");
  SayCount(out, n.badId + n.noData, "sectors without readable data");
  SayCount(out, n.foreignTracks, "tracks that are not TR-DOS tracks");
  SayCount(out, n.outside, "tracks outside the " + std::to_string(layout.cylinders) + "x" +
                               std::to_string(layout.sides) + " layout");
  return out;
}

}  // namespace tol::floppy::formats
