#include "platform/floppy/formats/trdos_disk.h"

#include <algorithm>
#include <cstdio>

namespace tol::floppy::formats {

std::string TrdosFile::name() const {
  std::string text;
  for (const uint8_t ch : entry.name) {
    if (ch >= 0x20 && ch < 0x7F) {
      text += static_cast<char>(ch);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      text += hex;
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  const uint8_t type = entry.type;
  text += '.';
  text += type >= 0x20 && type < 0x7F ? static_cast<char>(type) : '?';
  return text;
}

TrdosView::TrdosView(const Disk& disk, trdos::Geometry geometry) : disk_(disk), layout_(geometry) {
  if (layout_.sides == 0) layout_.sides = 1;
  const int info = disk.FindSector(0, 0, trdos::kInfoSectorId);
  if (info < 0) return;
  const Sector& s = disk.track(0, 0)->sectors[static_cast<size_t>(info)];
  if (s.data.size() != trdos::kSectorBytes) return;
  const trdos::DiskType t = trdos::DiskTypeOfByte(s.data[trdos::kInfoDiskType]);
  if (t.code != 0) layout_ = t.geometry;
}

const Sector* TrdosView::Find(unsigned logical, unsigned* cylinder, unsigned* side) const {
  if (logical >= totalSectors()) return nullptr;
  const trdos::Place place = trdos::PlaceOf(logical, layout_.sides);
  const unsigned c = MediumCylinder(disk_, layout_, place.cylinder);
  const unsigned h = place.head;
  const uint8_t r = place.idSector;
  const Track* track = disk_.track(c, h);
  if (track == nullptr || !track->formatted) return nullptr;
  for (const Sector& s : track->sectors)
    if (s.id.r == r && !s.idCrcError) {
      if (s.noDataMark || s.data.size() != trdos::kSectorBytes) return nullptr;
      if (cylinder) *cylinder = c;
      if (side) *side = h;
      return &s;
    }
  return nullptr;
}

bool TrdosView::IsTrdos(std::string& why) const {
  for (unsigned l = 0; l <= trdos::kInfoSector; ++l)
    if (Find(l) == nullptr) {
      why = "not a TR-DOS disk (no readable catalogue on track 0)";
      return false;
    }
  return true;
}

bool TrdosView::Files(std::vector<TrdosFile>& files, std::string& why) const {
  files.clear();
  if (!IsTrdos(why)) return false;
  for (unsigned slot = 0; slot < trdos::kCatalogueEntries; ++slot) {
    const Sector* s = Find(slot * trdos::kEntryBytes / trdos::kSectorBytes);
    TrdosFile f;
    f.slot = slot;
    f.entry = trdos::DecodeEntry(
        std::span<const uint8_t, trdos::kEntryBytes>(s->data.data() + slot * trdos::kEntryBytes % trdos::kSectorBytes,
                                                     trdos::kEntryBytes));
    if (f.entry.IsEnd()) break;
    f.deleted = f.entry.IsDeleted();
    f.firstSector = f.entry.FirstLogical();
    f.sectors = f.entry.sectorCount;
    if (!f.deleted && (f.entry.firstSector >= trdos::kSectorsPerTrack || f.firstSector + f.sectors > totalSectors())) {
      why = "file " + f.name() + " lies outside the disk";
      return false;
    }
    files.push_back(f);
  }
  return true;
}

bool TrdosView::FileData(const TrdosFile& file, std::vector<uint8_t>& data, std::string& why) const {
  data.clear();
  data.reserve(size_t(file.sectors) * trdos::kSectorBytes);
  for (unsigned i = 0; i < file.sectors; ++i) {
    const Sector* s = Find(file.firstSector + i);
    if (s == nullptr) {
      why = "sector " + std::to_string(file.firstSector + i) + " of file " + file.name() + " cannot be read";
      return false;
    }
    data.insert(data.end(), s->data.begin(), s->data.end());
  }
  return true;
}

trdos::Geometry TrdosLayout(const Disk& disk, trdos::Geometry geometry) {
  const trdos::Geometry g = TrdosView(disk, geometry).layout();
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
