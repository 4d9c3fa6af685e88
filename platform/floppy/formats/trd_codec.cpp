// .trd: 256-byte sectors in logical order, geometry by the disk type byte,
// else by the file's size. The live file object writes sectors in place; this
// is the whole-file form used for conversion.
#include <algorithm>

#include "platform/floppy/formats/codec_parts.h"
#include "platform/floppy/trd_codec.h"

namespace tol::floppy::formats {

bool DecodeTrd(std::span<const uint8_t> bytes, DiskImage& out, std::string& why) {
  (void)why;
  if (bytes.empty()) {
    // A new, empty file: a blank disk that formatting fills.
    out.disk = std::make_unique<Disk>(TrackPitch::Tpi96);
    out.geometry = {40, 1};
    return true;
  }
  out.disk = DecodeTrdFile(bytes, out.geometry);
  return true;
}

trdos::Geometry TrdLayout(const Disk& disk, trdos::Geometry geometry) {
  // The disk type byte decides, as it does when the file is read.
  const int info = disk.FindSector(0, 0, trdos::kInfoSectorId);
  trdos::Geometry g;
  if (info >= 0) {
    const Sector& s = disk.track(0, 0)->sectors[static_cast<size_t>(info)];
    if (s.data.size() == trdos::kSectorBytes && GeometryFromTypeByte(s.data[trdos::kInfoDiskType], g))
      return g;
  }
  // Without a type byte a reader goes by the size: 40x1, 40x2 or 80x2.
  const trdos::Geometry w = WrittenGeometry(disk, geometry);
  if (w.cylinders == 0) return {};
  return GeometryFromSize(trdos::Geometry{std::min(w.cylinders, 80u), w.sides}.bytes());
}

bool EncodeTrd(const Disk& disk, trdos::Geometry geometry, std::vector<uint8_t>& out, std::string& why) {
  const trdos::Geometry layout = TrdLayout(disk, geometry);
  if (layout.cylinders == 0) {
    why = "the disk is not formatted";
    return false;
  }
  const trdos::Geometry g = layout;
  out.assign(g.bytes(), 0);
  for (unsigned c = 0; c < g.cylinders; ++c)
    for (unsigned side = 0; side < g.sides; ++side) {
      const Track* t = disk.track(MediumCylinder(disk, layout, c), side);
      if (t == nullptr || !t->formatted) continue;
      uint8_t* base = out.data() + (size_t(c) * g.sides + side) * trdos::kSectorsPerTrack * trdos::kSectorBytes;
      for (unsigned r = 1; r <= trdos::kSectorsPerTrack; ++r)
        for (const Sector& s : t->sectors)
          if (s.id.r == r && s.data.size() == trdos::kSectorBytes && !s.idCrcError && !s.noDataMark) {
            std::copy(s.data.begin(), s.data.end(), base + (r - 1) * trdos::kSectorBytes);
            break;
          }
    }
  return true;
}

}  // namespace tol::floppy::formats
