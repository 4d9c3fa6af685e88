#include "platform/floppy/faults.h"

namespace tol::floppy {

bool InjectSectorFault(Disk& disk, const trdos::Geometry& geometry, unsigned logicalSector, FaultKind kind) {
  if (logicalSector >= geometry.sectors()) return false;
  const trdos::Place p = trdos::PlaceOf(logicalSector, geometry.sides);
  const unsigned medium = MediumCylinder(disk, geometry, p.cylinder);
  Track* t = disk.mutableTrack(medium, p.head);
  const int index = disk.FindSector(medium, p.head, p.idSector);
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

bool InjectUnformattedTrack(Disk& disk, const trdos::Geometry& geometry, unsigned logicalTrack) {
  if (logicalTrack >= geometry.tracks()) return false;
  const unsigned medium = MediumCylinder(disk, geometry, logicalTrack / geometry.sides);
  Track* t = disk.mutableTrack(medium, logicalTrack % geometry.sides);
  if (t == nullptr) return false;
  *t = Track{};
  return true;
}

bool ApplyFaults(Disk& disk, const trdos::Geometry& geometry, const std::vector<Fault>& faults) {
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
        for (unsigned t = f.first; t <= f.last && t < geometry.tracks(); ++t)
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
