// The floppy adapter driven through its ports as a BIOS would.
#include <gtest/gtest.h>

#include "fdc_rig.h"
#include "platform/floppy/faults.h"

namespace tol::testing {
namespace {

using floppy::DriveType;

constexpr uint32_t kBuffer = 0x30000;
constexpr uint8_t kRead = 0x66;    // MFM + skip deleted
constexpr uint8_t kWrite = 0x45;

class Upd765Test : public ::testing::Test {
 protected:
  void SetUp() override {
    image = dir / "a.trd";
    WriteTrd(image, 80, 2);
  }
  // A rig with the motor on, reset at the given rate and recalibrated.
  std::unique_ptr<FdcRig> Ready(const std::string& path, DriveType type = DriveType::M12, uint8_t rate = 1,
                                const std::string& faults = {}) {
    auto rig = std::make_unique<FdcRig>(FdcRig::OneDrive(path, type, faults));
    rig->MotorOn(0);
    EXPECT_TRUE(rig->Reset(rate));
    EXPECT_EQ(rig->Recalibrate(0), (std::vector<uint8_t>{0x20, 0}));
    return rig;
  }
  std::vector<uint8_t> Memory(FdcRig& rig, uint32_t address, size_t bytes) {
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = rig.pc.machine().memory().Read(address + uint32_t(i));
    return out;
  }
  static std::vector<uint8_t> Pattern(unsigned firstLogical, unsigned sectors) {
    std::vector<uint8_t> out;
    for (unsigned l = firstLogical; l < firstLogical + sectors; ++l)
      for (unsigned i = 0; i < 256; ++i) out.push_back(PatternByte(l, i));
    return out;
  }
  TempDir dir;
  std::string image;
};

TEST_F(Upd765Test, ResetGivesOneInterruptAndFourReadyChangedStatuses) {
  FdcRig rig(FdcRig::OneDrive(image));
  rig.m.Out(kDorPort, 0x08);
  EXPECT_EQ(rig.Msr(), 0x00) << "held in reset";
  rig.m.Out(kDorPort, 0x0C);
  ASSERT_TRUE(rig.WaitIrq());
  EXPECT_EQ(rig.Msr(), 0x80);
  for (uint8_t unit = 0; unit < 4; ++unit) EXPECT_EQ(rig.SenseInterrupt(), (std::vector<uint8_t>{uint8_t(0xC0 | unit), 0}));
  EXPECT_EQ(rig.SenseInterrupt(), (std::vector<uint8_t>{0x80})) << "nothing pending: invalid";
  EXPECT_EQ(rig.irqCount, 1);
}

TEST_F(Upd765Test, ResetStatusesGiveWayToANewInterrupt) {
  FdcRig rig(FdcRig::OneDrive(image));
  rig.MotorOn(0);
  ASSERT_TRUE(rig.Reset(1));  // collects only the first status, as a BIOS does
  EXPECT_EQ(rig.Recalibrate(0), (std::vector<uint8_t>{0x20, 0}));
}

TEST_F(Upd765Test, InvalidCommandAnswersOneByteWithoutInterrupt) {
  FdcRig rig(FdcRig::OneDrive(image));
  for (uint8_t op : {0x00, 0x01, 0x0E, 0x10, 0x14, 0x1F}) {
    ASSERT_TRUE(rig.Send(op));
    EXPECT_EQ(rig.Msr(), 0xD0);
    EXPECT_EQ(rig.Results(), (std::vector<uint8_t>{0x80})) << int(op);
    EXPECT_EQ(rig.Msr(), 0x80);
  }
  EXPECT_EQ(rig.irqCount, 0);
}

TEST_F(Upd765Test, SeekStepsTheHeadAndReportsSeekEnd) {
  auto rig = Ready(image);
  ASSERT_TRUE(rig->SendAll({0x0F, 0x00, 30}));
  EXPECT_EQ(rig->Msr() & 0x1F, 0x01) << "drive 0 busy while seeking";
  const auto start = rig->m.Now();
  ASSERT_TRUE(rig->WaitIrq());
  // SRT Dh: 3 units of 1.67 ms at 300 kbit/s per step.
  EXPECT_NEAR(double(rig->m.Now() - start) / 1e6, 30 * 5.0, 12.0);
  EXPECT_EQ(rig->SenseInterrupt(), (std::vector<uint8_t>{0x20, 30}));
  EXPECT_EQ(rig->pc.drive(0)->head(), 30);
  EXPECT_EQ(rig->Msr(), 0x80);
  EXPECT_EQ(rig->Seek(0, 12, 1), (std::vector<uint8_t>{0x20, 12})) << "head bit not reported";
  EXPECT_EQ(rig->pc.drive(0)->head(), 12);
}

TEST_F(Upd765Test, SeekWithTheMotorOffMovesNothing) {
  auto rig = Ready(image);
  rig->m.Out(kDorPort, 0x0C);  // motor off: the drive is not selected
  EXPECT_EQ(rig->Seek(0, 20), (std::vector<uint8_t>{0x20, 20})) << "the controller only counts pulses";
  EXPECT_EQ(rig->pc.drive(0)->head(), 0);
  EXPECT_EQ(rig->Recalibrate(0), (std::vector<uint8_t>{0x70, 0})) << "track 0 never seen";
}

TEST_F(Upd765Test, RecalibrateFromFarOutNeedsTwoAttempts) {
  auto rig = Ready(image);
  EXPECT_EQ(rig->Seek(0, 83), (std::vector<uint8_t>{0x20, 83}));
  EXPECT_EQ(rig->pc.drive(0)->head(), 83);
  EXPECT_EQ(rig->Recalibrate(0), (std::vector<uint8_t>{0x70, 0})) << "79 pulses are not enough";
  EXPECT_EQ(rig->Recalibrate(0), (std::vector<uint8_t>{0x20, 0}));
  EXPECT_EQ(rig->pc.drive(0)->head(), 0);
}

TEST_F(Upd765Test, ReadToTheEndOfTheTrack) {
  auto rig = Ready(image);
  ASSERT_EQ(rig->Seek(0, 3)[0], 0x20);
  rig->SetupDma(0x46, kBuffer, 16 * 256);
  // Cylinder 3 head 1 is logical track 7.
  const auto r = rig->Data(kRead, 0, 1, 3, 0, 1, 1, 16);
  EXPECT_EQ(r, (std::vector<uint8_t>{0x04, 0, 0, 4, 0, 1, 1})) << "C+1, R=1 after EOT with TC";
  EXPECT_EQ(Memory(*rig, kBuffer, 4096), Pattern(7 * 16, 16));
  EXPECT_TRUE(rig->m.dma().TerminalCountReached(2));
}

TEST_F(Upd765Test, TerminalCountStopsTheReadMidTrack) {
  auto rig = Ready(image);
  rig->SetupDma(0x46, kBuffer, 3 * 256);
  EXPECT_EQ(rig->Data(kRead, 0, 0, 0, 0, 5, 1, 16), (std::vector<uint8_t>{0x00, 0, 0, 0, 0, 8, 1}));
  EXPECT_EQ(Memory(*rig, kBuffer, 768), Pattern(4, 3));
  EXPECT_EQ(Memory(*rig, kBuffer + 768, 4), (std::vector<uint8_t>(4, 0)));
  // Sectors 14 to 16: TC in the last sector gives the next cylinder.
  rig->SetupDma(0x46, kBuffer, 3 * 256);
  EXPECT_EQ(rig->Data(kRead, 0, 0, 0, 0, 14, 1, 16), (std::vector<uint8_t>{0x00, 0, 0, 1, 0, 1, 1}));
}

TEST_F(Upd765Test, ReadPastEndOfTrackWithoutTerminalCount) {
  auto rig = Ready(image);
  rig->SetupDma(0x46, kBuffer, 8 * 256);
  EXPECT_EQ(rig->Data(kRead, 0, 0, 0, 0, 15, 1, 16), (std::vector<uint8_t>{0x40, 0x80, 0, 0, 0, 16, 1}));
}

TEST_F(Upd765Test, TerminalCountInsideASectorStillEndsAfterIt) {
  auto rig = Ready(image);
  rig->SetupDma(0x46, kBuffer, 300);
  EXPECT_EQ(rig->Data(kRead, 0, 0, 0, 0, 1, 1, 16), (std::vector<uint8_t>{0x00, 0, 0, 0, 0, 3, 1}));
  EXPECT_EQ(Memory(*rig, kBuffer + 299, 2), (std::vector<uint8_t>{PatternByte(1, 43), 0}));
}

TEST_F(Upd765Test, MultiTrackReadContinuesOnHeadOne) {
  // A disk whose IDs carry the real head number.
  FdcRig rig(FdcRig::OneDrive(""));
  floppy::Disk disk(floppy::TrackPitch::Tpi96);
  for (unsigned side = 0; side < 2; ++side) {
    floppy::LayTrdTrack(disk, 0, side, 0, nullptr);
    for (auto& s : disk.mutableTrack(0, side)->sectors) {
      s.id.h = uint8_t(side);
      s.data.assign(256, uint8_t(side * 16 + s.id.r));
    }
  }
  rig.pc.drive(0)->Insert(disk);
  rig.MotorOn(0);
  ASSERT_TRUE(rig.Reset(1));
  rig.Recalibrate(0);
  rig.SetupDma(0x46, kBuffer, 32 * 256);
  EXPECT_EQ(rig.Data(0xE6, 0, 0, 0, 0, 1, 1, 16), (std::vector<uint8_t>{0x04, 0, 0, 1, 0, 1, 1}));
  EXPECT_EQ(Memory(rig, kBuffer + 16 * 256, 1)[0], 16 + 1);
  // TC at the end of head 0 with MT: same cylinder, head 1, sector 1.
  rig.SetupDma(0x46, kBuffer, 16 * 256);
  EXPECT_EQ(rig.Data(0xE6, 0, 0, 0, 0, 1, 1, 16), (std::vector<uint8_t>{0x00, 0, 0, 0, 1, 1, 1}));
  // Without MT the side change is not made: a TR-DOS style H=0 read of side 1 finds nothing.
  rig.SetupDma(0x46, kBuffer, 256);
  EXPECT_EQ(rig.Data(kRead, 0, 1, 0, 0, 1, 1, 16)[1], 0x04) << "no data";
}

TEST_F(Upd765Test, WriteThenReadBackReachesTheFileAtOnce) {
  auto rig = Ready(image);
  ASSERT_EQ(rig->Seek(0, 2)[0], 0x20);
  std::vector<uint8_t> data(512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i ^ 0x5A);
  rig->m.memory().WriteBlock(kBuffer, data);
  rig->SetupDma(0x4A, kBuffer, 512);
  EXPECT_EQ(rig->Data(kWrite, 0, 1, 2, 0, 7, 1, 16), (std::vector<uint8_t>{0x04, 0, 0, 2, 0, 9, 1}));
  // Cylinder 2 head 1 sector 7 is logical sector (2*2+1)*16+6 = 86.
  const auto file = Slurp(image);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 86 * 256, file.begin() + 88 * 256), data);
  rig->SetupDma(0x46, kBuffer + 0x1000, 512);
  EXPECT_EQ(rig->Data(kRead, 0, 1, 2, 0, 7, 1, 16)[0], 0x04);
  EXPECT_EQ(Memory(*rig, kBuffer + 0x1000, 512), data);
}

TEST_F(Upd765Test, FormatLaysDownTheIdListAndFill) {
  auto rig = Ready(image);
  ASSERT_EQ(rig->Seek(0, 1)[0], 0x20);
  std::vector<uint8_t> ids;
  const uint8_t order[16] = {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16};
  for (uint8_t r : order) ids.insert(ids.end(), {1, 0, r, 1});
  rig->m.memory().WriteBlock(kBuffer, ids);
  rig->SetupDma(0x4A, kBuffer, 4096);
  const auto r = rig->Format(0, 0, 1, 16, 0x32, 0xE5);
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[0], 0x00);
  const floppy::Track* t = rig->pc.drive(0)->TrackUnderHead(0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->sectors.size(), 16u);
  EXPECT_EQ(t->sectors[1].id, (floppy::SectorId{1, 0, 9, 1}));
  rig->SetupDma(0x46, kBuffer, 16 * 256);
  EXPECT_EQ(rig->Data(kRead, 0, 0, 1, 0, 1, 1, 16)[0], 0x00);
  EXPECT_EQ(Memory(*rig, kBuffer, 4096), std::vector<uint8_t>(4096, 0xE5));
  const auto file = Slurp(image);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 2 * 4096, file.begin() + 3 * 4096), std::vector<uint8_t>(4096, 0xE5));
  EXPECT_EQ(file.size(), 655360u);
}

// Formats every cylinder of a 40x2 layout, double-stepped, over an 80x2 image
// and writes a disk-information sector with the new type byte.
TEST_F(Upd765Test, FormattingAnotherGeometryRewritesTheFile) {
  auto rig = Ready(image);
  for (uint8_t c = 0; c < 40; ++c) {
    ASSERT_EQ(rig->Seek(0, uint8_t(2 * c))[0], 0x20);
    for (unsigned head = 0; head < 2; ++head) {
      std::vector<uint8_t> ids;
      for (uint8_t r = 1; r <= 16; ++r) ids.insert(ids.end(), {c, 0, r, 1});
      rig->m.memory().WriteBlock(kBuffer, ids);
      rig->SetupDma(0x4A, kBuffer, 4096);
      ASSERT_EQ(rig->Format(0, head, 1, 16, 0x32, uint8_t(c + head)).at(0), head << 2);
    }
  }
  EXPECT_EQ(Slurp(image).size(), 655360u) << "old layout kept until the type is known";
  std::vector<uint8_t> info(256, 0);
  info[0xE3] = 0x17;
  info[0xE7] = 0x10;
  rig->m.memory().WriteBlock(kBuffer, info);
  rig->Seek(0, 0);
  rig->SetupDma(0x4A, kBuffer, 256);
  ASSERT_EQ(rig->Data(kWrite, 0, 0, 0, 0, 9, 1, 16)[0], 0x00);
  const auto file = Slurp(image);
  ASSERT_EQ(file.size(), 327680u);
  EXPECT_EQ(file[8 * 256 + 0xE3], 0x17);
  EXPECT_EQ(file[(39 * 2 + 1) * 4096 + 100], 40) << "cylinder 39 head 1 filled with 39 + 1";
  EXPECT_EQ(file[(5 * 2) * 4096], 5);
  rig.reset();
  auto reread = floppy::ImageFile::Open(image);
  EXPECT_EQ(reread->geometry(), (trdos::Geometry{40, 2}));
}

// Another program changes the image: the disk-change line goes up at once,
// a write that follows fails as a drive fault (equipment check) until the
// first track was read again, and then lands on the new contents.
TEST_F(Upd765Test, ImageChangedByAnotherProgram) {
  auto rig = Ready(image);
  rig->Seek(0, 1);  // a step clears the change line
  EXPECT_EQ(rig->m.In(0x3F7) & 0x80, 0);
  {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(32 * 256);
    f.put(char(0x5A));
  }
  EXPECT_EQ(rig->m.In(0x3F7) & 0x80, 0x80) << "seen as a disk change";
  rig->m.memory().WriteBlock(kBuffer, std::vector<uint8_t>(256, 0x11));
  rig->SetupDma(0x4A, kBuffer, 256);
  EXPECT_EQ(rig->Data(kWrite, 0, 0, 1, 0, 2, 1, 16), (std::vector<uint8_t>{0x50, 0, 0, 1, 0, 2, 1}));
  rig->SetupDma(0x46, kBuffer, 256);
  ASSERT_EQ(rig->Data(kRead, 0, 0, 1, 0, 1, 1, 16)[0], 0x00);
  EXPECT_EQ(rig->m.memory().Read(kBuffer), 0x5A) << "the new contents";
  rig->SetupDma(0x4A, kBuffer, 256);
  EXPECT_EQ(rig->Data(kWrite, 0, 0, 1, 0, 2, 1, 16)[0], 0x50) << "track 1 is not the first track";
  rig->Seek(0, 0);
  rig->SetupDma(0x46, kBuffer + 512, 256);
  ASSERT_EQ(rig->Data(kRead, 0, 0, 0, 0, 1, 1, 16)[0], 0x00);
  rig->Seek(0, 1);
  rig->SetupDma(0x4A, kBuffer, 256);
  ASSERT_EQ(rig->Data(kWrite, 0, 0, 1, 0, 2, 1, 16)[0], 0x00);
  const auto file = Slurp(image);
  EXPECT_EQ(file[32 * 256], 0x5A);
  EXPECT_EQ(file[33 * 256], 0x5A) << "written over by the read buffer's first byte";
}

TEST_F(Upd765Test, WriteProtectedImageRefusesWriteAndFormat) {
  ::chmod(image.c_str(), 0444);
  auto rig = Ready(image);
  rig->SetupDma(0x4A, kBuffer, 256);
  EXPECT_EQ(rig->Data(kWrite, 0, 0, 0, 0, 1, 1, 16), (std::vector<uint8_t>{0x40, 0x02, 0, 0, 0, 1, 1}));
  rig->SetupDma(0x4A, kBuffer, 64);
  EXPECT_EQ(rig->Format(0, 0, 1, 16, 0x32, 0xE5)[1], 0x02);
  rig->Send(0x04);
  rig->Send(0x00);
  EXPECT_EQ(rig->Results(), (std::vector<uint8_t>{0x28 | 0x40 | 0x10}));
  EXPECT_EQ(Slurp(image)[0], PatternByte(0, 0));
}

TEST_F(Upd765Test, DataCommandNeverEndsWithoutIndexPulses) {
  for (bool motor : {false, true}) {
    SCOPED_TRACE(motor ? "empty drive" : "motor off");
    FdcRig rig(FdcRig::OneDrive(motor ? "" : image));
    if (motor) rig.MotorOn(0);
    ASSERT_TRUE(rig.Reset(1));
    rig.SetupDma(0x46, kBuffer, 256);
    const auto start = rig.m.Now();
    EXPECT_TRUE(rig.Data(kRead, 0, 0, 0, 0, 1, 1, 16).empty()) << "no interrupt within 20 ticks";
    EXPECT_NEAR(double(rig.m.Now() - start) / 1e9, 20 * 0.0549, 0.06);
    EXPECT_EQ(rig.Msr(), 0x10) << "still executing";
    ASSERT_TRUE(rig.Reset(1)) << "a reset brings it back";
    EXPECT_EQ(rig.Msr(), 0x80);
  }
}

TEST_F(Upd765Test, WrongDataRateFindsNoAddressMark) {
  auto rig = Ready(image, DriveType::M12, 2);  // 250 kbit/s in a 360 rpm drive
  rig->SetupDma(0x46, kBuffer, 256);
  const auto start = rig->m.Now();
  EXPECT_EQ(rig->Data(kRead, 0, 0, 0, 0, 1, 1, 16), (std::vector<uint8_t>{0x40, 0x01, 0, 0, 0, 1, 1}));
  EXPECT_GT(rig->m.Now() - start, machine::kSecond / 6) << "two index pulses";
  // The same medium in a 360 KB drive is read at 250 kbit/s.
  const std::string small = dir / "small.trd";
  WriteTrd(small, 40, 2);
  auto dd = Ready(small, DriveType::K360, 2);
  dd->SetupDma(0x46, kBuffer, 256);
  EXPECT_EQ(dd->Data(kRead, 0, 0, 0, 0, 1, 1, 16)[0], 0x00);
  auto hd = Ready(small, DriveType::M12, 0);  // 500 kbit/s
  hd->SetupDma(0x46, kBuffer, 256);
  EXPECT_EQ(hd->Data(kRead, 0, 0, 0, 0, 1, 1, 16)[1], 0x01);
}

TEST_F(Upd765Test, DoubleSteppingIsRealHeadMovement) {
  const std::string small = dir / "forty.trd";
  WriteTrd(small, 40, 2);
  auto rig = Ready(small);
  ASSERT_EQ(rig->Seek(0, 10), (std::vector<uint8_t>{0x20, 10}));
  EXPECT_EQ(rig->pc.drive(0)->head(), 10);
  rig->SetupDma(0x46, kBuffer, 256);
  EXPECT_EQ(rig->Data(kRead, 0, 1, 5, 0, 2, 1, 16)[0], 0x04);
  EXPECT_EQ(Memory(*rig, kBuffer, 256), Pattern((5 * 2 + 1) * 16 + 1, 1));
  // Without double stepping cylinder 5 holds the IDs of cylinder 2: wrong cylinder.
  ASSERT_EQ(rig->Seek(0, 5)[1], 5);
  rig->SetupDma(0x46, kBuffer, 256);
  const auto r = rig->Data(kRead, 0, 0, 5, 0, 2, 1, 16);
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[0], 0x40);
  EXPECT_EQ(r[1], 0x04);
  EXPECT_EQ(r[2], 0x10);
  // READ ID over physical track 11 sees the wide track of cylinder 5.
  rig->Seek(0, 11);
  rig->Send(0x4A);
  rig->Send(0x00);
  ASSERT_TRUE(rig->WaitIrq());
  const auto id = rig->Results();
  ASSERT_EQ(id.size(), 7u);
  EXPECT_EQ(id[0], 0x00);
  EXPECT_EQ(id[3], 5);
}

TEST_F(Upd765Test, DmaWrapsInsideItsPage) {
  auto rig = Ready(image);
  rig->SetupDma(0x46, 0x1FF00, 512);
  ASSERT_EQ(rig->Data(kRead, 0, 0, 0, 0, 1, 1, 16)[0], 0x00);
  EXPECT_EQ(Memory(*rig, 0x1FF00, 256), Pattern(0, 1));
  EXPECT_EQ(Memory(*rig, 0x10000, 256), Pattern(1, 1)) << "the address wraps, the page stays";
  EXPECT_EQ(Memory(*rig, 0x20000, 4), (std::vector<uint8_t>(4, 0)));
  // Verify mode runs the cycles and stores nothing.
  rig->SetupDma(0x42, 0x50000, 512);
  ASSERT_EQ(rig->Data(kRead, 0, 0, 0, 0, 1, 1, 16)[0], 0x00);
  EXPECT_EQ(Memory(*rig, 0x50000, 512), std::vector<uint8_t>(512, 0));
  // Page register bits above 19 do not exist: no transfer leaves the 1 MB.
  rig->SetupDma(0x46, 0x10000, 256);
  rig->m.Out(0x81, 0xF4);
  ASSERT_EQ(rig->Data(kRead, 0, 0, 0, 0, 1, 1, 16)[0], 0x00);
  EXPECT_EQ(Memory(*rig, 0x40000, 256), Pattern(0, 1));
}

TEST_F(Upd765Test, MaskedDmaChannelGivesOverrun) {
  auto rig = Ready(image);
  rig->SetupDma(0x46, kBuffer, 256);
  rig->m.Out(0x0A, 0x06);
  EXPECT_EQ(rig->Data(kRead, 0, 0, 0, 0, 1, 1, 16)[1], 0x10);
}

TEST_F(Upd765Test, DorBitThreeGatesTheInterrupt) {
  auto rig = Ready(image);
  rig->m.Out(kDorPort, 0x14);  // running, motor A, DMA and IRQ disconnected
  ASSERT_TRUE(rig->SendAll({0x0F, 0x00, 4}));
  EXPECT_FALSE(rig->WaitIrq(3));
  EXPECT_TRUE(rig->pc.fdc().interruptLine());
  rig->m.Out(kDorPort, 0x1C);
  EXPECT_TRUE(rig->irq) << "delivered once the line is connected";
  EXPECT_EQ(rig->SenseInterrupt(), (std::vector<uint8_t>{0x20, 4}));
}

TEST_F(Upd765Test, InjectedFaultsShowInTheStatus) {
  // Logical 17 = C0 H1 R2; 33 = C1 H0 R2; track 5 = C2 H1; 40 = C1 H0 R9.
  auto rig = Ready(image, DriveType::M12, 1, "crc:17,missing:33,unformatted:5,nodata:40");
  rig->SetupDma(0x46, kBuffer, 16 * 256);
  EXPECT_EQ(rig->Data(kRead, 0, 1, 0, 0, 1, 1, 16), (std::vector<uint8_t>{0x44, 0x20, 0x20, 0, 0, 2, 1}));
  rig->Seek(0, 1);
  rig->SetupDma(0x46, kBuffer, 256);
  EXPECT_EQ(rig->Data(kRead, 0, 0, 1, 0, 2, 1, 16), (std::vector<uint8_t>{0x40, 0x04, 0, 1, 0, 2, 1}));
  rig->SetupDma(0x46, kBuffer, 256);
  EXPECT_EQ(rig->Data(kRead, 0, 0, 1, 0, 9, 1, 16), (std::vector<uint8_t>{0x40, 0x01, 0x01, 1, 0, 9, 1}));
  rig->Seek(0, 2);
  rig->SetupDma(0x46, kBuffer, 256);
  EXPECT_EQ(rig->Data(kRead, 0, 1, 2, 0, 1, 1, 16)[1], 0x01);
  // A fresh write replaces the bad data field.
  rig->Seek(0, 0);
  rig->SetupDma(0x4A, kBuffer, 256);
  EXPECT_EQ(rig->Data(kWrite, 0, 1, 0, 0, 2, 1, 16)[0], 0x04);
  rig->SetupDma(0x46, kBuffer, 256);
  EXPECT_EQ(rig->Data(kRead, 0, 1, 0, 0, 2, 1, 16)[0], 0x04);
}

TEST_F(Upd765Test, DeletedSectorsAreSkippedOrEndTheRead) {
  auto rig = Ready(image, DriveType::M12, 1, "deleted:2");
  rig->SetupDma(0x46, kBuffer, 2 * 256);
  // With SK the deleted sector 3 is passed over and sector 4 comes second.
  EXPECT_EQ(rig->Data(0x66, 0, 0, 0, 0, 2, 1, 16), (std::vector<uint8_t>{0x00, 0, 0x40, 0, 0, 5, 1}));
  EXPECT_EQ(Memory(*rig, kBuffer + 256, 256), Pattern(3, 1));
  // Without SK it is read, and the command ends there with the address not incremented.
  struct Case {
    const char* what;
    uint8_t r;
    uint16_t dmaBytes;
    std::vector<uint8_t> result;
  };
  const Case cases[] = {
      {"deleted sector second", 2, 4 * 256, {0x00, 0, 0x40, 0, 0, 3, 1}},
      {"deleted sector first", 3, 4 * 256, {0x00, 0, 0x40, 0, 0, 3, 1}},
      {"terminal count on the deleted sector", 2, 2 * 256, {0x00, 0, 0x40, 0, 0, 3, 1}},
  };
  for (const Case& c : cases) {
    rig->m.memory().WriteBlock(kBuffer, std::vector<uint8_t>(4 * 256, 0));
    rig->SetupDma(0x46, kBuffer, c.dmaBytes);
    EXPECT_EQ(rig->Data(0x46, 0, 0, 0, 0, c.r, 1, 16), c.result) << c.what;
    EXPECT_EQ(Memory(*rig, kBuffer + (3 - c.r) * 256, 256), Pattern(2, 1)) << c.what << ": the deleted sector is read";
    EXPECT_EQ(Memory(*rig, kBuffer + (4 - c.r) * 256, 4), std::vector<uint8_t>(4, 0)) << c.what << ": nothing after it";
  }
}

TEST_F(Upd765Test, DeletedDataCommandsAndReadTrack) {
  auto rig = Ready(image);
  // WRITE DELETED DATA marks sector 5; READ DELETED DATA reads it, READ DATA with SK passes over it.
  std::vector<uint8_t> data(256, 0x77);
  rig->m.memory().WriteBlock(kBuffer, data);
  rig->SetupDma(0x4A, kBuffer, 256);
  EXPECT_EQ(rig->Data(0x49, 0, 0, 0, 0, 5, 1, 16)[0], 0x00);
  rig->SetupDma(0x46, kBuffer + 0x1000, 256);
  EXPECT_EQ(rig->Data(0x4C, 0, 0, 0, 0, 5, 1, 16), (std::vector<uint8_t>{0x00, 0, 0, 0, 0, 6, 1}));
  EXPECT_EQ(Memory(*rig, kBuffer + 0x1000, 256), data);
  // READ DELETED DATA over a normal sector without SK: read, control mark, stop.
  rig->SetupDma(0x46, kBuffer, 2 * 256);
  EXPECT_EQ(rig->Data(0x4C, 0, 0, 0, 0, 6, 1, 16), (std::vector<uint8_t>{0x00, 0, 0x40, 0, 0, 6, 1}));
  // READ TRACK reads from the index in physical order whatever R asks for.
  rig->SetupDma(0x46, kBuffer, 3 * 256);
  const auto r = rig->Data(0x42, 0, 0, 0, 0, 9, 1, 16);
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[0], 0x00);
  EXPECT_EQ(Memory(*rig, kBuffer, 512), Pattern(0, 2));
}

TEST_F(Upd765Test, NonDmaModePassesBytesThroughTheDataRegister) {
  auto rig = Ready(image);
  ASSERT_TRUE(rig->SendAll({0x03, 0xDF, 0x03}));  // ND: no DMA
  ASSERT_TRUE(rig->SendAll({0x66, 0x00, 0, 0, 3, 1, 3, 0x20, 0xFF}));
  std::vector<uint8_t> got;
  for (int polls = 0; polls < 1000000 && got.size() < 256; ++polls) {
    const uint8_t msr = rig->Msr();
    if (msr == 0xF0) got.push_back(rig->m.In(kDataPort));
  }
  EXPECT_EQ(got, Pattern(2, 1));
  ASSERT_TRUE(rig->WaitIrq());
  EXPECT_EQ(rig->Results(), (std::vector<uint8_t>{0x40, 0x80, 0, 0, 0, 3, 1})) << "no TC without DMA: end of cylinder";
  // A CPU that does not take the bytes overruns.
  ASSERT_TRUE(rig->SendAll({0x66, 0x00, 0, 0, 3, 1, 3, 0x20, 0xFF}));
  ASSERT_TRUE(rig->WaitIrq());
  EXPECT_EQ(rig->Results()[1], 0x10);
  // Writing: the CPU gives the bytes.
  ASSERT_TRUE(rig->SendAll({0x45, 0x00, 0, 0, 4, 1, 4, 0x20, 0xFF}));
  int given = 0;
  for (int polls = 0; polls < 1000000 && given < 256; ++polls)
    if (rig->Msr() == 0xB0) rig->m.Out(kDataPort, uint8_t(given++));
  ASSERT_TRUE(rig->WaitIrq());
  EXPECT_EQ(rig->Results()[1], 0x80);
  EXPECT_EQ(Slurp(image)[3 * 256 + 200], 200);
}

TEST_F(Upd765Test, MismatchesFindNoSector) {
  struct Case {
    const char* what;
    uint8_t op, c, h, r, n;
    uint8_t st1;
  };
  const Case cases[] = {
      {"single density asked", 0x06, 0, 0, 1, 1, 0x01},
      {"size code differs", 0x66, 0, 0, 1, 2, 0x04},
      {"head byte differs", 0x66, 0, 1, 1, 1, 0x04},
      {"no such sector", 0x66, 0, 0, 17, 1, 0x04},
  };
  auto rig = Ready(image);
  for (const Case& c : cases) {
    rig->SetupDma(0x46, kBuffer, 256);
    const auto r = rig->Data(c.op, 0, 0, c.c, c.h, c.r, c.n, 16);
    ASSERT_EQ(r.size(), 7u) << c.what;
    EXPECT_EQ(r[0], 0x40) << c.what;
    EXPECT_EQ(r[1], c.st1) << c.what;
  }
  // READ ID over an unformatted track (cylinder 80 of an 80-cylinder disk).
  rig->Seek(0, 80);
  rig->SendAll({0x4A, 0x00});
  ASSERT_TRUE(rig->WaitIrq());
  const auto id = rig->Results();
  ASSERT_EQ(id.size(), 7u);
  EXPECT_EQ(id[0], 0x40);
  EXPECT_EQ(id[1], 0x01);
}

TEST_F(Upd765Test, DiskChangeLineClearsWithAStepOverADisk) {
  FdcRig rig(FdcRig::OneDrive(image));
  rig.MotorOn(0);
  EXPECT_EQ(rig.m.In(0x3F7) & 0x80, 0x80) << "a disk was put in";
  ASSERT_TRUE(rig.Reset(1));
  rig.Seek(0, 1);
  EXPECT_EQ(rig.m.In(0x3F7) & 0x80, 0);
  rig.pc.Eject(0);
  rig.Seek(0, 2);
  EXPECT_EQ(rig.m.In(0x3F7) & 0x80, 0x80) << "no disk: the line stays";
}

TEST_F(Upd765Test, SenseDriveStatusAndReadId) {
  auto rig = Ready(image);
  // The lines come from the drive the DOR selects, whatever unit the command names.
  rig->SendAll({0x04, 0x05});
  EXPECT_EQ(rig->Results(), (std::vector<uint8_t>{0x28 | 0x10 | 0x04 | 0x01}));
  rig->SendAll({0x04, 0x04});
  EXPECT_EQ(rig->Results(), (std::vector<uint8_t>{0x28 | 0x10 | 0x04}));
  rig->m.Out(kDorPort, 0x0C);  // motor off: no drive selected, no track 0 signal
  rig->SendAll({0x04, 0x00});
  EXPECT_EQ(rig->Results(), (std::vector<uint8_t>{0x28}));
  rig->m.Out(kDorPort, 0x1C);
  rig->Seek(0, 7);
  rig->SendAll({0x4A, 0x04});
  ASSERT_TRUE(rig->WaitIrq());
  const auto r = rig->Results();
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[0], 0x04);
  EXPECT_EQ(r[3], 7);
  EXPECT_EQ(r[5] >= 1 && r[5] <= 16, true);
}

TEST_F(Upd765Test, TimingsFollowTheRotation) {
  auto rig = Ready(image);
  rig->SetupDma(0x46, kBuffer, 16 * 256);
  const auto start = rig->m.Now();
  ASSERT_EQ(rig->Data(kRead, 0, 0, 0, 0, 1, 1, 16)[0], 0x00);
  const double ms = double(rig->m.Now() - start) / 1e6;
  // One revolution at 360 rpm is 166.7 ms: a whole track takes one to two of them.
  EXPECT_GT(ms, 150.0);
  EXPECT_LT(ms, 340.0);
}

TEST_F(Upd765Test, DriveBusyBitsShowInEveryPhaseUntilSensed) {
  auto rig = Ready(image);
  // SEEK of unit 1 to where it is: done at once, but its busy bit stays until SENSE INTERRUPT STATUS.
  ASSERT_TRUE(rig->SendAll({0x0F, 0x01, 0}));
  ASSERT_TRUE(rig->WaitIrq());
  EXPECT_EQ(rig->Msr(), 0x82) << "command phase";
  ASSERT_TRUE(rig->SendAll({0x4A, 0x00}));  // READ ID on unit 0
  EXPECT_EQ(rig->Msr(), 0x12) << "execution phase";
  for (int i = 0; i < 100000 && rig->Msr() != 0xD2; ++i) rig->m.Delay(1);
  EXPECT_EQ(rig->Msr(), 0xD2) << "result phase";
  EXPECT_EQ(rig->Results().size(), 7u);
  EXPECT_EQ(rig->SenseInterrupt(), (std::vector<uint8_t>{0x21, 0}));
  EXPECT_EQ(rig->Msr(), 0x80);
}

TEST_F(Upd765Test, WriteRepairsABadDataField) {
  // Logical 34 = C1 H0 R3.
  struct Case {
    const char* faults;
    std::vector<uint8_t> readBefore;
  };
  const Case cases[] = {
      {"crc:34", {0x40, 0x20, 0x20, 1, 0, 3, 1}},
      {"nodata:34", {0x40, 0x01, 0x01, 1, 0, 3, 1}},
  };
  const std::vector<uint8_t> fresh(256, 0x5A);
  for (const Case& c : cases) {
    auto rig = Ready(image, DriveType::M12, 1, c.faults);
    rig->Seek(0, 1);
    rig->SetupDma(0x46, kBuffer, 256);
    EXPECT_EQ(rig->Data(kRead, 0, 0, 1, 0, 3, 1, 16), c.readBefore) << c.faults;
    rig->m.memory().WriteBlock(kBuffer, fresh);
    rig->SetupDma(0x4A, kBuffer, 256);
    EXPECT_EQ(rig->Data(kWrite, 0, 0, 1, 0, 3, 1, 16), (std::vector<uint8_t>{0x00, 0, 0, 1, 0, 4, 1})) << c.faults;
    rig->SetupDma(0x46, kBuffer + 0x1000, 256);
    EXPECT_EQ(rig->Data(kRead, 0, 0, 1, 0, 3, 1, 16), (std::vector<uint8_t>{0x00, 0, 0, 1, 0, 4, 1})) << c.faults;
    EXPECT_EQ(Memory(*rig, kBuffer + 0x1000, 256), fresh) << c.faults;
  }
}

TEST_F(Upd765Test, FormatOverrunStopsTheWritingAtOnce) {
  auto rig = Ready(image);
  // Read sector 16 so that the next index pulse is close.
  rig->SetupDma(0x46, kBuffer, 256);
  ASSERT_EQ(rig->Data(kRead, 0, 0, 0, 0, 16, 1, 16)[0], 0x00);
  // FORMAT TRACK with the channel left masked: no ID bytes come, the first request overruns.
  rig->SetupDma(0x4A, kBuffer, 64);
  rig->m.Out(0x0A, 0x06);
  const auto start = rig->m.Now();
  EXPECT_EQ(rig->Format(0, 0, 1, 16, 0x32, 0xE5), (std::vector<uint8_t>{0x40, 0x10, 0, 0, 0, 0, 1}));
  EXPECT_LT(rig->m.Now() - start, 50 * machine::kMillisecond) << "ends at the overrun, not a revolution later";
  // Only the start of the track was written over: sector 1 is gone, the others are as they were.
  rig->SetupDma(0x46, kBuffer, 256);
  EXPECT_EQ(rig->Data(kRead, 0, 0, 0, 0, 1, 1, 16)[1], 0x04);
  rig->SetupDma(0x46, kBuffer, 7 * 256);
  EXPECT_EQ(rig->Data(kRead, 0, 0, 0, 0, 2, 1, 16), (std::vector<uint8_t>{0x00, 0, 0, 0, 0, 9, 1}));
  EXPECT_EQ(Memory(*rig, kBuffer, 7 * 256), Pattern(1, 7));
  rig->SetupDma(0x46, kBuffer, 7 * 256);
  EXPECT_EQ(rig->Data(kRead, 0, 0, 0, 0, 10, 1, 16), (std::vector<uint8_t>{0x00, 0, 0, 1, 0, 1, 1}));
  EXPECT_EQ(Memory(*rig, kBuffer, 7 * 256), Pattern(9, 7));
  const auto file = Slurp(image);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 256, file.begin() + 512), Pattern(1, 1));
}

}  // namespace
}  // namespace tol::testing
