// The formatter's build: whole-track operations and the fresh system track,
// through the emulated PC.
#include <gtest/gtest.h>

#include "tests/trvol/rig.h"

namespace tol::trdisk {
namespace {

using testing::Slurp;
using testing::Rig;
using testing::TempDir;

TEST(TrackOps, StatusMapping) {
  struct Case { std::uint8_t status; VolErrorCode want; };
  const Case cases[] = {{0x00, 0}, {0x02, 2}, {0x03, 3}, {0x04, 4}, {0x10, 10}, {0x20, 11}, {0x40, 12},
                        {0x80, 13}, {0x01, 23}, {0x08, 23}, {0x09, 23}, {0x77, 23}};
  for (const Case& c : cases) EXPECT_EQ(VolErrorFromStatus(c.status), c.want) << int(c.status);
}

// A transfer's count error and a controller failure are both shown as 11, but stay apart.
TEST(TrackOps, TransferCountErrorIsShownAsTheControllerNumber) {
  EXPECT_NE(errTransferCount, errController);
  EXPECT_EQ(ShownVolErrorNumber(errTransferCount), 11);
  EXPECT_EQ(ShownVolErrorNumber(errController), 11);
  EXPECT_EQ(ShownVolErrorNumber(errSeek), 12);
}

TEST(TrackOps, FormatLaysInterleavedIdsAndVerifies) {
  TempDir dir;
  Rig rig(dir / "new.trd");  // no file yet: a blank disk
  for (std::uint8_t head = 0; head < 2; ++head) {
    rig.vol->FormatTrack(0, kKindHighCapacity, 39, head);
    ASSERT_EQ(rig.vol->VolError, errOk);
    const floppy::Track* t = rig.pc->image(0)->disk().track(39, head);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->sectors.size(), 16u);
    for (std::size_t k = 0; k < 16; ++k) {
      EXPECT_EQ(t->sectors[k].id, (floppy::SectorId{39, 0, kInterleave[k], 1})) << k;
      EXPECT_EQ(t->sectors[k].data.size(), 256u);
      EXPECT_EQ(t->sectors[k].data[0], rig.fdc->FdcParams.fillByte);
    }
    rig.vol->VerifyTrack(0, kKindHighCapacity, 39, head);
    EXPECT_EQ(rig.vol->VolError, errOk);
  }
  rig.vol->VerifyTrack(0, kKindHighCapacity, 38, 0);  // never formatted
  EXPECT_NE(rig.vol->VolError, errOk);
}

TEST(TrackOps, FortyCylindersDoubleSteppedInAHighCapacityDrive) {
  TempDir dir;
  Rig rig(dir / "new.trd");
  rig.fdc->FdcDoubleStep = 1;
  rig.vol->FormatTrack(0, kKindHighCapacity, 20, 1);
  ASSERT_EQ(rig.vol->VolError, errOk);
  const floppy::Track* t = rig.pc->image(0)->disk().track(40, 1);
  ASSERT_NE(t, nullptr);
  ASSERT_FALSE(t->sectors.empty());
  EXPECT_EQ(t->sectors[0].id.c, 20);
}

TEST(TrackOps, FailuresAfterThreeAttempts) {
  struct Case { const char* faults; VolErrorCode want; };
  for (const Case c : {Case{"protect", errWriteProtect}, Case{"nodisk", errNotReady}}) {
    TempDir dir;
    const std::string path = dir / "a.trd";
    testing::WriteBytes(path, testing::FreshImage(1));
    Rig rig(path, kKindHighCapacity, c.faults);
    rig.ClearTrace();
    rig.vol->FormatTrack(0, kKindHighCapacity, 5, 0);
    EXPECT_EQ(rig.vol->VolError, c.want) << c.faults;
    if (c.want == errWriteProtect) {
      EXPECT_EQ(rig.dmaCounts.size(), 3u);  // three attempts
      EXPECT_EQ(rig.resets, 2u);            // the second and third begin with a reset
      // The status of the failed format is still there: the next operation's
      // first attempt begins with a reset too.
      rig.ClearTrace();
      rig.vol->VerifyTrack(0, kKindHighCapacity, 5, 1);
      EXPECT_EQ(rig.vol->VolError, errOk);
      EXPECT_EQ(rig.resets, 1u);
    }
    EXPECT_FALSE(rig.fdc->Hooked());
  }
}

TEST(TrackOps, NewVolumeOnEveryGeometry) {
  struct Case { std::uint8_t type; std::uint8_t cylinders; std::uint8_t sides; std::uint16_t free; };
  const Case cases[] = {{0x16, 80, 2, 2544}, {0x17, 40, 2, 1264}, {0x18, 80, 1, 1264}, {0x19, 40, 1, 624}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / "fresh.trd";
    Rig rig(path);
    rig.fdc->FdcDoubleStep = c.cylinders == 40 ? 1 : 0;
    for (std::uint8_t cyl = 0; cyl < c.cylinders; ++cyl)
      for (std::uint8_t head = 0; head < c.sides; ++head) {
        rig.vol->FormatTrack(0, kKindHighCapacity, cyl, head);
        ASSERT_EQ(rig.vol->VolError, errOk);
      }
    rig.vol->BuildNewVolume(c.type, "ABCDE");
    rig.vol->WriteTrack(0, kKindHighCapacity, 0, 0);
    ASSERT_EQ(rig.vol->VolError, errOk);
    rig.pc->Flush();
    const auto disk = Slurp(path);
    ASSERT_EQ(disk.size(), c.cylinders * c.sides * 16u * 256u) << std::hex << int(c.type);
    const std::uint8_t* info = disk.data() + 8 * 256;
    EXPECT_EQ(info[0xE3], c.type);
    EXPECT_EQ(info[0xE5] | info[0xE6] << 8, c.free);
    EXPECT_EQ(info[0xE7], 0x10);
    EXPECT_EQ(std::string(info + 0xF5, info + 0xFD), "ABCDE   ");
  }
}

}  // namespace
}  // namespace tol::trdisk
