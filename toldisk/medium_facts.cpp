#include "toldisk/medium_facts.h"

#include <map>
#include <utility>

#include "platform/floppy/formats/image_format.h"
#include "platform/trdos/trdos_format.h"

namespace tol::toldisk {
namespace {

constexpr std::uint8_t kSystemSectors = 9;  // catalogue 1-8 and the disk-information sector

bool Missing(const floppy::Disk& disk, unsigned cylinders, unsigned sides, unsigned logical) {
  const trdos::Place p = trdos::PlaceOf(logical, sides);
  const unsigned m = floppy::MediumCylinder(disk, trdos::Geometry{cylinders, sides}, p.cylinder);
  return disk.DataMissing(m, p.head, p.idSector);
}

}  // namespace

MediumFacts DescribeMedium(const floppy::Disk& disk) {
  MediumFacts f;
  std::map<std::pair<std::size_t, unsigned>, unsigned> layouts;  // (sectors, bytes) -> tracks
  for (unsigned m = 0; m < disk.cylinders(); ++m)
    for (unsigned side = 0; side < floppy::Disk::kSides; ++side) {
      const floppy::Track* t = disk.track(m, side);
      if (t == nullptr || !t->formatted) continue;
      f.cylinders = m + 1;
      f.sides = std::max(f.sides, side + 1);
      const unsigned bytes = t->sectors.empty() ? 0 : floppy::SectorBytes(t->sectors.front().id.n);
      ++layouts[{t->sectors.size(), bytes}];
    }
  unsigned best = 0, all = 0;
  for (const auto& [k, tracks] : layouts) all += tracks;
  for (const auto& [k, tracks] : layouts)
    if (tracks > best) {
      best = tracks;
      f.layout = std::to_string(k.first) + " sectors of " + std::to_string(k.second) + " bytes on " +
                 (tracks == all ? "every track" : tracks * 2 > all ? "most tracks"
                                                 : std::to_string(tracks) + " of " + std::to_string(all) + " tracks");
    }
  f.systemTrack = true;
  for (std::uint8_t r = trdos::kFirstSectorId; r < trdos::kFirstSectorId + kSystemSectors; ++r) {
    const int at = disk.FindSector(0, 0, r);
    if (at < 0 || disk.track(0, 0)->sectors[static_cast<std::size_t>(at)].id.n != trdos::kSizeCode)
      f.systemTrack = false;
  }
  return f;
}

std::string MediumWords(const MediumFacts& m) {
  if (m.cylinders == 0) return "no formatted track";
  return std::to_string(m.cylinders) + (m.cylinders == 1 ? " cylinder, " : " cylinders, ") + std::to_string(m.sides) +
         (m.sides == 1 ? " side, " : " sides, ") + m.layout;
}

MissingSectors FindMissing(const floppy::Disk& disk, unsigned cylinders, unsigned sides) {
  MissingSectors out;
  if (sides == 0) return out;
  const unsigned total = trdos::Geometry{cylinders, sides}.sectors();
  for (unsigned l = 0; l < total; ++l)
    if (Missing(disk, cylinders, sides, l)) {
      if (out.count++ == 0) out.first = l;
    }
  return out;
}

}  // namespace tol::toldisk
