// The TR-DOS disk format: physical layout, the system track (catalogue and
// disk-information sector), the geometries named by the disk type byte and
// where a logical sector lies. Depends on nothing: the floppy layer, the
// image formats, the volume module and the programs all take it from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tol::trdos {

// ---- Physical format ---------------------------------------------------------
inline constexpr std::size_t kSectorBytes = 256;
inline constexpr std::uint8_t kSectorsPerTrack = 16;
inline constexpr std::uint8_t kSizeCode = 1;                // N of every sector ID (256 bytes)
inline constexpr std::size_t kTrackBytes = kSectorBytes * kSectorsPerTrack;  // 4096
inline constexpr std::uint8_t kFirstSectorId = 1;           // R runs 1..16; ID head byte is 0 on both sides
inline constexpr std::uint8_t kIdHead = 0;

// Order of the sector numbers R along a track formatted by TR-DOS.
inline constexpr std::array<std::uint8_t, kSectorsPerTrack> kInterleave = {
    1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16};

// ---- The system track (logical track 0) --------------------------------------
inline constexpr std::size_t kCatalogueEntries = 128;
inline constexpr std::size_t kEntryBytes = 16;
inline constexpr std::size_t kCatalogueBytes = kCatalogueEntries * kEntryBytes;  // sectors 0..7
inline constexpr std::uint16_t kCatalogueSectors = kCatalogueBytes / kSectorBytes;
inline constexpr std::uint16_t kInfoSector = 8;             // logical sector of the disk information
inline constexpr std::uint8_t kInfoSectorId = kInfoSector + kFirstSectorId;  // its R on track 0
inline constexpr std::size_t kInfoOffset = kInfoSector * kSectorBytes;       // 2048 into an image
inline constexpr std::size_t kSystemBlockBytes = (kInfoSector + 1) * kSectorBytes;
inline constexpr std::uint16_t kFirstDataSector = kSectorsPerTrack;          // track 1, sector 0

// Offsets inside a catalogue entry.
inline constexpr std::size_t kEntryName = 0;                // 8 bytes
inline constexpr std::size_t kEntryType = 8;
inline constexpr std::size_t kEntryStart = 9;               // 16 bits
inline constexpr std::size_t kEntryLength = 11;             // 16 bits
inline constexpr std::size_t kEntrySectorCount = 13;
inline constexpr std::size_t kEntryFirstSector = 14;
inline constexpr std::size_t kEntryFirstTrack = 15;
inline constexpr std::size_t kNameBytes = 8;

// First name byte markers.
inline constexpr std::uint8_t kEndMarker = 0x00;            // this entry and all after it are free
inline constexpr std::uint8_t kDeletedMarker = 0x01;
inline constexpr std::uint8_t kNamePad = 0x20;

// Offsets inside the disk-information sector.
inline constexpr std::size_t kInfoFirstFreeSector = 0xE1;
inline constexpr std::size_t kInfoFirstFreeTrack = 0xE2;
inline constexpr std::size_t kInfoDiskType = 0xE3;
inline constexpr std::size_t kInfoFileCount = 0xE4;
inline constexpr std::size_t kInfoFreeSectors = 0xE5;       // 16 bits
inline constexpr std::size_t kInfoTrdosId = 0xE7;
inline constexpr std::size_t kInfoReserved = 0xE8;          // 12 bytes
inline constexpr std::size_t kInfoDeletedCount = 0xF4;
inline constexpr std::size_t kInfoVolName = 0xF5;           // 8 bytes
inline constexpr std::size_t kDiskInfoBytes = 28;           // E1h..FCh
inline constexpr std::size_t kTypeByteOffset = kInfoOffset + kInfoDiskType;  // in an image file

inline constexpr std::uint8_t kTrdosId = 0x10;

// ---- Geometries by disk type byte ------------------------------------------------
inline constexpr std::uint8_t kTypeByte80x2 = 0x16;
inline constexpr std::uint8_t kTypeByte40x2 = 0x17;
inline constexpr std::uint8_t kTypeByte80x1 = 0x18;
inline constexpr std::uint8_t kTypeByte40x1 = 0x19;
inline constexpr std::uint8_t kDiskTypeBase = 0x15;         // disk type code = byte - 15h (1..4)

// Cylinders and sides a disk is laid out in. Image files use it for any
// layout they hold; the four TR-DOS ones are named by the disk type byte.
struct Geometry {
  unsigned cylinders = 0;
  unsigned sides = 0;
  constexpr unsigned tracks() const { return cylinders * sides; }
  constexpr unsigned sectors() const { return tracks() * kSectorsPerTrack; }
  constexpr std::size_t bytes() const { return std::size_t(sectors()) * kSectorBytes; }
  friend constexpr bool operator==(const Geometry&, const Geometry&) = default;
};

struct DiskType {
  std::uint8_t code = 0;           // 1..4, 0 = not a TR-DOS disk type
  std::uint8_t typeByte = 0;       // 16h..19h
  Geometry geometry;
  constexpr unsigned totalSectors() const { return geometry.sectors(); }  // track 0 included
};

inline constexpr std::array<DiskType, 4> kDiskTypes = {{
    {1, kTypeByte80x2, {80, 2}},
    {2, kTypeByte40x2, {40, 2}},
    {3, kTypeByte80x1, {80, 1}},
    {4, kTypeByte40x1, {40, 1}},
}};

// The disk type of a type byte; all zeros when it is not 16h..19h.
constexpr DiskType DiskTypeOfByte(std::uint8_t typeByte) {
  for (const DiskType& t : kDiskTypes)
    if (t.typeByte == typeByte) return t;
  return {};
}
// The disk type of a code 1..4; all zeros for anything else.
constexpr DiskType DiskTypeOfCode(std::uint8_t code) {
  for (const DiskType& t : kDiskTypes)
    if (t.code == code) return t;
  return {};
}

// ---- Where a logical sector lies ------------------------------------------------
// Logical track = cylinder * sides + head; logical sector = track * 16 + sector.
struct Place {
  std::uint8_t cylinder = 0;       // as the disk counts it (and its sector IDs say)
  std::uint8_t head = 0;
  std::uint8_t idSector = 0;       // 1..16, the R of the sector's ID
  friend constexpr bool operator==(const Place&, const Place&) = default;
};

// sides 1 or 2; the caller keeps logical below sides * 4096 (cylinder in 8 bits).
constexpr Place PlaceOf(unsigned logical, unsigned sides) {
  const unsigned perCylinder = sides * kSectorsPerTrack;
  return {static_cast<std::uint8_t>(logical / perCylinder),
          static_cast<std::uint8_t>(logical % perCylinder / kSectorsPerTrack),
          static_cast<std::uint8_t>(logical % kSectorsPerTrack + kFirstSectorId)};
}
constexpr std::uint16_t LogicalOf(unsigned track, unsigned sector) {
  return static_cast<std::uint16_t>(track * kSectorsPerTrack + sector);
}
constexpr std::uint8_t TrackOf(unsigned logical) { return static_cast<std::uint8_t>(logical / kSectorsPerTrack); }
constexpr std::uint8_t SectorOf(unsigned logical) { return static_cast<std::uint8_t>(logical % kSectorsPerTrack); }

// A disk of a 40-track drive (at most this many cylinders) read in an
// 80-track drive is double stepped: its cylinder c lies on the medium's 2c.
inline constexpr unsigned kMaxNarrowCylinders = 42;  // mechanical range of a 40-track drive
constexpr bool DoubleStepped(const Geometry& g, bool drive80) { return drive80 && g.cylinders <= kMaxNarrowCylinders; }
constexpr unsigned MediumCylinder(const Geometry& g, unsigned cylinder, bool drive80) {
  return DoubleStepped(g, drive80) ? 2 * cylinder : cylinder;
}
// The other way: the layout's cylinder at a cylinder of the medium; false where
// it has none (an odd cylinder between a double-stepped layout's tracks, or
// beyond the layout).
constexpr bool CylinderAt(const Geometry& g, unsigned mediumCylinder, bool drive80, unsigned& cylinder) {
  if (DoubleStepped(g, drive80)) {
    if (mediumCylinder % 2 != 0) return false;
    cylinder = mediumCylinder / 2;
  } else {
    cylinder = mediumCylinder;
  }
  return cylinder < g.cylinders;
}

static_assert(kCatalogueBytes == 8 * kSectorBytes);
static_assert(kInfoSector * kSectorBytes + kInfoVolName + kNameBytes <= kSystemBlockBytes);
static_assert(DiskTypeOfByte(kTypeByte40x1).code == kTypeByte40x1 - kDiskTypeBase);
static_assert(DiskTypeOfCode(1).totalSectors() == 2560);
static_assert(PlaceOf(17, 2) == Place{0, 1, 2} && PlaceOf(17, 1) == Place{1, 0, 2});

}  // namespace tol::trdos
