// The formatter's build of the driver (no FdcRead): format, verify and write
// a blank 40-cylinder disk in a high-capacity drive with double stepping.
#include <gtest/gtest.h>

#include "tests/fdcdriver/fdc_rig.h"

namespace tol::trdisk::testing {
namespace {

constexpr std::uint8_t kRate300 = 1;
constexpr std::uint8_t kInterleave[kTrdSectors] = {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16};

TEST(FdcTolfmtBuildTest, FormatsVerifiesAndWritesAFortyCylinderDiskDoubleStepped) {
  Rig rig(floppy::TrackPitch::Tpi96, /*cylinders=*/0);  // blank medium
  rig.recording = false;
  rig.driver.FdcDoubleStep = 1;
  rig.driver.FdcHookIrq();
  rig.driver.FdcReset(kRate300);
  ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
  for (std::uint8_t c = 0; c < 40; ++c) {
    for (std::uint8_t h = 0; h < 2; ++h) {
      std::vector<std::uint8_t> ids;
      for (std::uint8_t r : kInterleave) ids.insert(ids.end(), {c, 0, r, 1});
      rig.machine.memory().WriteBlock(kBuffer, ids);
      rig.driver.FdcFormatTrack(0, c, h, kTrdSectors, kBuffer);
      ASSERT_EQ(rig.driver.FdcStatus, fdcOk) << int(c) << "/" << int(h);
      std::uint8_t done = 0;
      rig.driver.FdcVerify(0, c, h, 1, kTrdSectors, done);
      ASSERT_EQ(rig.driver.FdcStatus, fdcOk) << int(c) << "/" << int(h);
      EXPECT_EQ(done, kTrdSectors);
    }
  }
  // ID cylinder 20 lies at physical cylinder 40.
  const floppy::Track* track = rig.disk.track(40, 1);
  ASSERT_NE(track, nullptr);
  ASSERT_EQ(track->sectors.size(), kTrdSectors);
  EXPECT_EQ(track->sectors[1].id, (floppy::SectorId{20, 0, 9, 1}));

  // The system track goes on as one write of 16 sectors.
  std::vector<std::uint8_t> image(kTrdSectors * kSectorBytes);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i / kSectorBytes + i);
  rig.machine.memory().WriteBlock(kBuffer, image);
  std::uint8_t done = 0;
  rig.driver.FdcWrite(0, 0, 0, 1, kTrdSectors, kBuffer, done);
  ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
  EXPECT_EQ(done, kTrdSectors);
  const int index = rig.disk.FindSector(0, 0, 9);
  ASSERT_GE(index, 0);
  EXPECT_EQ(rig.disk.track(0, 0)->sectors[index].data,
            std::vector<std::uint8_t>(image.begin() + 8 * kSectorBytes, image.begin() + 9 * kSectorBytes));
  rig.driver.FdcUnhookIrq();
}

}  // namespace
}  // namespace tol::trdisk::testing
