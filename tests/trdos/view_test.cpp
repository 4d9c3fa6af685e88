// A TR-DOS disk read through its sectors, here bytes in logical order: the
// catalogue up to its end marker, the layout by the disk type byte, the files'
// places checked against the disk and their data, and what cannot be read.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/trdos/trdos_format.h"
#include "platform/trdos/trdos_records.h"
#include "platform/trdos/trdos_view.h"

namespace tol::trdos {
namespace {

// A fresh 40x1 disk with the given entries in slots 0.. and each sector's
// first byte its logical number.
std::vector<std::uint8_t> Disk40(const std::vector<CatalogueEntry>& entries) {
  std::vector<std::uint8_t> bytes(DiskTypeOfCode(4).geometry.bytes(), 0);
  BuildFreshSystemTrack(4, "VIEW", std::span<std::uint8_t, kTrackBytes>(bytes.data(), kTrackBytes));
  for (std::size_t i = 0; i < entries.size(); ++i)
    EncodeEntry(entries[i], std::span<std::uint8_t, kEntryBytes>(bytes.data() + i * kEntryBytes, kEntryBytes));
  for (unsigned l = kFirstDataSector; l < bytes.size() / kSectorBytes; ++l)
    bytes[l * kSectorBytes] = static_cast<std::uint8_t>(l);
  return bytes;
}

CatalogueEntry Entry(const char* name, unsigned track, unsigned sector, unsigned count) {
  CatalogueEntry e;
  e.name = PadName(name);
  e.type = 'C';
  e.sectorCount = static_cast<std::uint8_t>(count);
  e.firstTrack = static_cast<std::uint8_t>(track);
  e.firstSector = static_cast<std::uint8_t>(sector);
  return e;
}

TEST(View, CatalogueFilesAndTheirData) {
  CatalogueEntry gone = Entry("GONE", 1, 2, 3);
  gone.name[0] = kDeletedMarker;
  const std::vector<std::uint8_t> bytes = Disk40({Entry("ONE", 1, 0, 2), gone, Entry("TWO", 1, 5, 1)});
  const SectorsInOrder sectors(bytes);
  const TrdosView view(sectors);
  EXPECT_EQ(view.totalSectors(), 640u);
  EXPECT_EQ(LayoutOf(view.Bytes(kInfoSector), {}), (Geometry{40, 1}));
  EXPECT_EQ(LayoutOf({}, Geometry{80, 2}), (Geometry{80, 2}));
  EXPECT_EQ(view.Entries().size(), 3u);
  std::vector<CatalogueFile> files;
  std::string why;
  ASSERT_TRUE(view.Files(files, why)) << why;
  ASSERT_EQ(files.size(), 3u);
  EXPECT_TRUE(files[1].deleted);
  EXPECT_EQ(files[1].name(), "\\x01ONE.C");
  EXPECT_EQ(files[2].slot, 2u);
  EXPECT_EQ(files[2].firstSector, 21u);
  std::vector<std::uint8_t> data;
  ASSERT_TRUE(view.FileData(files[0], data, why)) << why;
  ASSERT_EQ(data.size(), 2 * kSectorBytes);
  EXPECT_EQ(data[0], 16);
  EXPECT_EQ(data[kSectorBytes], 17);
}

// The sectors of a disk with one that cannot be read.
class WithHole final : public SectorSource {
 public:
  WithHole(const SectorSource& all, unsigned hole) : all_(all), hole_(hole) {}
  unsigned count() const override { return all_.count(); }
  std::span<const std::uint8_t> Bytes(unsigned logical) const override {
    return logical == hole_ ? std::span<const std::uint8_t>() : all_.Bytes(logical);
  }

 private:
  const SectorSource& all_;
  unsigned hole_;
};

TEST(View, WhatCannotBeReadSaysWhy) {
  constexpr unsigned kNone = ~0u;
  struct Case {
    const char* what;
    CatalogueEntry entry;
    std::size_t keep;        // bytes of the disk that are there
    unsigned hole;           // a sector that cannot be read
    const char* filesSay;    // empty: Files succeeds
    const char* dataSays;    // empty: FileData of the first file succeeds
  } cases[] = {
      {"past the end", Entry("FAR", 39, 15, 2), 640 * kSectorBytes, kNone, "file FAR.C lies outside the disk", ""},
      {"sector 16 of a track", Entry("ODD", 1, 16, 1), 640 * kSectorBytes, kNone, "lies outside the disk", ""},
      {"cut short", Entry("CUT", 1, 0, 4), 18 * kSectorBytes + 7, kNone, "lies outside the disk", ""},
      {"a bad sector", Entry("BAD", 1, 0, 4), 640 * kSectorBytes, 18, "", "sector 18 of file BAD.C cannot be read"},
      {"no catalogue", Entry("X", 1, 0, 1), 8 * kSectorBytes, kNone, "no readable catalogue", ""},
      {"no disk information", Entry("X", 1, 0, 1), 640 * kSectorBytes, kInfoSector, "no readable catalogue", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = Disk40({c.entry});
    bytes.resize(c.keep);
    const SectorsInOrder all(bytes);
    const WithHole sectors(all, c.hole);
    const TrdosView view(sectors);
    std::vector<CatalogueFile> files;
    std::string why;
    const bool listed = view.Files(files, why);
    EXPECT_EQ(listed, std::string(c.filesSay).empty());
    EXPECT_NE(why.find(c.filesSay), std::string::npos) << why;
    if (!listed) continue;
    std::vector<std::uint8_t> data;
    EXPECT_EQ(view.FileData(files[0], data, why), std::string(c.dataSays).empty());
    EXPECT_NE(why.find(c.dataSays), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace tol::trdos
