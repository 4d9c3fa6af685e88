#include "toldisk/catalogue_check.h"

#include <cstdio>

namespace tol::toldisk {
namespace {

namespace td = trdisk;

std::string EntryName(const td::CatalogueEntry& e, std::size_t slot) {
  std::string name;
  for (auto c : e.name) name += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return "entry " + std::to_string(slot) + " (" + name + "." + (e.type >= 0x20 && e.type < 0x7F ? std::string(1, char(e.type)) : "?") + ")";
}

struct Expected {
  unsigned entries = 0;   // up to the end marker
  unsigned deleted = 0;
  unsigned firstFree = td::kFirstDataSector;
};

Expected FromCatalogue(const td::SystemImage& img) {
  Expected x;
  for (std::size_t i = 0; i < td::kCatalogueEntries; ++i) {
    const td::CatalogueEntry e = td::EntryAt(img, i);
    if (e.name[0] == td::kEndMarker) break;
    ++x.entries;
    if (e.name[0] == td::kDeletedMarker) ++x.deleted;
    x.firstFree = unsigned(e.FirstLogical()) + e.sectorCount;
  }
  return x;
}

unsigned TotalOf(const td::SystemImage& img, unsigned totalSectors) {
  if (totalSectors != 0) return totalSectors;
  const td::Geometry g = td::GeometryOfCode(td::CodeOfTypeByte(img[td::kInfoOffset + td::kInfoDiskType]));
  return unsigned(g.cylinders) * g.sides * td::kSectorsPerTrack;
}

}  // namespace

CheckReport CheckCatalogue(const td::SystemImage& img, unsigned totalSectors) {
  CheckReport r;
  auto problem = [&](std::string text, bool repairable) { r.problems.push_back({std::move(text), repairable}); };
  if (img[td::kInfoOffset + td::kInfoTrdosId] != td::kTrdosId) {
    r.notTrdos = true;
    problem("the disk-information sector does not mark a TR-DOS disk (byte E7h is not 10h)", false);
    return r;
  }
  const std::uint8_t typeByte = img[td::kInfoOffset + td::kInfoDiskType];
  if (typeByte < td::kTypeByte80x2 || typeByte > td::kTypeByte40x1) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "unknown disk type byte %02Xh", typeByte);
    r.notTrdos = true;
    problem(buf, false);
    return r;
  }
  const unsigned total = TotalOf(img, totalSectors);
  const td::DiskInfo info = td::InfoOf(img);
  const Expected x = FromCatalogue(img);

  unsigned previousEnd = td::kFirstDataSector;
  for (std::size_t i = 0; i < x.entries; ++i) {
    const td::CatalogueEntry e = td::EntryAt(img, i);
    const unsigned first = e.FirstLogical();
    const unsigned end = first + e.sectorCount;
    if (e.firstSector >= td::kSectorsPerTrack) {
      problem(EntryName(e, i) + " starts at sector " + std::to_string(e.firstSector) + " of a track of 16", false);
    } else if (first < td::kFirstDataSector) {
      problem(EntryName(e, i) + " starts inside the system track", false);
    } else if (end > total) {
      problem(EntryName(e, i) + " runs past the end of the disk (sector " + std::to_string(end) + " of " +
                  std::to_string(total) + ")", false);
    } else if (first < previousEnd) {
      problem(EntryName(e, i) + " overlaps the file before it", false);
    } else if (first > previousEnd) {
      problem(EntryName(e, i) + " leaves " + std::to_string(first - previousEnd) + " sectors unused before it", false);
    }
    previousEnd = std::max(previousEnd, end);
  }
  if (info.fileCount != x.entries)
    problem("file count says " + std::to_string(info.fileCount) + ", the catalogue holds " + std::to_string(x.entries), true);
  if (info.deletedCount != x.deleted)
    problem("deleted count says " + std::to_string(info.deletedCount) + ", the catalogue holds " + std::to_string(x.deleted), true);
  if (info.FirstFreeLogical() != x.firstFree || info.firstFreeSector >= td::kSectorsPerTrack)
    problem("first free place says track " + std::to_string(info.firstFreeTrack) + " sector " +
                std::to_string(info.firstFreeSector) + ", the catalogue ends at track " +
                std::to_string(x.firstFree / td::kSectorsPerTrack) + " sector " +
                std::to_string(x.firstFree % td::kSectorsPerTrack), true);
  const unsigned freeSectors = x.firstFree <= total ? total - x.firstFree : 0;
  if (info.freeSectors != freeSectors)
    problem("free sectors says " + std::to_string(info.freeSectors) + ", the catalogue leaves " + std::to_string(freeSectors), true);
  return r;
}

unsigned RepairCatalogue(td::SystemImage& img, unsigned totalSectors) {
  const unsigned total = TotalOf(img, totalSectors);
  const Expected x = FromCatalogue(img);
  td::DiskInfo info = td::InfoOf(img);
  const td::DiskInfo before = info;
  info.fileCount = static_cast<std::uint8_t>(x.entries);
  info.deletedCount = static_cast<std::uint8_t>(x.deleted);
  info.firstFreeTrack = static_cast<std::uint8_t>(x.firstFree / td::kSectorsPerTrack);
  info.firstFreeSector = static_cast<std::uint8_t>(x.firstFree % td::kSectorsPerTrack);
  info.freeSectors = static_cast<std::uint16_t>(x.firstFree <= total ? total - x.firstFree : 0);
  td::PutInfo(img, info);
  return unsigned(before.fileCount != info.fileCount) + unsigned(before.deletedCount != info.deletedCount) +
         unsigned(before.firstFreeTrack != info.firstFreeTrack || before.firstFreeSector != info.firstFreeSector) +
         unsigned(before.freeSectors != info.freeSectors);
}

}  // namespace tol::toldisk
