// Image files of every format behind the emulated controller: the file's
// flags as controller status, changes written back (SCL whole, with its
// check sum), and changes an SCL file cannot hold refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/floppy/formats/image_format.h"
#include "platform/floppy/formats/trdos_disk.h"
#include "platform/floppy/image_file.h"
#include "platform/floppy/trd_codec.h"
#include "tests/floppy/fdc_rig.h"

namespace tol::floppy::formats {
namespace {

namespace fs = std::filesystem;
using testing::FdcRig;
using testing::Slurp;
using testing::WriteBytes;
using testing::TempDir;

const fs::path kTrdos = fs::path(TOL_TESTDATA) / "trdos";
constexpr uint8_t kReadData = 0xE6;   // MT MFM SK
constexpr uint8_t kReadDeleted = 0xEC;
constexpr uint32_t kBuffer = 0x10000;

// zxword.trd with sector 1 of track 0 bad and sector 2 under a deleted mark,
// written as `format`.
std::vector<uint8_t> FlaggedImage(ImageFormat format) {
  DiskImage image;
  std::string why;
  EXPECT_TRUE(Decode(ImageFormat::Trd, Slurp((kTrdos / "images/zxword.trd").string()), image, why));
  Track& t = *image.disk->mutableTrack(0, 0);
  t.sectors[0].dataCrcError = true;
  t.sectors[1].deleted = true;
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(Encode(format, *image.disk, image.geometry, bytes, why)) << why;
  return bytes;
}

class ImageFileFormatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kTrdos / "formats")) GTEST_SKIP() << "no test material at " << kTrdos;
  }
  std::string Copy(const std::string& sample, const std::string& name) {
    const std::string path = dir / name;
    fs::copy_file(kTrdos / sample, path);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    return path;
  }
  TempDir dir;
};

TEST_F(ImageFileFormatsTest, FlaggedSectorsGiveTheControllersStatus) {
  for (ImageFormat format : {ImageFormat::Fdi, ImageFormat::Udi}) {
    SCOPED_TRACE(FormatName(format));
    const std::string path = dir / std::string("flagged.") + FormatExtension(format);
    WriteBytes(path, FlaggedImage(format));
    FdcRig rig(FdcRig::OneDrive(path));
    rig.MotorOn(0);
    ASSERT_TRUE(rig.Reset(1));
    ASSERT_EQ(rig.Recalibrate(0), (std::vector<uint8_t>{0x20, 0}));
    rig.SetupDma(0x46, kBuffer, 256);
    // CRC error in the data field: ST1 DE, ST2 DD.
    EXPECT_EQ(rig.Data(kReadData & ~0x20, 0, 0, 0, 0, 1, 1, 16), (std::vector<uint8_t>{0x40, 0x20, 0x20, 0, 0, 1, 1}));
    // A deleted mark met by a plain read: control mark in ST2.
    rig.SetupDma(0x46, kBuffer, 256);
    EXPECT_EQ(rig.Data(kReadData & ~0x20, 0, 0, 0, 0, 2, 1, 2), (std::vector<uint8_t>{0x00, 0x00, 0x40, 0, 0, 2, 1}));
    rig.SetupDma(0x46, kBuffer, 256);
    EXPECT_EQ(rig.Data(kReadDeleted & ~0x20, 0, 0, 0, 0, 2, 1, 2), (std::vector<uint8_t>{0x00, 0, 0, 0, 1, 1, 1}));
  }
}

TEST_F(ImageFileFormatsTest, ReadOnlyFormatsAndFlagsProtectTheDisk) {
  auto td0 = ImageFile::Open(Copy("formats/zxword.td0", "z.td0"));
  EXPECT_TRUE(td0->disk().writeProtected());
  EXPECT_STREQ(td0->formatName(), "TD0");
  // The FDI header's write-protect flag (set in the sample).
  std::vector<uint8_t> fdi = Slurp((kTrdos / "formats/zxword.fdi").string());
  ASSERT_EQ(fdi[3], 1);
  WriteBytes(dir / "p.fdi", fdi);
  EXPECT_TRUE(ImageFile::Open(dir / "p.fdi")->disk().writeProtected());
  fdi[3] = 0;
  WriteBytes(dir / "w.fdi", fdi);
  EXPECT_FALSE(ImageFile::Open(dir / "w.fdi")->disk().writeProtected());
}

TEST_F(ImageFileFormatsTest, ContentDecidesWhateverTheName) {
  // An SCL file named .trd, a UDI named .fdi: the controller sees the disk either way.
  auto scl = ImageFile::Open(Copy("formats/zxword.scl", "zx.trd"));
  EXPECT_STREQ(scl->formatName(), "SCL");
  auto udi = ImageFile::Open(Copy("formats/zxword.udi", "zx.fdi"));
  EXPECT_STREQ(udi->formatName(), "UDI");
  for (ImageFile* f : {scl.get(), udi.get()}) {
    const int info = f->disk().FindSector(0, 0, 9);
    ASSERT_GE(info, 0);
    EXPECT_EQ(f->disk().track(0, 0)->sectors[size_t(info)].data[0xE4], 7);   // 7 files
    EXPECT_EQ(f->geometry(), (trdos::Geometry{80, 2}));
  }
}

TEST_F(ImageFileFormatsTest, BrokenFilesAreNotDiskImagesAndSayWhy) {
  std::vector<uint8_t> scl = Slurp((kTrdos / "formats/zxword.scl").string());
  scl.resize(scl.size() / 2);
  WriteBytes(dir / "half.scl", scl);
  std::string error;
  auto image = ImageFile::Open(dir / "half.scl", &error);
  EXPECT_EQ(error, "not a disk image file: " + dir / "half.scl" + ": the catalogue describes 78447 bytes, the file has " +
                       std::to_string(scl.size()));
  EXPECT_TRUE(image->disk().writeProtected());
  EXPECT_FALSE(image->disk().track(0, 0)->formatted);
}

TEST_F(ImageFileFormatsTest, SclChangesAreWrittenBackWithTheCheckSum) {
  const std::string path = Copy("formats/zxword.scl", "zx.scl");
  {
    auto image = ImageFile::Open(path);
    Disk& disk = image->disk();
    // Rename the first file ("ploader" to "PLOADER") and change its first data byte.
    std::vector<uint8_t> catalogue = disk.track(0, 0)->sectors[0].data;
    for (int i = 0; i < 7; ++i) catalogue[i] = static_cast<uint8_t>(std::toupper(catalogue[i]));
    ASSERT_TRUE(disk.WriteSector(0, 0, 0, catalogue, false)) << image->lastError();
    std::vector<uint8_t> first(256, 0x77);
    ASSERT_TRUE(disk.WriteSector(0, 1, 0, first, false)) << image->lastError();   // logical track 1, sector 0
  }
  const std::vector<uint8_t> bytes = Slurp(path);
  ASSERT_GE(bytes.size(), 13u);
  // The sum, counted here by the format's rule.
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 < bytes.size(); ++i) sum += bytes[i];
  EXPECT_EQ(bytes[bytes.size() - 4] | bytes[bytes.size() - 3] << 8 | bytes[bytes.size() - 2] << 16 |
                uint32_t(bytes[bytes.size() - 1]) << 24,
            sum);
  EXPECT_EQ(std::string(bytes.begin() + 9, bytes.begin() + 17), "PLOADER ");
  EXPECT_EQ(bytes[9 + 7 * 14], 0x77);
  EXPECT_EQ(bytes.size(), Slurp((kTrdos / "formats/zxword.scl").string()).size());
}

TEST_F(ImageFileFormatsTest, ChangesAnSclFileCannotHoldAreRefused) {
  const std::string path = Copy("formats/zxword.scl", "zx.scl");
  const std::vector<uint8_t> before = Slurp(path);
  struct Case {
    const char* what;
    std::function<bool(Disk&)> change;
  } cases[] = {
      {"a track of five 1024-byte sectors",
       [](Disk& d) {
         Track t;
         t.formatted = true;
         t.bitsPerRevolution = kDoubleDensity5;
         for (uint8_t r = 1; r <= 5; ++r) t.sectors.push_back(Sector{{5, 0, r, 3}, std::vector<uint8_t>(1024, 0)});
         return d.ReplaceTrack(5, 0, t);
       }},
      {"the disk type of a 40x1 disk",
       [](Disk& d) {
         const int info = d.FindSector(0, 0, 9);
         std::vector<uint8_t> s = d.track(0, 0)->sectors[size_t(info)].data;
         s[0xE3] = 0x19;
         return d.WriteSector(0, 0, unsigned(info), s, false);
       }},
      {"a sector under a deleted mark",
       [](Disk& d) { return d.WriteSector(3, 0, 0, std::vector<uint8_t>(256, 1), true); }},
      {"a track beyond cylinder 79",
       [](Disk& d) {
         LayTrdTrack(d, 81, 0, 81, nullptr);
         return d.ReplaceTrack(81, 0, *d.track(81, 0));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = ImageFile::Open(path);
    EXPECT_FALSE(c.change(image->disk()));
    EXPECT_NE(image->lastError().find("an SCL file holds only 80-cylinder two-sided TR-DOS disks"), std::string::npos)
        << image->lastError();
    EXPECT_TRUE(Slurp(path) == before);
  }
}

TEST_F(ImageFileFormatsTest, NewImagesTakeTheFormatOfTheirName) {
  for (ImageFormat format : {ImageFormat::Scl, ImageFormat::Fdi, ImageFormat::Udi}) {
    SCOPED_TRACE(FormatName(format));
    const std::string path = dir / std::string("new.") + FormatExtension(format);
    {
      auto image = ImageFile::Open(path);
      EXPECT_FALSE(image->fileExists());
      for (unsigned c : {0u, 79u})
        for (unsigned h = 0; h < 2; ++h) {
          LayTrdTrack(image->disk(), c, h, static_cast<uint8_t>(c), nullptr);
          ASSERT_TRUE(image->disk().ReplaceTrack(c, h, *image->disk().track(c, h))) << image->lastError();
        }
    }
    const std::vector<uint8_t> bytes = Slurp(path);
    DiskImage back;
    std::string why;
    ASSERT_EQ(DetectFormat(bytes, "x"), format);
    ASSERT_TRUE(Decode(format, bytes, back, why)) << why;
    EXPECT_EQ(back.geometry, (trdos::Geometry{80, 2}));
  }
}

}  // namespace
}  // namespace tol::floppy::formats
