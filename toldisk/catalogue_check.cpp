#include "toldisk/catalogue_check.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "platform/trdos/trdos_view.h"
#include "toldisk/names.h"

namespace tol::toldisk {
namespace {

namespace td = trdisk;

std::string EntryName(const td::CatalogueEntry& e, std::size_t slot) {
  td::TrName name = e.name;
  std::string shown = e.IsDeleted() ? "deleted " : "";
  if (e.IsDeleted()) name[0] = '~';
  return "entry " + std::to_string(slot) + " (" + shown + DisplayName(name, e.type) + ")";
}

std::string Place(unsigned logical) {
  return "track " + std::to_string(logical / td::kSectorsPerTrack) + " sector " + std::to_string(logical % td::kSectorsPerTrack);
}

// The entries up to the end marker (at most 128).
std::vector<td::CatalogueEntry> EntriesOf(const td::SystemImage& img) {
  const trdos::SectorsInOrder sectors(img);
  return trdos::TrdosView(sectors).Entries();
}

bool SameBytes(const td::SystemImage& img, std::size_t a, std::size_t b) {
  return std::equal(img.begin() + a * td::kEntryBytes, img.begin() + (a + 1) * td::kEntryBytes,
                    img.begin() + b * td::kEntryBytes);
}

// Entry j repeats an earlier live entry byte for byte: the same file listed twice.
std::size_t RepeatOf(const td::SystemImage& img, const std::vector<td::CatalogueEntry>& es, std::size_t j) {
  if (es[j].IsDeleted() || es[j].sectorCount == 0) return td::kCatalogueEntries;
  for (std::size_t i = 0; i < j; ++i)
    if (SameBytes(img, i, j)) return i;
  return td::kCatalogueEntries;
}

struct Expected {
  unsigned entries = 0;   // up to the end marker
  unsigned deleted = 0;
  unsigned firstFree = td::kFirstDataSector;
};

Expected FromCatalogue(const td::SystemImage& img) {
  Expected x;
  for (const td::CatalogueEntry& e : EntriesOf(img)) {
    ++x.entries;
    if (e.IsDeleted()) ++x.deleted;
    x.firstFree = std::max(x.firstFree, unsigned(e.FirstLogical()) + e.sectorCount);
  }
  return x;
}

unsigned TotalOf(const td::SystemImage& img, unsigned totalSectors) {
  if (totalSectors != 0) return totalSectors;
  return trdos::LayoutOf(std::span(img).subspan(td::kInfoOffset, td::kSectorBytes), {}).sectors();
}

}  // namespace

CheckReport CheckCatalogue(const td::SystemImage& img, unsigned totalSectors) {
  CheckReport r;
  auto problem = [&](std::string text, bool repairable) { r.problems.push_back({std::move(text), repairable}); };
  const td::DiskInfo info = td::InfoOf(img);
  if (info.trdosId != td::kTrdosId) {
    r.notTrdos = true;
    problem("the disk-information sector does not mark a TR-DOS disk (byte E7h is not 10h)", false);
    return r;
  }
  if (td::DiskTypeOfByte(info.diskType).code == 0) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "unknown disk type byte %02Xh", info.diskType);
    r.notTrdos = true;
    problem(buf, false);
    return r;
  }
  const unsigned total = TotalOf(img, totalSectors);
  const Expected x = FromCatalogue(img);
  const std::vector<td::CatalogueEntry> es = EntriesOf(img);

  unsigned previousEnd = td::kFirstDataSector;
  for (std::size_t i = 0; i < es.size(); ++i) {
    const td::CatalogueEntry& e = es[i];
    const unsigned first = e.FirstLogical();
    const unsigned end = first + e.sectorCount;
    const std::size_t repeat = RepeatOf(img, es, i);
    bool shares = false;
    // A deleted entry's sectors are free to take; only two live files may not share.
    for (std::size_t j = 0; j < i && repeat == td::kCatalogueEntries && !e.IsDeleted(); ++j) {
      if (es[j].IsDeleted()) continue;
      const unsigned f2 = es[j].FirstLogical(), e2 = f2 + es[j].sectorCount;
      if (first < e2 && f2 < end) {
        shares = true;
        problem(EntryName(e, i) + " and " + EntryName(es[j], j) + " lie over the same sectors (" +
                    std::to_string(std::max(first, f2)) + " to " + std::to_string(std::min(end, e2) - 1) + ")", false);
      }
    }
    if (repeat != td::kCatalogueEntries) {
      problem(EntryName(e, i) + " repeats entry " + std::to_string(repeat) + " byte for byte: the file is listed twice", true);
    } else if (e.firstSector >= td::kSectorsPerTrack) {
      problem(EntryName(e, i) + " starts at sector " + std::to_string(e.firstSector) + " of a track of 16", false);
    } else if (first < td::kFirstDataSector) {
      problem(EntryName(e, i) + " starts inside the system track", false);
    } else if (end > total) {
      problem(EntryName(e, i) + " runs past the end of the disk (sector " + std::to_string(end) + " of " +
                  std::to_string(total) + ")", false);
    } else if (!shares && !e.IsDeleted() && first < previousEnd) {
      problem(EntryName(e, i) + " lies before the file ahead of it in the catalogue (out of disk order)", false);
    } else if (first > previousEnd) {
      problem(EntryName(e, i) + " leaves " + std::to_string(first - previousEnd) + " sectors unused before it", false);
    }
    if (!e.IsDeleted() && e.sectorCount > 0 && end > info.FirstFreeLogical() && repeat == td::kCatalogueEntries)
      problem(EntryName(e, i) + " lies beyond the first free place (" + Place(info.FirstFreeLogical()) +
                  "): the next file put on the disk would overwrite it", false);
    previousEnd = std::max(previousEnd, end);
  }
  // Two live files of one name: TR-DOS finds only the first.
  for (std::size_t i = 0; i < es.size(); ++i)
    for (std::size_t j = i + 1; j < es.size(); ++j)
      if (!es[i].IsDeleted() && es[i].name == es[j].name && es[i].type == es[j].type && RepeatOf(img, es, j) != i) {
        problem(EntryName(es[j], j) + " has the name of entry " + std::to_string(i) +
                    ": TR-DOS finds only the first (get takes the second out as NAME~1)", false);
        break;
      }
  if (info.fileCount != x.entries)
    problem("file count says " + std::to_string(info.fileCount) + ", the catalogue holds " + std::to_string(x.entries), true);
  if (info.deletedCount != x.deleted)
    problem("deleted count says " + std::to_string(info.deletedCount) + ", the catalogue holds " + std::to_string(x.deleted), true);
  if (info.FirstFreeLogical() != x.firstFree || info.firstFreeSector >= td::kSectorsPerTrack)
    problem("first free place says track " + std::to_string(info.firstFreeTrack) + " sector " +
                std::to_string(info.firstFreeSector) + ", the catalogue ends at " + Place(x.firstFree), true);
  const unsigned freeSectors = x.firstFree <= total ? total - x.firstFree : 0;
  if (info.freeSectors != freeSectors)
    problem("free sectors says " + std::to_string(info.freeSectors) + ", the catalogue leaves " + std::to_string(freeSectors), true);
  return r;
}

unsigned RepairCatalogue(td::SystemImage& img, unsigned totalSectors) {
  unsigned changed = 0;
  const std::vector<td::CatalogueEntry> es = EntriesOf(img);
  for (std::size_t j = 0; j < es.size(); ++j)
    if (RepeatOf(img, es, j) != td::kCatalogueEntries) {
      img[j * td::kEntryBytes] = td::kDeletedMarker;
      ++changed;
    }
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
  return changed + unsigned(before.fileCount != info.fileCount) + unsigned(before.deletedCount != info.deletedCount) +
         unsigned(before.firstFreeTrack != info.firstFreeTrack || before.firstFreeSector != info.firstFreeSector) +
         unsigned(before.freeSectors != info.freeSectors);
}

}  // namespace tol::toldisk
