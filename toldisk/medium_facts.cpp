#include "toldisk/medium_facts.h"

#include <map>
#include <utility>

#include "platform/floppy/formats/image_format.h"
#include "platform/trdos/trdos_format.h"

namespace tol::toldisk {
namespace {

constexpr std::uint8_t kSystemSectors = 9;  // catalogue 1-8 and the disk-information sector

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
  const trdos::Geometry g{cylinders, sides};
  constexpr std::uint32_t kAll = (1u << trdos::kSectorsPerTrack) - 1;
  for (unsigned c = 0; c < cylinders; ++c)
    for (unsigned head = 0; head < sides; ++head) {
      const std::uint32_t held =
          disk.DataHeld(floppy::MediumCylinder(disk, g, c), head, trdos::kFirstSectorId, trdos::kSectorsPerTrack);
      if (held == kAll) continue;
      for (unsigned s = 0; s < trdos::kSectorsPerTrack; ++s)
        if ((held >> s & 1u) == 0 && out.count++ == 0) out.first = (c * sides + head) * trdos::kSectorsPerTrack + s;
    }
  return out;
}

}  // namespace tol::toldisk
