// The system track's records on plain byte arrays: names as stored, the
// catalogue entry and disk-information encodings, the ID list of a track and
// the fresh system track of each disk type.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "platform/trdos/trdos_format.h"
#include "platform/trdos/trdos_records.h"

namespace tol::trdos {
namespace {

TEST(Records, NamesArePaddedAfterTheirFirstNul) {
  EXPECT_EQ(PadName(std::string_view("ABC\0xy", 6)), PadName("ABC     "));
  EXPECT_NE(PadName("abc"), PadName("ABC"));
  EXPECT_EQ(PadName("LONGNAME9"), PadName("LONGNAME"));
  TrName raw{'A', 'B', 0, 'Q', 'Q', 'Q', 'Q', 'Q'};
  EXPECT_EQ(PadName(raw), PadName("AB"));
}

TEST(Records, EntryAndDiskInfoRoundTrip) {
  std::array<std::uint8_t, kEntryBytes> bytes{'G', 'A', 'M', 'E', ' ', ' ', ' ', ' ', 'B',
                                              0x34, 0x12, 0x78, 0x56, 200, 7, 42};
  const CatalogueEntry e = DecodeEntry(bytes);
  EXPECT_EQ(e.type, 'B');
  EXPECT_EQ(e.start, 0x1234);
  EXPECT_EQ(e.length, 0x5678);
  EXPECT_EQ(e.sectorCount, 200);
  EXPECT_EQ(e.FirstLogical(), 42 * 16 + 7);
  std::array<std::uint8_t, kEntryBytes> again{};
  EncodeEntry(e, again);
  EXPECT_EQ(again, bytes);

  std::array<std::uint8_t, kDiskInfoBytes> info{};
  for (std::size_t i = 0; i < info.size(); ++i) info[i] = static_cast<std::uint8_t>(i + 1);
  const DiskInfo d = DecodeDiskInfo(info);
  EXPECT_EQ(d.firstFreeSector, 1);
  EXPECT_EQ(d.freeSectors, 0x0605);
  EXPECT_EQ(d.trdosId, 7);
  EXPECT_EQ(d.deletedCount, 20);
  EXPECT_EQ(d.volName[0], 21);
  std::array<std::uint8_t, kDiskInfoBytes> back{};
  EncodeDiskInfo(d, back);
  EXPECT_EQ(back, info);
}

TEST(Records, IdListOfCylinder39) {
  std::array<std::uint8_t, kIdListBytes> ids{};
  BuildIdList(39, ids);
  const std::uint8_t order[] = {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16};
  for (std::size_t k = 0; k < 16; ++k) {
    EXPECT_EQ(ids[4 * k], 0x27);
    EXPECT_EQ(ids[4 * k + 1], 0);
    EXPECT_EQ(ids[4 * k + 2], order[k]);
    EXPECT_EQ(ids[4 * k + 3], 1);
  }
}

TEST(Records, FreshSystemTrackOfEachGeometry) {
  struct Case { std::uint8_t code; std::uint8_t type; std::uint16_t free; };
  for (const Case c : {Case{1, 0x16, 2544}, Case{2, 0x17, 1264}, Case{3, 0x18, 1264}, Case{4, 0x19, 624}}) {
    std::array<std::uint8_t, kTrackBytes> t{};
    t.fill(0xE5);
    BuildFreshSystemTrack(c.code, "HELLO", t);
    const std::uint8_t* info = t.data() + kInfoOffset;
    EXPECT_EQ(info[0xE1], 0);
    EXPECT_EQ(info[0xE2], 1);
    EXPECT_EQ(info[0xE3], c.type);
    EXPECT_EQ(info[0xE4], 0);
    EXPECT_EQ(info[0xE5] | info[0xE6] << 8, c.free);
    EXPECT_EQ(info[0xE7], 0x10);
    for (int i = 0xEA; i <= 0xF2; ++i) EXPECT_EQ(info[i], 0x20) << i;
    EXPECT_EQ(std::string(info + 0xF5, info + 0xFD), "HELLO   ");
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < t.size(); ++i)
      if (t[i] != 0 && (i < kInfoOffset + 0xE1 || i > kInfoOffset + 0xFC)) ++nonZero;
    EXPECT_EQ(nonZero, 0u);
  }
  std::array<std::uint8_t, kTrackBytes> t{};
  BuildFreshSystemTrack(4, "", t);
  EXPECT_EQ(std::string(t.begin() + kInfoOffset + 0xF5, t.begin() + kInfoOffset + 0xFD), "        ");
  EXPECT_EQ(t[kInfoOffset + 0xE5], 0x70);
  EXPECT_EQ(t[kInfoOffset + 0xE6], 0x02);
}

}  // namespace
}  // namespace tol::trdos
