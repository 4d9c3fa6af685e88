#include "platform/trdos/trdos_records.h"

#include <algorithm>

namespace tol::trdos {
namespace {

constexpr std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr void PutLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Offsets inside one catalogue entry.
constexpr std::size_t kEntType = kEntryType;
constexpr std::size_t kEntStart = kEntryStart;
constexpr std::size_t kEntLength = kEntryLength;
constexpr std::size_t kEntSectorCount = kEntrySectorCount;
constexpr std::size_t kEntFirstSector = kEntryFirstSector;
constexpr std::size_t kEntFirstTrack = kEntryFirstTrack;

}  // namespace

TrName PadName(std::string_view text) {
  TrName n;
  n.fill(kNamePad);
  for (std::size_t i = 0; i < kNameBytes && i < text.size(); ++i) {
    if (text[i] == '\0') break;
    n[i] = static_cast<std::uint8_t>(text[i]);
  }
  return n;
}

TrName PadName(const TrName& raw) {
  TrName n = raw;
  auto nul = std::find(n.begin(), n.end(), std::uint8_t{0});
  std::fill(nul, n.end(), kNamePad);
  return n;
}

CatalogueEntry DecodeEntry(std::span<const std::uint8_t, kEntryBytes> b) {
  CatalogueEntry e;
  std::copy_n(b.begin(), kNameBytes, e.name.begin());
  e.type = b[kEntType];
  e.start = Le16(&b[kEntStart]);
  e.length = Le16(&b[kEntLength]);
  e.sectorCount = b[kEntSectorCount];
  e.firstSector = b[kEntFirstSector];
  e.firstTrack = b[kEntFirstTrack];
  return e;
}

void EncodeEntry(const CatalogueEntry& e, std::span<std::uint8_t, kEntryBytes> b) {
  std::copy(e.name.begin(), e.name.end(), b.begin());
  b[kEntType] = e.type;
  PutLe16(&b[kEntStart], e.start);
  PutLe16(&b[kEntLength], e.length);
  b[kEntSectorCount] = e.sectorCount;
  b[kEntFirstSector] = e.firstSector;
  b[kEntFirstTrack] = e.firstTrack;
}

// DiskInfo offsets are relative to E1h.
DiskInfo DecodeDiskInfo(std::span<const std::uint8_t, kDiskInfoBytes> b) {
  auto at = [&](std::size_t off) { return b[off - kInfoFirstFreeSector]; };
  DiskInfo d;
  d.firstFreeSector = at(kInfoFirstFreeSector);
  d.firstFreeTrack = at(kInfoFirstFreeTrack);
  d.diskType = at(kInfoDiskType);
  d.fileCount = at(kInfoFileCount);
  d.freeSectors = Le16(&b[kInfoFreeSectors - kInfoFirstFreeSector]);
  d.trdosId = at(kInfoTrdosId);
  std::copy_n(&b[kInfoReserved - kInfoFirstFreeSector], d.reserved.size(), d.reserved.begin());
  d.deletedCount = at(kInfoDeletedCount);
  std::copy_n(&b[kInfoVolName - kInfoFirstFreeSector], kNameBytes, d.volName.begin());
  return d;
}

void EncodeDiskInfo(const DiskInfo& d, std::span<std::uint8_t, kDiskInfoBytes> b) {
  auto at = [&](std::size_t off) -> std::uint8_t& { return b[off - kInfoFirstFreeSector]; };
  at(kInfoFirstFreeSector) = d.firstFreeSector;
  at(kInfoFirstFreeTrack) = d.firstFreeTrack;
  at(kInfoDiskType) = d.diskType;
  at(kInfoFileCount) = d.fileCount;
  PutLe16(&b[kInfoFreeSectors - kInfoFirstFreeSector], d.freeSectors);
  at(kInfoTrdosId) = d.trdosId;
  std::copy(d.reserved.begin(), d.reserved.end(), &b[kInfoReserved - kInfoFirstFreeSector]);
  at(kInfoDeletedCount) = d.deletedCount;
  std::copy(d.volName.begin(), d.volName.end(), &b[kInfoVolName - kInfoFirstFreeSector]);
}

void BuildIdList(std::uint8_t cylinder, std::span<std::uint8_t, kIdListBytes> out) {
  for (std::size_t k = 0; k < kSectorsPerTrack; ++k) {
    out[4 * k + 0] = cylinder;
    out[4 * k + 1] = kIdHead;  // head byte 0 on both sides
    out[4 * k + 2] = kInterleave[k];
    out[4 * k + 3] = kSizeCode;
  }
}

DiskInfo FreshDiskInfo(const DiskType& type, std::string_view volName, unsigned nextFree, unsigned files,
                       unsigned deleted) {
  DiskInfo d;
  d.firstFreeSector = SectorOf(nextFree);
  d.firstFreeTrack = TrackOf(nextFree);
  d.diskType = type.typeByte;
  d.fileCount = static_cast<std::uint8_t>(files);
  d.freeSectors = static_cast<std::uint16_t>(type.totalSectors() - nextFree);
  d.trdosId = kTrdosId;
  // E8h, E9h stay 0; EAh..F2h nine spaces (no password); F3h 0.
  for (std::size_t i = 2; i < 11; ++i) d.reserved[i] = kNamePad;
  d.deletedCount = static_cast<std::uint8_t>(deleted);
  d.volName = PadName(volName.substr(0, std::min(volName.size(), kNameBytes)));
  return d;
}

void BuildFreshSystemTrack(std::uint8_t code, std::string_view volName,
                           std::span<std::uint8_t, kTrackBytes> out) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  EncodeDiskInfo(FreshDiskInfo(DiskTypeOfCode(code), volName),
                 out.subspan<kInfoOffset + kInfoFirstFreeSector, kDiskInfoBytes>());
}

}  // namespace tol::trdos
