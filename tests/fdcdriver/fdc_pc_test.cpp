// The driver in a whole emulated PC reading real TR-DOS disk images that
// nobody here wrote: every sector through FdcRead must match the file.
#include <gtest/gtest.h>


#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/pc.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "trdisk/fdcdriver/fdc_driver.h"

namespace tol::trdisk {
namespace {

constexpr std::uint8_t kRate300 = 1;  // double-density disk in a 1.2 MB drive
constexpr unsigned kSectorBytes = 256;
constexpr std::uint8_t kSectors = 16;
constexpr std::uint32_t kBuffer = 0x30000;

std::string TestImage(const std::string& name) { return std::string(TOL_TESTDATA) + "/trdos/" + name; }

// The rig opens images for writing when their permission bits allow it; the shared
// material is only ever read, through a private copy.
struct PrivateCopy {
  explicit PrivateCopy(const std::string& source) : path(dir / std::filesystem::path(source).filename().string()) {
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
  }
  test_support::TempDir dir;
  std::string path;
};

using test_support::Slurp;

struct PcRig {
  explicit PcRig(const std::string& image) {
    pc::PcConfig config;
    config.floppies[0] = pc::FloppyUnitConfig{floppy::DriveType::M12, image, {}};
    pc = std::make_unique<pc::Pc>(config);
    driver = std::make_unique<FdcDriver>(pc->machine());
    // As the TR-DOS library sets them.
    driver->FdcParams.sizeCode = 1;
    driver->FdcParams.lastSector = kSectors;
    driver->FdcParams.gapLength = 0x20;
    driver->FdcParams.dataLength = 0xFF;
    driver->FdcParams.formatGap = 0x32;
    driver->FdcHookIrq();
    driver->FdcReset(kRate300);
  }
  // Reads one track and returns its bytes; status in driver->FdcStatus.
  std::vector<std::uint8_t> ReadTrack(std::uint8_t cylinder, std::uint8_t head) {
    std::uint8_t done = 0;
    driver->FdcRead(0, cylinder, head, 1, kSectors, kBuffer, done);
    EXPECT_EQ(done, driver->FdcStatus == fdcOk ? kSectors : done);
    std::vector<std::uint8_t> bytes(kSectors * kSectorBytes);
    pc->machine().memory().ReadBlock(kBuffer, bytes);
    return bytes;
  }
  std::unique_ptr<pc::Pc> pc;
  std::unique_ptr<FdcDriver> driver;
};

TEST(FdcPcTest, WholeRealImageReadsBackByteForByte) {
  const std::string path = TestImage("images/92-files.trd");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "test material not found: " << path;
  const std::vector<std::uint8_t> file = Slurp(path);
  ASSERT_EQ(file.size(), 80u * 2 * kSectors * kSectorBytes);
  const PrivateCopy copy(path);
  PcRig rig(copy.path);
  ASSERT_EQ(rig.driver->FdcStatus, fdcOk);
  for (unsigned c = 0; c < 80; ++c) {
    for (unsigned h = 0; h < 2; ++h) {
      const std::vector<std::uint8_t> track = rig.ReadTrack(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h));
      ASSERT_EQ(rig.driver->FdcStatus, fdcOk) << "cylinder " << c << " head " << h;
      const std::size_t offset = (c * 2 + h) * kSectors * kSectorBytes;
      ASSERT_TRUE(std::equal(track.begin(), track.end(), file.begin() + offset)) << "cylinder " << c << " head " << h;
    }
  }
}

TEST(FdcPcTest, ReadOnlyImageIsAWriteProtectedDisk) {
  const std::string source = TestImage("images/umt.trd");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "test material not found: " << source;
  // A private read-only copy: the shared material is never opened for writing.
  const test_support::TempDir dir;
  const std::filesystem::path copy = dir / "umt.trd";
  std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  const std::vector<std::uint8_t> before = Slurp(copy.string());
  {
    PcRig rig(copy.string());
    std::uint8_t done = 0xEE;
    rig.driver->FdcWrite(0, 1, 0, 1, 1, kBuffer, done);
    EXPECT_EQ(rig.driver->FdcStatus, fdcWriteProtect);
    EXPECT_EQ(done, 0);
  }
  EXPECT_EQ(Slurp(copy.string()), before);
}

TEST(FdcPcTest, FortyCylinderImageNeedsDoubleSteppingInAHighCapacityDrive) {
  const std::string path = TestImage("fresh/format_40x2_ORACLE40.trd");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "test material not found: " << path;
  const std::vector<std::uint8_t> file = Slurp(path);
  ASSERT_EQ(file.size(), 40u * 2 * kSectors * kSectorBytes);
  const PrivateCopy copy(path);
  PcRig rig(copy.path);
  rig.driver->FdcDoubleStep = 1;
  const std::vector<std::uint8_t> track0 = rig.ReadTrack(0, 0);
  ASSERT_EQ(rig.driver->FdcStatus, fdcOk);
  EXPECT_TRUE(std::equal(track0.begin(), track0.end(), file.begin()));
  EXPECT_EQ(track0[8 * kSectorBytes + 0xE3], 0x17);  // disk type: 40 cylinders, two sides
  const std::vector<std::uint8_t> last = rig.ReadTrack(39, 1);
  ASSERT_EQ(rig.driver->FdcStatus, fdcOk);
  EXPECT_TRUE(std::equal(last.begin(), last.end(), file.end() - kSectors * kSectorBytes));
  EXPECT_EQ(rig.pc->fdc().presentCylinder(0), 78);
}

}  // namespace
}  // namespace tol::trdisk
