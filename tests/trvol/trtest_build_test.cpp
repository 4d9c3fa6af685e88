// The test tool's build: FormatTrack reports every failure as errAborted,
// and ReadFileBytes is limited by the file's length in bytes.
#include <gtest/gtest.h>

#include "tests/trvol/rig.h"

namespace tol::trdisk {
namespace {

using testing::Rig;
using testing::TempDir;

constexpr std::uint32_t kBuf = 0x30000;

TEST(TestToolBuild, FormatFailureIsAborted) {
  TempDir dir;
  const std::string path = dir / "a.trd";
  testing::WriteBytes(path, testing::FreshImage(1));
  Rig rig(path, kKindHighCapacity, "protect");
  rig.vol->FormatTrack(0, kKindHighCapacity, 3, 1);
  EXPECT_EQ(rig.vol->VolError, errAborted);
  Rig good(dir / "b.trd");
  good.vol->FormatTrack(0, kKindHighCapacity, 3, 1);
  EXPECT_EQ(good.vol->VolError, errOk);
}

TEST(TestToolBuild, ReadFileBytesByLength) {
  TempDir dir;
  const std::string path = dir / "a.trd";
  auto bytes = testing::FreshImage(1);
  testing::AddFiles(bytes, {20});
  SystemImage img = testing::SystemOf(bytes);
  CatalogueEntry e = EntryAt(img, 0);
  e.length = 5000;
  PutEntry(img, 0, e);
  testing::PutSystem(bytes, img);
  testing::WriteBytes(path, bytes);
  Rig rig(path);
  rig.vol->Open(0);
  ASSERT_EQ(rig.vol->VolError, errOk);
  struct Case { std::uint16_t first; unsigned want; };
  for (const Case c : {Case{0, 4096}, Case{16, 5000 - 4096}}) {
    rig.Fill(kBuf, 4097, 0x33);
    rig.vol->ReadFileBytes(0, c.first, 4096, kBuf);
    EXPECT_EQ(rig.vol->VolError, errOk);
    const auto mem = rig.Memory(kBuf, 4097);
    for (unsigned k = 0; k < c.want; ++k)
      ASSERT_EQ(mem[k], bytes[(16 + c.first) * 256 + k]) << c.first << " " << k;
    EXPECT_EQ(mem[c.want], 0x33);
  }
  rig.vol->ReadFileBytes(1, 0, 256, kBuf);
  EXPECT_EQ(rig.vol->VolError, errBadIndex);
}

}  // namespace
}  // namespace tol::trdisk
