// Geometries by disk type, where a logical sector lies, where a cylinder
// lies on the medium of an 80-track drive, and the disk information of a
// freshly written disk.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/trdos/trdos_format.h"
#include "platform/trdos/trdos_records.h"

namespace tol::trdos {
namespace {

TEST(Format, MapsLogicalSectors) {
  struct Case { unsigned logical; unsigned sides; Place want; };
  const Case cases[] = {
      {17, 2, {0, 1, 2}}, {17, 1, {1, 0, 2}}, {0, 2, {0, 0, 1}}, {8, 1, {0, 0, 9}},
      {8, 2, {0, 0, 9}},  {15, 1, {0, 0, 16}}, {2559, 2, {79, 1, 16}}, {32, 2, {1, 0, 1}},
      {639, 1, {39, 0, 16}}, {1279, 2, {39, 1, 16}}, {1279, 1, {79, 0, 16}},
  };
  for (const Case& c : cases) {
    const Place p = PlaceOf(c.logical, c.sides);
    EXPECT_EQ(p.cylinder, c.want.cylinder) << c.logical << "/" << c.sides;
    EXPECT_EQ(p.head, c.want.head) << c.logical << "/" << c.sides;
    EXPECT_EQ(p.idSector, c.want.idSector) << c.logical << "/" << c.sides;
    EXPECT_EQ(LogicalOf(p.cylinder * c.sides + p.head, p.idSector - kFirstSectorId), c.logical);
    EXPECT_EQ(LogicalOf(TrackOf(c.logical), SectorOf(c.logical)), c.logical);
  }
}

TEST(Format, GeometriesAndTypeBytes) {
  struct Case { std::uint8_t typeByte; std::uint8_t code; Geometry geometry; unsigned sectors; };
  const Case cases[] = {
      {0x16, 1, {80, 2}, 2560}, {0x17, 2, {40, 2}, 1280}, {0x18, 3, {80, 1}, 1280},
      {0x19, 4, {40, 1}, 640},  {0x15, 0, {0, 0}, 0},      {0x1A, 0, {0, 0}, 0},
  };
  for (const Case& c : cases) {
    const DiskType t = DiskTypeOfByte(c.typeByte);
    EXPECT_EQ(t.code, c.code) << int(c.typeByte);
    EXPECT_EQ(t.geometry, c.geometry) << int(c.typeByte);
    EXPECT_EQ(t.totalSectors(), c.sectors) << int(c.typeByte);
    EXPECT_EQ(t.geometry.bytes(), c.sectors * kSectorBytes) << int(c.typeByte);
    if (c.code != 0) {
      EXPECT_EQ(DiskTypeOfCode(c.code).typeByte, c.typeByte);
    }
  }
  EXPECT_EQ(DiskTypeOfCode(0).totalSectors(), 0u);
  EXPECT_EQ(DiskTypeOfCode(5).totalSectors(), 0u);
}

TEST(Format, FortyCylindersAreDoubleSteppedInAnEightyTrackDrive) {
  struct Case { Geometry g; bool drive80; bool doubled; unsigned cylinder; unsigned medium; };
  const Case cases[] = {
      {{40, 1}, true, true, 39, 78},  {{40, 2}, true, true, 1, 2},    {{42, 2}, true, true, 41, 82},
      {{43, 2}, true, false, 41, 41}, {{80, 2}, true, false, 79, 79}, {{40, 1}, false, false, 39, 39},
      {{80, 1}, false, false, 5, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DoubleStepped(c.g, c.drive80), c.doubled) << c.g.cylinders << " " << c.drive80;
    EXPECT_EQ(MediumCylinder(c.g, c.cylinder, c.drive80), c.medium) << c.g.cylinders << " " << c.cylinder;
  }
}

TEST(Format, FreshDiskInformation) {
  struct Case { std::uint8_t code; unsigned nextFree, files, deleted; const char* label;
                std::uint8_t track, sector; unsigned free; const char* stored; };
  const Case cases[] = {
      {1, kFirstDataSector, 0, 0, "", 1, 0, 2544, "        "},
      {4, kFirstDataSector, 0, 0, "WORK", 1, 0, 624, "WORK    "},
      {1, 100, 3, 1, "", 6, 4, 2460, "        "},
      {3, 1280, 127, 0, "LONGERNAME", 80, 0, 0, "LONGERNA"},
  };
  for (const Case& c : cases) {
    const DiskInfo d = FreshDiskInfo(DiskTypeOfCode(c.code), c.label, c.nextFree, c.files, c.deleted);
    EXPECT_EQ(d.firstFreeTrack, c.track) << c.nextFree;
    EXPECT_EQ(d.firstFreeSector, c.sector) << c.nextFree;
    EXPECT_EQ(d.freeSectors, c.free) << c.nextFree;
    EXPECT_EQ(d.fileCount, c.files);
    EXPECT_EQ(d.deletedCount, c.deleted);
    EXPECT_EQ(d.diskType, DiskTypeOfCode(c.code).typeByte);
    EXPECT_EQ(d.trdosId, kTrdosId);
    EXPECT_EQ(std::string(d.volName.begin(), d.volName.end()), c.stored);
    std::array<std::uint8_t, kDiskInfoBytes> bytes{};
    EncodeDiskInfo(d, bytes);
    // E8h, E9h and F3h zero, the nine bytes between them blank (no password).
    for (std::size_t at = kInfoReserved; at < kInfoDeletedCount; ++at)
      EXPECT_EQ(bytes[at - kInfoFirstFreeSector], at == 0xE8 || at == 0xE9 || at == 0xF3 ? 0 : kNamePad) << at;
    EXPECT_EQ(DecodeDiskInfo(bytes).volName, d.volName);
  }
}

}  // namespace
}  // namespace tol::trdos
