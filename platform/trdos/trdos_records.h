// The records of the TR-DOS system track: the catalogue entry, its first 13
// bytes (what a file carries into an archive), the disk-information bytes,
// their encodings, and a fresh system track. Plain data and pure functions,
// shared by the image formats, the volume module and the programs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/trdos/trdos_format.h"

namespace tol::trdos {

inline constexpr unsigned kMaxFileSectors = 255;  // 8-bit sectorCount

using TrName = std::array<std::uint8_t, kNameBytes>;

// A name as stored: bytes up to the first NUL (at most 8), padded with spaces.
TrName PadName(std::string_view text);
TrName PadName(const TrName& raw);

// ---- Records -----------------------------------------------------------------
// First 13 bytes of a catalogue entry.
struct EntryHead {
  TrName name{};
  std::uint8_t type = 0;
  std::uint16_t start = 0;
  std::uint16_t length = 0;

  bool IsEnd() const { return name[0] == kEndMarker; }        // this and every later slot are free
  bool IsDeleted() const { return name[0] == kDeletedMarker; }
};

// One 16-byte catalogue entry.
struct CatalogueEntry {
  TrName name{};
  std::uint8_t type = 0;
  std::uint16_t start = 0;
  std::uint16_t length = 0;
  std::uint8_t sectorCount = 0;
  std::uint8_t firstSector = 0;
  std::uint8_t firstTrack = 0;

  EntryHead Head() const { return {name, type, start, length}; }
  std::uint16_t FirstLogical() const { return LogicalOf(firstTrack, firstSector); }
  bool IsEnd() const { return Head().IsEnd(); }
  bool IsDeleted() const { return Head().IsDeleted(); }
};

// Bytes E1h..FCh of the disk-information sector.
struct DiskInfo {
  std::uint8_t firstFreeSector = 0;
  std::uint8_t firstFreeTrack = 0;
  std::uint8_t diskType = 0;
  std::uint8_t fileCount = 0;
  std::uint16_t freeSectors = 0;
  std::uint8_t trdosId = 0;
  std::array<std::uint8_t, 12> reserved{};
  std::uint8_t deletedCount = 0;
  TrName volName{};

  std::uint16_t FirstFreeLogical() const { return LogicalOf(firstFreeTrack, firstFreeSector); }
};

// Encodings (little-endian, disk order). Spans must hold 16 or 28 bytes.
CatalogueEntry DecodeEntry(std::span<const std::uint8_t, kEntryBytes> bytes);
void EncodeEntry(const CatalogueEntry& e, std::span<std::uint8_t, kEntryBytes> bytes);
DiskInfo DecodeDiskInfo(std::span<const std::uint8_t, kDiskInfoBytes> bytes);
void EncodeDiskInfo(const DiskInfo& d, std::span<std::uint8_t, kDiskInfoBytes> bytes);

// ---- Fresh disks ----------------------------------------------------------------
inline constexpr std::size_t kIdListBytes = 4 * kSectorsPerTrack;  // C, H, R, N per sector

// The ID list of one track of `cylinder` (head byte 0 on both sides).
void BuildIdList(std::uint8_t cylinder, std::span<std::uint8_t, kIdListBytes> out);
// The disk information TR-DOS leaves on a disk of `type` whose files end
// just before logical sector `nextFree`: no password, the label as typed (at
// most 8 characters, padded with spaces).
DiskInfo FreshDiskInfo(const DiskType& type, std::string_view volName = {}, unsigned nextFree = kFirstDataSector,
                       unsigned files = 0, unsigned deleted = 0);
// The 4096-byte system track of an empty disk of `code`, volume name as typed
// (at most 8 characters, padded with spaces).
void BuildFreshSystemTrack(std::uint8_t code, std::string_view volName,
                           std::span<std::uint8_t, kTrackBytes> out);

}  // namespace tol::trdos
