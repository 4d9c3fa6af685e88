// Image file conversion: what it would lose is said and needs force; the
// output is whole or absent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/floppy/formats/convert.h"
#include "platform/floppy/formats/trdos_disk.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace tol::floppy::formats {
namespace {

namespace fs = std::filesystem;
const fs::path kTrdos = fs::path(TOL_TESTDATA) / "trdos";

using test_support::Slurp;

class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kTrdos / "formats")) GTEST_SKIP() << "no test material at " << kTrdos;
  }
  std::string Out(const std::string& name) const { return (dir_ / name).string(); }
  test_support::TempDir tmp_;
  const fs::path& dir_ = tmp_.path();
};

bool Mentions(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

TEST_F(ConvertTest, LosslessConversionsNeedNoForce) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"formats/zxword.td0", "zxword.trd"}, {"formats/success.udi", "success.fdi"},
               {"formats/42-files-one-deleted.scl", "42.trd"}, {"images/zxword.trd", "zxword.udi"},
               {"formats/VORON1.FDI", "voron.udi"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const ConversionResult r = ConvertImageFile((kTrdos / c.in).string(), Out(c.out), false);
    EXPECT_TRUE(r.written) << r.error;
    EXPECT_TRUE(r.losses.empty()) << r.losses.front();
    EXPECT_FALSE(fs::exists(Out(c.out) + ".tmp-" + std::to_string(::getpid())));
  }
  EXPECT_TRUE(Slurp(Out("zxword.trd")) == Slurp(kTrdos / "images/zxword.trd"));
}

TEST_F(ConvertTest, LossesAreNamedAndWriteNothingUnlessForced) {
  struct Case {
    const char* in;
    const char* out;
    std::vector<const char*> mentions;
  } cases[] = {
      {"images/42-files-one-deleted.trd", "42.scl", {"1 deleted files"}},
      {"formats/VORON1.FDI", "voron.trd", {"1 sectors with data CRC errors", "139 tracks that are not TR-DOS tracks"}},
      {"fresh/format_40x1_ORACLE40.trd", "oracle.scl", {"40x1 layout", "disk label"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    ConversionResult r = ConvertImageFile((kTrdos / c.in).string(), Out(c.out), false);
    EXPECT_FALSE(r.written);
    EXPECT_FALSE(r.error.empty());
    for (const char* m : c.mentions) EXPECT_TRUE(Mentions(r.losses, m)) << m;
    EXPECT_FALSE(fs::exists(Out(c.out)));
    r = ConvertImageFile((kTrdos / c.in).string(), Out(c.out), true);
    EXPECT_TRUE(r.written) << r.error;
    EXPECT_FALSE(r.losses.empty());
  }
  // The forced SCL holds the 41 live files.
  DiskImage scl;
  std::string why;
  ASSERT_TRUE(Decode(ImageFormat::Scl, Slurp(Out("42.scl")), scl, why)) << why;
  std::vector<trdos::CatalogueFile> files;
  const DiskSectors sectors(*scl.disk, scl.geometry);
  ASSERT_TRUE(trdos::TrdosView(sectors).Files(files, why));
  EXPECT_EQ(files.size(), 41u);
}

TEST_F(ConvertTest, RefusalsSayWhy) {
  const std::string garbage = Out("garbage.scl");
  std::ofstream(garbage) << "SINCLAIR but not really";
  struct Case {
    std::string in, out, says;
  } cases[] = {
      {(kTrdos / "formats/VORON1.FDI").string(), Out("v.scl"), "not a TR-DOS disk"},
      {(kTrdos / "images/zxword.trd").string(), Out("z.td0"), "cannot be written"},
      {garbage, Out("g.trd"), "not a disk image file: " + garbage},
      {Out("missing.trd"), Out("m.fdi"), "cannot open"},
  };
  for (const Case& c : cases) {
    const ConversionResult r = ConvertImageFile(c.in, c.out, true);
    EXPECT_FALSE(r.written) << c.in;
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    EXPECT_FALSE(fs::exists(c.out));
  }
}

}  // namespace
}  // namespace tol::floppy::formats
