// TR-DOS disk layout: geometries, logical sector mapping, the catalogue
// entry and disk-information records, and their byte encodings.
// Pure code, no hardware: shared by every build of the volume module.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/floppy/trdos_format.h"

namespace tol::trdisk {

// The numbers come from the format facts shared with the image layer and
// the formatter; the names here are the library's own.
namespace trdos = floppy::trdos;

// ---- Physical format ------------------------------------------------------
inline constexpr std::size_t kSectorBytes = trdos::kSectorBytes;
inline constexpr std::uint8_t kSectorsPerTrack = trdos::kSectorsPerTrack;
inline constexpr std::uint8_t kSizeCode256 = trdos::kSizeCode;  // N of the sector IDs
inline constexpr std::size_t kTrackBytes = trdos::kTrackBytes;  // 4096

// ---- The system track (logical track 0) -----------------------------------
inline constexpr std::size_t kCatalogueEntries = trdos::kCatalogueEntries;
inline constexpr std::size_t kEntryBytes = trdos::kEntryBytes;
inline constexpr std::size_t kCatalogueBytes = trdos::kCatalogueBytes;  // 2048
inline constexpr std::uint16_t kInfoSector = trdos::kInfoSector;        // logical sector of the disk info
inline constexpr std::size_t kInfoOffset = trdos::kInfoOffset;          // 2048 in the image
inline constexpr std::size_t kSystemBlockBytes = trdos::kSystemBlockBytes;  // sectors 0..8 = 2304
inline constexpr std::uint16_t kFirstDataSector = trdos::kFirstDataSector;  // track 1 sector 0

// Offsets inside the disk-information sector.
inline constexpr std::size_t kInfoFirstFreeSector = trdos::kInfoFirstFreeSector;
inline constexpr std::size_t kInfoFirstFreeTrack = trdos::kInfoFirstFreeTrack;
inline constexpr std::size_t kInfoDiskType = trdos::kInfoDiskType;
inline constexpr std::size_t kInfoFileCount = trdos::kInfoFileCount;
inline constexpr std::size_t kInfoFreeSectors = trdos::kInfoFreeSectors;  // 16 bits
inline constexpr std::size_t kInfoTrdosId = trdos::kInfoTrdosId;
inline constexpr std::size_t kInfoReserved = trdos::kInfoReserved;        // 12 bytes kept as read
inline constexpr std::size_t kInfoDeletedCount = trdos::kInfoDeletedCount;
inline constexpr std::size_t kInfoVolName = trdos::kInfoVolName;          // 8 bytes
inline constexpr std::size_t kDiskInfoBytes = trdos::kDiskInfoBytes;      // E1h..FCh

inline constexpr std::uint8_t kTrdosId = trdos::kTrdosId;
inline constexpr std::uint8_t kDiskTypeBase = trdos::kDiskTypeBase;  // type code = byte - 15h
inline constexpr std::uint8_t kTypeByte80x2 = trdos::kTypeByte80x2;
inline constexpr std::uint8_t kTypeByte40x2 = trdos::kTypeByte40x2;
inline constexpr std::uint8_t kTypeByte80x1 = trdos::kTypeByte80x1;
inline constexpr std::uint8_t kTypeByte40x1 = trdos::kTypeByte40x1;

// First name byte markers.
inline constexpr std::uint8_t kEndMarker = trdos::kEndMarker;
inline constexpr std::uint8_t kDeletedMarker = trdos::kDeletedMarker;
inline constexpr std::uint8_t kNamePad = trdos::kNamePad;

inline constexpr std::size_t kNameBytes = trdos::kNameBytes;
inline constexpr unsigned kMaxFileSectors = 255;             // 8-bit sectorCount

using TrName = std::array<std::uint8_t, kNameBytes>;

// A name as stored: bytes up to the first NUL (at most 8), padded with spaces.
TrName PadName(std::string_view text);
TrName PadName(const TrName& raw);

// ---- Geometries ------------------------------------------------------------
struct Geometry {
  std::uint8_t code = 0;          // disk type code 1..4, 0 = none
  std::uint8_t cylinders = 0;
  std::uint8_t sides = 0;
  std::uint8_t typeByte = 0;      // 16h..19h
  std::uint16_t totalSectors = 0; // every sector of the disk, track 0 included
};

// Geometry of a disk type code; code 0 (or outside 1..4) gives all zeros.
Geometry GeometryOfCode(std::uint8_t code);
// Disk type code of a disk type byte, 0 when it is not 16h..19h.
std::uint8_t CodeOfTypeByte(std::uint8_t typeByte);

// ---- Logical sector mapping ---------------------------------------------------
struct SectorPlace {
  std::uint8_t cylinder = 0;
  std::uint8_t head = 0;
  std::uint8_t idSector = 0;      // 1..16, as in the sector's ID field
};

// sides 1 or 2. The caller keeps logical < sides * 4096 (cylinder in 8 bits).
SectorPlace MapLogical(std::uint16_t logical, std::uint8_t sides);
std::uint16_t LogicalOf(std::uint8_t track, std::uint8_t sector);  // track * 16 + sector
inline constexpr std::uint8_t TrackOf(std::uint16_t logical) { return static_cast<std::uint8_t>(logical / kSectorsPerTrack); }
inline constexpr std::uint8_t SectorOf(std::uint16_t logical) { return static_cast<std::uint8_t>(logical % kSectorsPerTrack); }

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
// Order of the sector numbers R along a formatted track.
inline constexpr std::array<std::uint8_t, kSectorsPerTrack> kInterleaveTable = trdos::kInterleave;
inline constexpr std::size_t kIdListBytes = 4 * kSectorsPerTrack;  // C, H, R, N per sector

// The ID list of one track of `cylinder` (head byte 0 on both sides).
void BuildIdList(std::uint8_t cylinder, std::span<std::uint8_t, kIdListBytes> out);
// The 4096-byte system track of an empty disk of `code`, volume name as typed
// (at most 8 characters, padded with spaces).
void BuildFreshSystemTrack(std::uint8_t code, std::string_view volName,
                           std::span<std::uint8_t, kTrackBytes> out);

}  // namespace tol::trdisk
