#include "platform/floppy/formats/trdos_disk.h"

#include <algorithm>

namespace tol::floppy::formats {

trdos::Geometry TypeByteLayout(const Disk& disk, trdos::Geometry otherwise) {
  const int info = disk.FindSector(0, 0, trdos::kInfoSectorId);
  if (info < 0) return otherwise;
  return trdos::LayoutOf(disk.track(0, 0)->sectors[static_cast<size_t>(info)].data, otherwise);
}

DiskSectors::DiskSectors(const Disk& disk, trdos::Geometry geometry)
    : disk_(disk), layout_(TypeByteLayout(disk, {geometry.cylinders, std::max(geometry.sides, 1u)})) {}

const Sector* DiskSectors::Find(unsigned logical, unsigned* cylinder, unsigned* side) const {
  if (logical >= count()) return nullptr;
  const trdos::Place place = trdos::PlaceOf(logical, layout_.sides);
  const unsigned c = MediumCylinder(disk_, layout_, place.cylinder);
  const unsigned h = place.head;
  const Track* track = disk_.track(c, h);
  if (track == nullptr || !track->formatted) return nullptr;
  for (const Sector& s : track->sectors)
    if (s.id.r == place.idSector && !s.idCrcError) {
      if (s.noDataMark || s.data.size() != trdos::kSectorBytes) return nullptr;
      if (cylinder) *cylinder = c;
      if (side) *side = h;
      return &s;
    }
  return nullptr;
}

std::span<const uint8_t> DiskSectors::Bytes(unsigned logical) const {
  const Sector* s = Find(logical);
  if (s == nullptr) return {};
  return s->data;
}

trdos::Geometry TrdosLayout(const Disk& disk, trdos::Geometry geometry) {
  const trdos::Geometry g = DiskSectors(disk, geometry).layout();
  return trdos::Geometry{std::clamp(g.cylinders, 1u, 255u), std::clamp(g.sides, 1u, 2u)};
}

bool IsTrdosTrack(const Track& t) {
  if (!t.formatted || t.fm || t.sectors.size() != trdos::kSectorsPerTrack) return false;
  uint32_t seen = 0;
  for (const Sector& s : t.sectors) {
    if (s.id.n != trdos::kSizeCode || s.id.r < trdos::kFirstSectorId || s.id.r > trdos::kSectorsPerTrack ||
        s.deleted)
      return false;
    seen |= 1u << s.id.r;
  }
  return seen == ((1u << trdos::kSectorsPerTrack) - 1) << trdos::kFirstSectorId;
}

}  // namespace tol::floppy::formats
