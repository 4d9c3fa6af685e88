// The volume module of the file manager's build through the emulated PC:
// sector transfer, the catalogue and file operations, squeeze.
#include <gtest/gtest.h>

#include "tests/trvol/rig.h"

namespace tol::trdisk {
namespace {

using testing::AddFiles;
using testing::FreshImage;
using testing::Slurp;
using testing::Rig;
using testing::TempDir;
using testing::WriteBytes;

constexpr std::uint32_t kBuf = 0x30000;  // a caller's buffer well inside one 64 KB page

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t n) {
  return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n)};
}

struct DiskFixture : ::testing::Test {
  void Make(std::uint8_t code, const std::vector<unsigned>& files = {}, std::uint8_t kind = kKindHighCapacity) {
    bytes = FreshImage(code);
    AddFiles(bytes, files);
    path = dir / "a.trd";
    WriteBytes(path, bytes);
    rig = std::make_unique<Rig>(path, kind);
  }
  TrVol& vol() { return *rig->vol; }
  TempDir dir;
  std::string path;
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<Rig> rig;
};

// ---- Transfer ---------------------------------------------------------------

TEST_F(DiskFixture, CountZeroTouchesNothing) {
  Make(1);
  vol().SetDiskType(0, 1);
  vol().VolError = 99;
  vol().ReadSectors(0, 20, 0, kBuf);
  EXPECT_EQ(vol().VolError, errOk);
  EXPECT_TRUE(rig->dmaCounts.empty());
  EXPECT_FALSE(rig->fdc->Hooked());
}

TEST_F(DiskFixture, ReadsAreCutAtTrackEnds) {
  struct Case { std::uint8_t code; std::uint16_t first; std::uint16_t count; std::vector<unsigned> calls; };
  const Case cases[] = {
      {4, 15, 300, {256, 256}},               // last sector of track 0, then 44 bytes through ScratchSector
      {1, 8, 8192, {2048, 4096, 2048}},
      {1, 16, 4096, {4096}},
      {1, 31, 257, {256, 256}},
  };
  for (const Case& c : cases) {
    Make(c.code);
    vol().SetDiskType(0, c.code);
    rig->fdc->FdcDoubleStep = DiskTypeOfCode(c.code).geometry.cylinders == 40 ? 1 : 0;
    rig->Fill(kBuf, 9000, 0xAA);
    rig->ClearTrace();
    vol().ReadSectors(0, c.first, c.count, kBuf);
    EXPECT_EQ(vol().VolError, errOk);
    EXPECT_EQ(rig->dmaCounts, c.calls) << c.first << "+" << c.count;
    EXPECT_EQ(rig->resets, 0u) << "no reset while every status is fdcOk";
    EXPECT_EQ(rig->Memory(kBuf, c.count), Slice(bytes, c.first * 256u, c.count));
    EXPECT_EQ(rig->Memory(kBuf + c.count, 1)[0], 0xAA) << "no byte past the count";
    EXPECT_FALSE(rig->fdc->Hooked());
  }
}

TEST_F(DiskFixture, ShortWritePadsTheSectorWithZeros) {
  Make(1);
  vol().SetDiskType(0, 1);
  rig->Fill(kBuf, 256, 0x5C);
  vol().WriteSectors(0, 40, 100, kBuf);
  EXPECT_EQ(vol().VolError, errOk);
  const auto disk = Slurp(path);
  EXPECT_EQ(Slice(disk, 40 * 256, 100), std::vector<std::uint8_t>(100, 0x5C));
  EXPECT_EQ(Slice(disk, 40 * 256 + 100, 156), std::vector<std::uint8_t>(156, 0));
  EXPECT_EQ(Slice(disk, 41 * 256, 256), Slice(bytes, 41 * 256, 256));
}

TEST_F(DiskFixture, WriteWithVerifySwitchReadsBack) {
  Make(1);
  vol().SetDiskType(0, 1);
  rig->verify = true;
  vol().WriteSectors(0, 30, 1024, kBuf);
  EXPECT_EQ(vol().VolError, errOk);
  // write: 512 + 512 (track end at 32), verify: the same again
  EXPECT_EQ(rig->dmaCounts, (std::vector<unsigned>{512, 512, 512, 512}));
}

TEST_F(DiskFixture, MappingErrorsTouchNothing) {
  struct Case { bool kindSet; std::uint8_t code; std::uint16_t first; VolErrorCode want; };
  const Case cases[] = {
      {false, 1, 16, errNoVolume},  // drive kind 0
      {true, 0, 16, errNoVolume},   // no disk type for the drive
      {true, 3, 4096, errRange},    // cylinder 256 would not fit in 8 bits
      {true, 1, 8192, errRange},
  };
  for (const Case& c : cases) {
    Make(1);
    if (!c.kindSet) rig->vol = std::make_unique<TrVol>(rig->pc->machine(), *rig->fdc);
    if (c.code) vol().SetDiskType(0, c.code);
    rig->ClearTrace();
    vol().ReadSectors(0, c.first, 256, kBuf);
    EXPECT_EQ(vol().VolError, c.want) << c.kindSet << "/" << int(c.code) << "/" << c.first;
    EXPECT_TRUE(rig->dmaCounts.empty());
    EXPECT_TRUE(rig->prompts.empty());
  }
}

TEST_F(DiskFixture, DriveNumberOutsideTheTableIsRefused) {
  Make(1);
  vol().SetDriveKind(7, 1);
  EXPECT_EQ(vol().VolError, errRange);
  vol().ReadSectors(7, 16, 256, kBuf);
  EXPECT_EQ(vol().VolError, errRange);
  vol().Open(9);
  EXPECT_EQ(vol().VolError, errRange);
  EXPECT_FALSE(vol().Loaded());
}

struct Answers {
  std::vector<std::uint8_t> answers;
  VolErrorCode want;
  std::size_t prompts;
  bool sectorSkipped;
};

TEST_F(DiskFixture, FailingSectorGoesToTheUserAfterThreeTries) {
  const Answers cases[] = {
      {{kAnswerIgnore}, errOk, 1, true},
      {{kAnswerRetry, kAnswerIgnore}, errOk, 2, true},
      {{kAnswerRetry, kAnswerFail}, errAborted, 2, false},
      {{kAnswerFail}, errAborted, 1, false},
  };
  for (const Answers& c : cases) {
    Make(1);
    rig->Fault(20, floppy::FaultKind::Crc);
    vol().SetDiskType(0, 1);
    rig->answers = c.answers;
    rig->Fill(kBuf, 4096, 0xEE);
    rig->ClearTrace();
    vol().ReadSectors(0, 16, 4096, kBuf);
    EXPECT_EQ(vol().VolError, c.want);
    ASSERT_EQ(rig->prompts.size(), c.prompts);
    for (const auto& p : rig->prompts) {
      EXPECT_EQ(p.drive, 0);
      EXPECT_EQ(p.sector, 20);
      EXPECT_EQ(p.status, fdcCrc);
    }
    // First call gets 4 sectors, then three tries per prompt at sector 20.
    ASSERT_GE(rig->dmaCounts.size(), 1 + 3 * c.prompts);
    EXPECT_EQ(rig->dmaCounts[0], 4096u);
    for (std::size_t i = 1; i <= 3 * c.prompts; ++i) EXPECT_EQ(rig->dmaCounts[i], 3072u);
    // Every attempt after a failed one begins with a controller reset.
    EXPECT_EQ(rig->resets, rig->dmaCounts.size() - 1);
    const auto mem = rig->Memory(kBuf, 4096);
    EXPECT_EQ(Slice(mem, 0, 1024), Slice(bytes, 16 * 256, 1024));
    if (c.sectorSkipped) {
      EXPECT_EQ(rig->dmaCounts.size(), 1 + 3 * c.prompts + 1);  // then sectors 21..31 in one call
      EXPECT_EQ(Slice(mem, 5 * 256, 11 * 256), Slice(bytes, 21 * 256, 11 * 256));
    }
    EXPECT_FALSE(rig->fdc->Hooked());
  }
}

TEST_F(DiskFixture, DmaBoundaryEndsWithoutAPrompt) {
  Make(1);
  vol().SetDiskType(0, 1);
  vol().ReadSectors(0, 16, 512, 0x2FF00 + 1);  // crosses 30000h
  EXPECT_EQ(vol().VolError, errDmaBoundary);
  EXPECT_TRUE(rig->prompts.empty());
  vol().ReadSectors(0, 16, 256, 0x2FF00);  // ends exactly at the boundary: fine
  EXPECT_EQ(vol().VolError, errOk);
}

TEST_F(DiskFixture, OwnBuffersNeverCrossA64KPage) {
  Make(1);
  for (std::uint32_t addr : {vol().TransferBuffer(), vol().ScratchSector()}) {
    const std::uint32_t size = addr == vol().TransferBuffer() ? 4096 : 256;
    EXPECT_EQ(addr >> 16, (addr + size - 1) >> 16) << std::hex << addr;
    EXPECT_EQ(addr % 16, 0u);
  }
  EXPECT_GE(vol().ScratchSector(), vol().TransferBuffer() + 4096);
  EXPECT_EQ(rig->fdc->FdcParams.sizeCode, 1);
  EXPECT_EQ(rig->fdc->FdcParams.lastSector, 16);
  EXPECT_EQ(rig->fdc->FdcParams.gapLength, 0x20);
  EXPECT_EQ(rig->fdc->FdcParams.dataLength, 0xFF);
  EXPECT_EQ(rig->fdc->FdcParams.formatGap, 0x32);
}

TEST(TrVolBuffers, PlacementSkipsAPageBoundary) {
  pc::PcConfig config;
  config.machine.firstFreeSegment = 0x2FF8;  // 128 bytes below 30000h
  pc::Pc pc(config);
  FdcDriver fdc(pc.machine());
  TrVol vol(pc.machine(), fdc);
  // 2FF8h + 256 paragraphs would cross 3000h: the next free paragraph jumps to
  // 30F8h, and the skipped paragraphs serve nothing.
  EXPECT_EQ(vol.TransferBuffer(), 0x30F80u);
  EXPECT_EQ(vol.ScratchSector(), 0x31F80u);
}

TEST(TrVolBuffers, NoRoomIsFatal) {
  pc::PcConfig config;
  config.machine.firstFreeSegment = 0x9F80;
  config.machine.memoryTopSegment = 0xA000;
  pc::Pc pc(config);
  FdcDriver fdc(pc.machine());
  std::string message;
  TrVolLinks links;
  links.fatal = [&](const char* m) { message = m; };
  EXPECT_THROW(TrVol(pc.machine(), fdc, links), std::runtime_error);
  EXPECT_EQ(message, "Insufficient memory");
}

// ---- Open and Close -----------------------------------------------------------

TEST_F(DiskFixture, OpenOfEveryGeometry) {
  for (std::uint8_t code = 1; code <= 4; ++code) {
    Make(code, {3});
    vol().Open(0);
    EXPECT_EQ(vol().VolError, errOk);
    EXPECT_TRUE(vol().Loaded());
    EXPECT_EQ(vol().DiskTypeCode(0), code);
    EXPECT_EQ(rig->fdc->FdcDoubleStep, code == 2 || code == 4 ? 1 : 0);
    EXPECT_EQ(vol().TotalSectors(), DiskTypeOfCode(code).totalSectors());
    vol().Close(false);
    EXPECT_EQ(vol().DiskTypeCode(0), 0);
    EXPECT_EQ(rig->fdc->FdcDoubleStep, 0);
  }
  // A 40-cylinder disk in a 360 KB drive: no double stepping.
  Make(2, {3}, kKindDoubleDensity);
  vol().Open(0);
  EXPECT_EQ(vol().VolError, errOk);
  EXPECT_EQ(rig->fdc->FdcDoubleStep, 0);
}

TEST_F(DiskFixture, OpenRefusesDisksThatAreNotTrdos) {
  struct Case { std::size_t offset; std::uint8_t value; };
  for (const Case c : {Case{0xE7, 0x11}, Case{0xE3, 0x15}, Case{0xE3, 0x1A}, Case{0xE3, 0x00}}) {
    Make(1);
    bytes[8 * 256 + c.offset] = c.value;
    WriteBytes(path, bytes);
    rig = std::make_unique<Rig>(path);
    vol().Open(0);
    EXPECT_EQ(vol().VolError, errNotTrdos) << std::hex << c.offset << "=" << int(c.value);
    EXPECT_FALSE(vol().Loaded());
    EntryHead h;
    h.type = 'X';
    vol().GetEntry(0, h);
    EXPECT_EQ(vol().VolError, errNoVolume);
    EXPECT_EQ(h.type, 0);
  }
}

TEST_F(DiskFixture, CloseWritesOnlyAChangedCatalogue) {
  Make(1, {2, 3});
  vol().Open(0);
  rig->ClearTrace();
  vol().Close(true);
  EXPECT_TRUE(rig->dmaCounts.empty()) << "nothing changed, nothing written";
  vol().Open(0);
  vol().DeleteFile(PadName("F1"), 'C');
  EXPECT_TRUE(vol().Changed());
  vol().Close(true);
  EXPECT_EQ(vol().VolError, errOk);
  EXPECT_FALSE(vol().Changed());
  const auto disk = Slurp(path);
  EXPECT_EQ(disk[16], kDeletedMarker);
  EXPECT_EQ(disk[8 * 256 + 0xF4], 1);
  // After Close the image stays readable, but the disk is out of reach.
  EntryHead h;
  vol().GetEntry(1, h);
  EXPECT_EQ(h.name[0], kDeletedMarker);
  vol().ReadFileData(0, 0, 256, kBuf);
  EXPECT_EQ(vol().VolError, errNoVolume);
}

TEST_F(DiskFixture, FailedWriteBackKeepsTheChange) {
  Make(1, {2});
  vol().Open(0);
  vol().DeleteFile(PadName("F0"), 'C');
  rig->pc->image(0)->disk().SetWriteProtected(true);
  vol().Close(true);
  EXPECT_EQ(vol().VolError, errAborted);  // the prompt answered Fail
  EXPECT_TRUE(vol().Changed());
  ASSERT_FALSE(rig->prompts.empty());
  EXPECT_EQ(rig->prompts[0].status, fdcWriteProtect);
}

// ---- File operations ---------------------------------------------------------------

TEST_F(DiskFixture, WriteFileDataGrowsTheNewFile) {
  Make(1, {5});
  vol().Open(0);
  const std::uint16_t i = vol().CreateFile(PadName("NEW"), 'C');
  ASSERT_EQ(i, 1);
  rig->Fill(kBuf, 1000, 0x11);
  vol().WriteFileData(i, 0, 1000, kBuf);
  EXPECT_EQ(vol().VolError, errOk);
  EXPECT_EQ(vol().FileBytes(i), 1024);
  rig->Fill(kBuf, 256, 0x22);
  vol().WriteFileData(i, 4, 256, kBuf);
  EXPECT_EQ(vol().FileBytes(i), 1280);
  DiskInfo d;
  vol().GetDiskInfo(d);
  EXPECT_EQ(d.freeSectors, 2544 - 5 - 5);
  EXPECT_EQ(d.FirstFreeLogical(), 16 + 10);
  EntryHead head{PadName("ignored"), 'Z', 0x8000, 1234};
  vol().SetFileParams(i, head);
  vol().Close(true);
  const auto disk = Slurp(path);
  EXPECT_EQ(Slice(disk, 21 * 256, 1000), std::vector<std::uint8_t>(1000, 0x11));
  EXPECT_EQ(Slice(disk, 21 * 256 + 1000, 24), std::vector<std::uint8_t>(24, 0));
  EXPECT_EQ(Slice(disk, 25 * 256, 256), std::vector<std::uint8_t>(256, 0x22));
  const CatalogueEntry e = EntryAt(testing::SystemOf(disk), 1);
  EXPECT_EQ(e.name, PadName("NEW"));
  EXPECT_EQ(e.start, 0x8000);
  EXPECT_EQ(e.length, 1234);
  EXPECT_EQ(e.sectorCount, 5);
}

TEST_F(DiskFixture, RefusedWritesLeaveDiskAndCatalogueAlone) {
  struct Case { std::uint16_t free; std::uint16_t first; std::uint16_t count; VolErrorCode want; };
  const Case cases[] = {
      {15, 0, 4096, errDiskFull},
      {2000, 240, 4096, errFileTooLarge},   // sectors 240..255: 256 sectors
      {2000, 0, 65535, errFileTooLarge},
      {2000, 255, 1, errFileTooLarge},
      {2000, 2, 1, errBadIndex},            // index 2 is past fileCount (see below)
  };
  for (const Case& c : cases) {
    Make(1, {5});
    vol().Open(0);
    const std::uint16_t i = vol().CreateFile(PadName("NEW"), 'C');
    SystemImage img{};
    std::copy(vol().Image().begin(), vol().Image().end(), img.begin());
    DiskInfo d = InfoOf(img);
    d.freeSectors = c.free;
    PutInfo(img, d);
    // Put the adjusted free count into the loaded image through a fresh disk.
    testing::PutSystem(bytes, img);
    WriteBytes(path, bytes);
    rig = std::make_unique<Rig>(path);
    vol().Open(0);
    const auto before = std::vector<std::uint8_t>(vol().Image().begin(), vol().Image().end());
    rig->ClearTrace();
    vol().WriteFileData(c.want == errBadIndex ? 2 : i, c.first, c.count, kBuf);
    EXPECT_EQ(vol().VolError, c.want) << c.first << "+" << c.count;
    EXPECT_TRUE(rig->dmaCounts.empty()) << "nothing written";
    EXPECT_EQ(std::vector<std::uint8_t>(vol().Image().begin(), vol().Image().end()), before);
    EXPECT_FALSE(vol().Changed());
  }
}

TEST_F(DiskFixture, FailedFileWriteLeavesTheCatalogue) {
  Make(1, {5});
  vol().Open(0);
  const std::uint16_t i = vol().CreateFile(PadName("NEW"), 'C');
  DiskInfo before;
  vol().GetDiskInfo(before);
  rig->pc->image(0)->disk().SetWriteProtected(true);
  vol().WriteFileData(i, 0, 2000, kBuf);
  EXPECT_EQ(vol().VolError, errAborted);  // the prompt answered Fail
  EXPECT_EQ(vol().FileBytes(i), 0);
  DiskInfo after;
  vol().GetDiskInfo(after);
  EXPECT_EQ(after.freeSectors, before.freeSectors);
  EXPECT_EQ(after.FirstFreeLogical(), before.FirstFreeLogical());
}

TEST_F(DiskFixture, ReadFileDataStaysInsideTheFile) {
  Make(1, {3, 5});
  vol().Open(0);
  struct Case { std::uint16_t index; std::uint16_t first; std::uint16_t count; VolErrorCode want; unsigned bytesRead; };
  const Case cases[] = {
      {0, 0, 4096, errOk, 768},
      {0, 3, 256, errOk, 0},      // first = sectorCount: nothing, no error
      {0, 9, 256, errOk, 0},
      {5, 1, 256, errOk, 0},      // entry 5 is empty: sectorCount 0 < first, looked at before the index
      {5, 0, 256, errBadIndex, 0},
      {1, 2, 700, errOk, 700},
      {200, 0, 256, errBadIndex, 0},
  };
  for (const Case& c : cases) {
    rig->Fill(kBuf, 5000, 0x77);
    vol().ReadFileData(c.index, c.first, c.count, kBuf);
    EXPECT_EQ(vol().VolError, c.want) << c.index << "/" << c.first;
    const auto mem = rig->Memory(kBuf, 5000);
    const unsigned base = c.index == 1 ? 19 : 16;
    if (c.bytesRead) {
      EXPECT_EQ(Slice(mem, 0, c.bytesRead), Slice(bytes, (base + c.first) * 256u, c.bytesRead));
    }
    EXPECT_EQ(mem[c.bytesRead], 0x77) << c.index << "/" << c.first;
  }
}

TEST_F(DiskFixture, DeleteRenameFind) {
  Make(1, {3, 5});
  vol().Open(0);
  DiskInfo before;
  vol().GetDiskInfo(before);
  vol().DeleteFile(PadName("F1"), 'C');
  EXPECT_EQ(vol().VolError, errOk);
  DiskInfo after;
  vol().GetDiskInfo(after);
  EXPECT_EQ(after.freeSectors, before.freeSectors);
  EXPECT_EQ(after.FirstFreeLogical(), before.FirstFreeLogical());
  EXPECT_EQ(after.fileCount, 2);
  EXPECT_EQ(after.deletedCount, 1);
  vol().DeleteFile(PadName("F1"), 'C');
  EXPECT_EQ(vol().VolError, errNotFound);
  vol().RenameFile(PadName(std::string_view("F0\0zz", 5)), PadName("F1"), 'C');
  EXPECT_EQ(vol().VolError, errOk);
  EXPECT_EQ(vol().FindFile(PadName("F1"), 'C'), 0);
  EXPECT_EQ(vol().FindFile(PadName("F0"), 'C'), kNoIndex);
  EXPECT_EQ(vol().VolError, errNotFound);
}

// ---- Squeeze -------------------------------------------------------------------------

TEST_F(DiskFixture, SqueezeMovesDataAndCatalogue) {
  Make(1, {10, 40, 0, 3, 20});
  bytes = Slurp(path);
  vol().Open(0);
  vol().DeleteFile(PadName("F0"), 'C');
  vol().DeleteFile(PadName("F3"), 'C');
  rig->ClearTrace();
  vol().Squeeze();
  EXPECT_EQ(vol().VolError, errOk);
  vol().Close(true);
  const auto disk = Slurp(path);
  const SystemImage img = testing::SystemOf(disk);
  const DiskInfo d = InfoOf(img);
  EXPECT_EQ(d.fileCount, 3);
  EXPECT_EQ(d.deletedCount, 0);
  EXPECT_EQ(d.FirstFreeLogical(), 16 + 60);
  EXPECT_EQ(d.freeSectors, 2560 - 76);
  EXPECT_EQ(EntryAt(img, 0).name, PadName("F1"));
  EXPECT_EQ(EntryAt(img, 0).FirstLogical(), 16);
  EXPECT_EQ(Slice(disk, 16 * 256, 40 * 256), Slice(bytes, 26 * 256, 40 * 256));
  EXPECT_EQ(EntryAt(img, 2).name, PadName("F4"));
  EXPECT_EQ(EntryAt(img, 2).FirstLogical(), 56);
  EXPECT_EQ(Slice(disk, 56 * 256, 20 * 256), Slice(bytes, 69 * 256, 20 * 256));
  for (std::size_t k = 3; k < 5; ++k) EXPECT_EQ(img[k * 16], kEndMarker) << k;
}

TEST_F(DiskFixture, MoveSectorsWorksInPiecesOfSixteen) {
  Make(1, {10, 40});
  vol().Open(0);
  rig->ClearTrace();
  vol().MoveSectors(40, 16, 26);
  EXPECT_EQ(vol().VolError, errOk);
  // reads and writes of 16, 16 and 8 sectors, each cut at track ends
  unsigned read = 0;
  for (unsigned c : rig->dmaCounts) read += c;
  EXPECT_EQ(read, 2u * 40 * 256);
  EXPECT_EQ(rig->dmaCounts.front(), 6u * 256);  // 26..31, then 32..41
  const auto disk = Slurp(path);
  EXPECT_EQ(Slice(disk, 16 * 256, 40 * 256), Slice(bytes, 26 * 256, 40 * 256));
}

TEST_F(DiskFixture, FailedSqueezeIsWrittenBackAtProgramEnd) {
  // F1 moves; F3's source has a CRC error and the user fails the move.
  Make(1, {10, 20, 10, 15});
  rig->Fault(16 + 40 + 2, floppy::FaultKind::Crc);
  bytes = Slurp(path);
  vol().Open(0);
  vol().DeleteFile(PadName("F0"), 'C');
  vol().DeleteFile(PadName("F2"), 'C');
  vol().Squeeze();
  EXPECT_EQ(vol().VolError, errAborted);
  EXPECT_TRUE(vol().Changed());
  // The program ends without a Close: the termination procedure writes the image.
  vol().AtProgramEnd();
  const auto disk = Slurp(path);
  const SystemImage img = testing::SystemOf(disk);
  EXPECT_EQ(EntryAt(img, 0).name, PadName("F1"));
  EXPECT_EQ(EntryAt(img, 0).FirstLogical(), 16);
  EXPECT_EQ(img[16], kDeletedMarker);
  EXPECT_EQ(EntryAt(img, 3).name, PadName("F3"));
  EXPECT_EQ(EntryAt(img, 3).FirstLogical(), 56);
  EXPECT_EQ(Slice(disk, 16 * 256, 20 * 256), Slice(bytes, 26 * 256, 20 * 256));
}

TEST_F(DiskFixture, NoWriteBackAtProgramEndWithoutAMove) {
  Make(1, {10, 20});
  vol().Open(0);
  vol().DeleteFile(PadName("F0"), 'C');
  rig->ClearTrace();
  vol().AtProgramEnd();
  EXPECT_TRUE(rig->dmaCounts.empty());
}

// ---- Real disks written by other tools --------------------------------------------------

std::string TestImage(const char* name) {
  return std::string(TOL_TESTDATA) + "/trdos/images/" + name;
}

// A writable copy of a real image in a temporary directory.
std::string CopyOf(const TempDir& dir, const char* name) {
  const std::string copy = dir / name;
  std::filesystem::copy_file(TestImage(name), copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return copy;
}

TEST(TrVolRealDisks, OpenAndWalkEveryImage) {
  if (!std::filesystem::exists(TOL_TESTDATA "/trdos/images")) GTEST_SKIP() << "no test material at " TOL_TESTDATA;
  struct Case { const char* name; VolErrorCode open; int fileCount; };
  const Case cases[] = {
      {"empty-peer.trd", errOk, 0},       {"empty-label.trd", errOk, 0},
      {"basic-vars.trd", errOk, 5},       {"full-catalogue.trd", errOk, 128},
      {"not-trdos-type-00.trd", errNotTrdos, -1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string copy = CopyOf(dir, c.name);
    Rig rig(copy);
    rig.vol->Open(0);
    EXPECT_EQ(rig.vol->VolError, c.open) << c.name;
    if (c.fileCount < 0) continue;
    DiskInfo d;
    rig.vol->GetDiskInfo(d);
    EXPECT_EQ(d.fileCount, c.fileCount) << c.name;
  }
}

TEST(TrVolRealDisks, CreateOnAFullCatalogue) {
  if (!std::filesystem::exists(TOL_TESTDATA "/trdos/images")) GTEST_SKIP() << "no test material";
  TempDir dir;
  const std::string copy = CopyOf(dir, "full-catalogue.trd");
  Rig rig(copy);
  rig.vol->Open(0);
  EXPECT_EQ(rig.vol->CreateFile(PadName("NEWFILE"), 'C'), kNoIndex);
  EXPECT_EQ(rig.vol->VolError, errCatalogueFull);
  EXPECT_FALSE(rig.vol->Changed());
}

TEST(TrVolRealDisks, StaleFirstFreeDoesNotOverwriteTheLastFile) {
  if (!std::filesystem::exists(TOL_TESTDATA "/trdos/images")) GTEST_SKIP() << "no test material";
  TempDir dir;
  const std::string copy = CopyOf(dir, "stale-first-free.trd");
  const auto before = Slurp(copy);
  Rig rig(copy);
  rig.vol->Open(0);
  ASSERT_EQ(rig.vol->VolError, errOk);
  DiskInfo d;
  rig.vol->GetDiskInfo(d);
  const std::uint16_t last = static_cast<std::uint16_t>(d.fileCount - 1);
  SystemImage img{};
  std::copy(rig.vol->Image().begin(), rig.vol->Image().end(), img.begin());
  const CatalogueEntry e = EntryAt(img, last);
  const unsigned end = e.FirstLogical() + e.sectorCount;
  const std::uint16_t i = rig.vol->CreateFile(PadName("NEWFILE"), 'C');
  ASSERT_EQ(rig.vol->VolError, errOk);
  rig.Fill(kBuf, 512, 0x99);
  rig.vol->WriteFileData(i, 0, 512, kBuf);
  ASSERT_EQ(rig.vol->VolError, errOk);
  rig.vol->Close(true);
  const auto after = Slurp(copy);
  EXPECT_EQ(Slice(after, e.FirstLogical() * 256u, e.sectorCount * 256u),
            Slice(before, e.FirstLogical() * 256u, e.sectorCount * 256u));
  EXPECT_EQ(Slice(after, end * 256, 512), std::vector<std::uint8_t>(512, 0x99));
}

}  // namespace
}  // namespace tol::trdisk
