#include "trdisk/trvol/tr_catalogue.h"

#include <algorithm>

namespace tol::trdisk {
namespace {

constexpr std::uint16_t kLastPlace = 0xFF * kSectorsPerTrack + (kSectorsPerTrack - 1);  // track 255 sector 15

std::span<std::uint8_t, kEntryBytes> EntryBytes(SystemImage& img, std::size_t i) {
  return std::span<std::uint8_t, kEntryBytes>(img.data() + i * kEntryBytes, kEntryBytes);
}

std::span<std::uint8_t, kDiskInfoBytes> InfoBytes(SystemImage& img) {
  return std::span<std::uint8_t, kDiskInfoBytes>(img.data() + kInfoOffset + kInfoFirstFreeSector,
                                                 kDiskInfoBytes);
}

bool SameFile(const SystemImage& img, std::size_t i, const TrName& name, std::uint8_t type) {
  const std::uint8_t* e = img.data() + i * kEntryBytes;
  return std::equal(name.begin(), name.end(), e) && e[kNameBytes] == type;
}

// Stores a logical sector as the first free position (track, sector).
void SetFirstFree(DiskInfo& d, std::uint16_t pos) {
  pos = std::min(pos, kLastPlace);
  d.firstFreeTrack = TrackOf(pos);
  d.firstFreeSector = SectorOf(pos);
}

}  // namespace

CatalogueEntry EntryAt(const SystemImage& img, std::size_t index) {
  return DecodeEntry(std::span<const std::uint8_t, kEntryBytes>(img.data() + index * kEntryBytes, kEntryBytes));
}

void PutEntry(SystemImage& img, std::size_t index, const CatalogueEntry& e) {
  EncodeEntry(e, EntryBytes(img, index));
}

DiskInfo InfoOf(const SystemImage& img) {
  return DecodeDiskInfo(std::span<const std::uint8_t, kDiskInfoBytes>(
      img.data() + kInfoOffset + kInfoFirstFreeSector, kDiskInfoBytes));
}

void PutInfo(SystemImage& img, const DiskInfo& d) { EncodeDiskInfo(d, InfoBytes(img)); }

bool IsTrdosImage(const SystemImage& img) {
  return img[kInfoOffset + kInfoTrdosId] == kTrdosId &&
         DiskTypeOfByte(img[kInfoOffset + kInfoDiskType]).code != 0;
}

IndexResult FindInImage(const SystemImage& img, const TrName& rawName, std::uint8_t type) {
  const TrName name = PadName(rawName);
  for (std::size_t i = 0; i < kCatalogueEntries; ++i) {
    if (img[i * kEntryBytes] == kEndMarker) break;
    if (SameFile(img, i, name, type)) return {static_cast<std::uint16_t>(i), errOk};
  }
  return {kNoIndex, errNotFound};
}

bool IsMarkerName(const TrName& name) {
  return name[0] == kEndMarker || name[0] == kDeletedMarker;
}

IndexResult CreateInImage(SystemImage& img, const TrName& rawName, std::uint8_t type,
                          std::uint16_t totalSectors) {
  const TrName name = PadName(rawName);
  if (IsMarkerName(name)) return {kNoIndex, errBadName};
  unsigned marked = 0;
  std::size_t i = 0;
  for (;; ++i) {
    if (i == kCatalogueEntries) return {kNoIndex, errCatalogueFull};
    if (img[i * kEntryBytes] == kEndMarker) break;
    if (SameFile(img, i, name, type)) {
      img[i * kEntryBytes] = kDeletedMarker;
      ++marked;
    }
  }
  DiskInfo d = InfoOf(img);
  d.deletedCount = static_cast<std::uint8_t>(d.deletedCount + marked);
  d.fileCount = static_cast<std::uint8_t>(i + 1);
  // A new file goes behind the data of the entry before it. A first free
  // position inside that data (a disk written by a faulty tool) would make
  // the new file overwrite it: move the position behind it instead.
  std::uint16_t place = d.FirstFreeLogical();
  if (i > 0) {
    const CatalogueEntry prev = EntryAt(img, i - 1);
    const unsigned prevEnd = prev.FirstLogical() + prev.sectorCount;
    if (place < prevEnd) {
      place = static_cast<std::uint16_t>(std::min<unsigned>(prevEnd, kLastPlace));
      const unsigned left = totalSectors > place ? totalSectors - place : 0;
      d.freeSectors = static_cast<std::uint16_t>(std::min<unsigned>(d.freeSectors, left));
      SetFirstFree(d, place);
    }
  }
  CatalogueEntry e;
  e.name = name;
  e.type = type;
  e.firstSector = d.firstFreeSector;
  e.firstTrack = d.firstFreeTrack;
  PutEntry(img, i, e);
  PutInfo(img, d);
  return {static_cast<std::uint16_t>(i), errOk};
}

VolErrorCode DeleteInImage(SystemImage& img, const TrName& name, std::uint8_t type) {
  const IndexResult r = FindInImage(img, name, type);
  if (r.error != errOk) return r.error;
  img[r.index * kEntryBytes] = kDeletedMarker;
  DiskInfo d = InfoOf(img);
  d.deletedCount = static_cast<std::uint8_t>(d.deletedCount + 1);
  PutInfo(img, d);
  return errOk;
}

VolErrorCode RenameInImage(SystemImage& img, const TrName& oldName, const TrName& newName,
                       std::uint8_t type) {
  const TrName padded = PadName(newName);
  if (IsMarkerName(padded)) return errBadName;
  const IndexResult r = FindInImage(img, oldName, type);
  if (r.error != errOk) return r.error;
  std::copy(padded.begin(), padded.end(), img.begin() + r.index * kEntryBytes);
  return errOk;
}

namespace {

bool LiveIndex(const SystemImage& img, std::uint16_t index) {
  return index < std::min<std::size_t>(InfoOf(img).fileCount, kCatalogueEntries) &&
         img[index * kEntryBytes] != kEndMarker;
}

}  // namespace

VolErrorCode DeleteEntryInImage(SystemImage& img, std::uint16_t index) {
  if (!LiveIndex(img, index)) return errBadIndex;
  if (img[index * kEntryBytes] == kDeletedMarker) return errNotFound;
  img[index * kEntryBytes] = kDeletedMarker;
  DiskInfo d = InfoOf(img);
  d.deletedCount = static_cast<std::uint8_t>(d.deletedCount + 1);
  PutInfo(img, d);
  return errOk;
}

VolErrorCode RenameEntryInImage(SystemImage& img, std::uint16_t index, const TrName& name, std::uint8_t type) {
  if (IsMarkerName(name)) return errBadName;
  if (!LiveIndex(img, index)) return errBadIndex;
  if (img[index * kEntryBytes] == kDeletedMarker) return errNotFound;
  std::copy(name.begin(), name.end(), img.begin() + index * kEntryBytes);
  img[index * kEntryBytes + kNameBytes] = type;
  return errOk;
}

VolErrorCode UndeleteEntryInImage(SystemImage& img, std::uint16_t index, std::uint8_t firstByte) {
  if (firstByte == kEndMarker || firstByte == kDeletedMarker) return errBadName;
  if (!LiveIndex(img, index)) return errBadIndex;
  if (img[index * kEntryBytes] != kDeletedMarker) return errNotFound;
  img[index * kEntryBytes] = firstByte;
  DiskInfo d = InfoOf(img);
  if (d.deletedCount > 0) d.deletedCount = static_cast<std::uint8_t>(d.deletedCount - 1);
  PutInfo(img, d);
  return errOk;
}

void SetLabelInImage(SystemImage& img, const TrName& label) {
  DiskInfo d = InfoOf(img);
  d.volName = label;
  PutInfo(img, d);
}

GrowPlan PlanGrow(const SystemImage& img, std::uint16_t index, std::uint16_t first,
                  std::uint16_t count, std::uint16_t totalSectors) {
  GrowPlan p;
  const DiskInfo d = InfoOf(img);
  if (index >= std::min<std::size_t>(d.fileCount, kCatalogueEntries)) {
    p.error = errBadIndex;
    return p;
  }
  const CatalogueEntry e = EntryAt(img, index);
  p.base = e.FirstLogical();
  const unsigned end = first + (count - 1u) / kSectorBytes + 1;  // sector after the last one written
  const unsigned grow = end > e.sectorCount ? end - e.sectorCount : 0;
  if (d.freeSectors < grow) {
    p.error = errDiskFull;
  } else if (end > kMaxFileSectors) {
    p.error = errFileTooLarge;  // the 8-bit sector count could not describe the file
  } else if (p.base + end > totalSectors) {
    p.error = errDiskFull;      // the write would reach past the disk's last sector
  }
  p.grow = static_cast<std::uint16_t>(grow);
  return p;
}

void ApplyGrow(SystemImage& img, std::uint16_t index, std::uint16_t grow) {
  CatalogueEntry e = EntryAt(img, index);
  e.sectorCount = static_cast<std::uint8_t>(e.sectorCount + grow);
  PutEntry(img, index, e);
  DiskInfo d = InfoOf(img);
  d.freeSectors = static_cast<std::uint16_t>(d.freeSectors - grow);
  SetFirstFree(d, static_cast<std::uint16_t>(d.FirstFreeLogical() + grow));
  PutInfo(img, d);
}

namespace {

// The moves a squeeze makes, without making them: false when one of them
// would carry a file up the disk (entries out of disk order or overlapping,
// where copying would overwrite data not yet moved), read past the disk, or
// when the live files together would not fit on the disk.
bool MovesAreSound(const SystemImage& img, std::uint16_t totalSectors) {
  std::size_t i = 0;
  std::size_t slot = 0;  // where the next live entry goes
  unsigned pos = kFirstDataSector;
  for (; i < kCatalogueEntries && img[i * kEntryBytes] != kEndMarker; ++i) {
    if (img[i * kEntryBytes] == kDeletedMarker) continue;
    const CatalogueEntry e = EntryAt(img, i);
    if (slot != i) {  // this one moves
      const unsigned src = e.FirstLogical();
      if (src < pos || src + e.sectorCount > totalSectors) return false;
    }
    pos += e.sectorCount;
    ++slot;
  }
  return pos <= totalSectors;
}

// The first sector behind every live file's data and the first free position.
unsigned EndOfData(const SystemImage& img) {
  unsigned end = InfoOf(img).FirstFreeLogical();
  for (std::size_t i = 0; i < kCatalogueEntries && img[i * kEntryBytes] != kEndMarker; ++i) {
    if (img[i * kEntryBytes] == kDeletedMarker) continue;
    const CatalogueEntry e = EntryAt(img, i);
    end = std::max<unsigned>(end, e.FirstLogical() + e.sectorCount);
  }
  return end;
}

// Carries the file of entry j through the free space behind all data: a move
// down by less than the file's length overwrites the start of its old place
// while it copies, so the disk's catalogue would name damaged data. Here the
// catalogue names the copy behind the data before the old place is touched.
// Returns errOk with `done` false when there is no room for the copy.
VolErrorCode MoveThroughFreeSpace(SystemImage& img, std::size_t j, unsigned pos,
                                  std::uint16_t totalSectors, const MoveFn& move,
                                  const CommitFn& commit, bool& moved, bool& done) {
  done = false;
  CatalogueEntry e = EntryAt(img, j);
  const unsigned aside = EndOfData(img);
  if (aside + e.sectorCount > totalSectors) return errOk;
  if (VolErrorCode err = move(e.sectorCount, static_cast<std::uint16_t>(aside), e.FirstLogical()))
    return err;
  moved = true;
  const DiskInfo before = InfoOf(img);
  e.firstTrack = TrackOf(static_cast<std::uint16_t>(aside));
  e.firstSector = SectorOf(static_cast<std::uint16_t>(aside));
  PutEntry(img, j, e);
  DiskInfo d = before;  // nothing may be created over the copy
  const unsigned end = aside + e.sectorCount;
  SetFirstFree(d, static_cast<std::uint16_t>(end));
  d.freeSectors = static_cast<std::uint16_t>(std::min<unsigned>(d.freeSectors, totalSectors - end));
  PutInfo(img, d);
  if (commit)
    if (VolErrorCode err = commit()) return err;
  if (VolErrorCode err = move(e.sectorCount, static_cast<std::uint16_t>(pos), static_cast<std::uint16_t>(aside)))
    return err;
  PutInfo(img, before);
  done = true;
  return errOk;
}

}  // namespace

VolErrorCode SqueezeImage(SystemImage& img, std::uint16_t totalSectors, const MoveFn& move,
                          const CommitFn& commit, bool& moved) {
  moved = false;
  if (!MovesAreSound(img, totalSectors)) return errBadLayout;
  std::size_t oldEnd = 0;
  while (oldEnd < kCatalogueEntries && img[oldEnd * kEntryBytes] != kEndMarker) ++oldEnd;

  std::size_t i = 0;
  unsigned pos = kFirstDataSector;
  while (i < kCatalogueEntries && img[i * kEntryBytes] != kEndMarker) {
    if (img[i * kEntryBytes] != kDeletedMarker) {
      pos += EntryAt(img, i).sectorCount;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < kCatalogueEntries && img[j * kEntryBytes] == kDeletedMarker) ++j;
    if (j == kCatalogueEntries || img[j * kEntryBytes] == kEndMarker) break;
    CatalogueEntry e = EntryAt(img, j);
    bool done = false;
    if (e.FirstLogical() - pos < e.sectorCount) {
      if (VolErrorCode err = MoveThroughFreeSpace(img, j, pos, totalSectors, move, commit, moved, done))
        return err;
    }
    // Without room behind the data an overlapping move is made in place:
    // only this file is at risk while it moves.
    if (!done) {
      if (VolErrorCode err = move(e.sectorCount, static_cast<std::uint16_t>(pos), e.FirstLogical()))
        return err;
      moved = true;
    }
    e.firstTrack = TrackOf(static_cast<std::uint16_t>(pos));
    e.firstSector = SectorOf(static_cast<std::uint16_t>(pos));
    PutEntry(img, i, e);
    img[j * kEntryBytes] = kDeletedMarker;
    // The disk's catalogue follows each move at once: whenever the program
    // stops, every live entry on the disk names its own data.
    if (commit)
      if (VolErrorCode err = commit()) return err;
    pos += e.sectorCount;
    ++i;
  }
  if (i < kCatalogueEntries) {
    std::fill_n(img.begin() + i * kEntryBytes, kEntryBytes, std::uint8_t{0});
    // The slots up to the old end are left-over deleted entries: mark them as
    // ends too, so that a later CreateFile never brings one back to life.
    for (std::size_t k = i + 1; k < oldEnd; ++k) img[k * kEntryBytes] = kEndMarker;
  }
  DiskInfo d = InfoOf(img);
  SetFirstFree(d, static_cast<std::uint16_t>(std::min<unsigned>(pos, kLastPlace)));
  d.fileCount = static_cast<std::uint8_t>(i);
  d.deletedCount = 0;
  d.freeSectors = static_cast<std::uint16_t>(totalSectors > pos ? totalSectors - pos : 0);
  PutInfo(img, d);
  return errOk;
}

}  // namespace tol::trdisk
