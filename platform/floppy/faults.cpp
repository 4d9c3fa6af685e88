#include "platform/floppy/faults.h"

namespace tol::floppy {

namespace {

// Physical place of a logical sector.
struct Place {
  unsigned medium, side;
  uint8_t r;
};
bool PlaceOf(const Disk& disk, const TrdGeometry& g, unsigned logical, Place& p) {
  if (logical >= g.sectors()) return false;
  const unsigned perCylinder = g.sides * trdos::kSectorsPerTrack;
  p.medium = MediumCylinderOf(disk, g, logical / perCylinder);
  p.side = (logical % perCylinder) / trdos::kSectorsPerTrack;
  p.r = static_cast<uint8_t>(logical % trdos::kSectorsPerTrack + 1);
  return true;
}

}  // namespace

bool InjectSectorFault(Disk& disk, const TrdGeometry& geometry, unsigned logicalSector, FaultKind kind) {
  Place p;
  if (!PlaceOf(disk, geometry, logicalSector, p)) return false;
  Track* t = disk.mutableTrack(p.medium, p.side);
  const int index = disk.FindSector(p.medium, p.side, p.r);
  if (t == nullptr || index < 0) return false;
  Sector& s = t->sectors[static_cast<size_t>(index)];
  switch (kind) {
    case FaultKind::Crc: s.dataCrcError = true; break;
    case FaultKind::IdCrc: s.idCrcError = true; break;
    case FaultKind::NoData: s.noDataMark = true; break;
    case FaultKind::Deleted: s.deleted = true; break;
    case FaultKind::Missing: t->sectors.erase(t->sectors.begin() + index); break;
    default: return false;
  }
  return true;
}

bool InjectUnformattedTrack(Disk& disk, const TrdGeometry& geometry, unsigned logicalTrack) {
  if (logicalTrack >= unsigned(geometry.cylinders) * geometry.sides) return false;
  const unsigned medium = MediumCylinderOf(disk, geometry, logicalTrack / geometry.sides);
  Track* t = disk.mutableTrack(medium, logicalTrack % geometry.sides);
  if (t == nullptr) return false;
  *t = Track{};
  return true;
}

bool ApplyFaults(Disk& disk, const TrdGeometry& geometry, const std::vector<Fault>& faults) {
  bool present = true;
  for (const Fault& f : faults) {
    switch (f.kind) {
      case FaultKind::Protect: disk.SetWriteProtected(true); break;
      case FaultKind::NoDisk: present = false; break;
      case FaultKind::Damaged:
      case FaultKind::Unwritable:
        for (unsigned p = f.first; p <= f.last && p < disk.cylinders() * Disk::kSides; ++p)
          disk.SetDamage(p / Disk::kSides, p % Disk::kSides,
                         f.kind == FaultKind::Damaged ? TrackDamage::Weak : TrackDamage::Unwritable);
        break;
      case FaultKind::Unformatted:
        for (unsigned t = f.first; t <= f.last && t < unsigned(geometry.cylinders) * geometry.sides; ++t)
          InjectUnformattedTrack(disk, geometry, t);
        break;
      default:
        for (unsigned l = f.first; l <= f.last && l < geometry.sectors(); ++l) InjectSectorFault(disk, geometry, l, f.kind);
        break;
    }
  }
  return present;
}

}  // namespace tol::floppy
