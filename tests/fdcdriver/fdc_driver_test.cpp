// The floppy driver against the emulated controller, DMA and interrupt
// controller: the exact bytes it sends, the status it leaves, what reaches
// memory and the disk, and its time-outs on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/program_frame.h"
#include "platform/floppy/faults.h"
#include "tests/fdcdriver/fdc_rig.h"

namespace tol::trdisk::testing {
namespace {

constexpr std::uint16_t kDor = machine::kFloppyDorPort;
constexpr std::uint16_t kData = machine::kFloppyDataPort;
constexpr std::uint16_t kRate = machine::kFloppyDirPort;
constexpr std::uint16_t kDmaMode = 0x0B;
constexpr std::uint16_t kDmaAddress = 0x04;
constexpr std::uint16_t kDmaCount = 0x05;
constexpr std::uint16_t kDmaPage = 0x81;
constexpr std::uint16_t kFdcFirst = 0x3F0;
constexpr std::uint16_t kFdcLast = 0x3F7;
constexpr std::uint8_t kRate300 = 1;
constexpr std::uint16_t kBdaRecal = machine::kBdaRecalibrate;
constexpr std::uint16_t kBdaMotors = machine::kBdaMotorStatus;
constexpr std::uint16_t kBdaCountdown = machine::kBdaMotorCountdown;
constexpr trdos::Geometry kGeometry80x2{80, 2};

using Bytes = std::vector<std::uint8_t>;

// The sector pattern of a run of sectors on one track.
Bytes Pattern(unsigned c, unsigned s, unsigned firstR, unsigned count) {
  Bytes out;
  for (unsigned r = firstR; r < firstR + count; ++r)
    for (unsigned i = 0; i < kSectorBytes; ++i) out.push_back(PatternByte(c, s, r, i));
  return out;
}

class FdcDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.driver.FdcHookIrq();
    rig.driver.FdcReset(kRate300);
    ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
    rig.trace.clear();
  }
  void Read(std::uint8_t cylinder, std::uint8_t head, std::uint8_t sector, std::uint8_t count,
            std::uint32_t buffer = kBuffer) {
    rig.driver.FdcRead(0, cylinder, head, sector, count, buffer, done);
  }
  Rig rig;
  std::uint8_t done = 0xEE;
};

// ---- Arguments the hardware never sees ----

using Operation = std::function<void(FdcDriver&, std::uint8_t drive, std::uint8_t head, std::uint8_t count,
                                     std::uint8_t& done)>;
struct NamedOperation {
  const char* name;
  Operation run;
};
const NamedOperation kOperations[] = {
    {"verify", [](FdcDriver& d, std::uint8_t dr, std::uint8_t h, std::uint8_t n,
                  std::uint8_t& done) { d.FdcVerify(dr, 0, h, 1, n, done); }},
    {"read", [](FdcDriver& d, std::uint8_t dr, std::uint8_t h, std::uint8_t n,
                std::uint8_t& done) { d.FdcRead(dr, 0, h, 1, n, kBuffer, done); }},
    {"write", [](FdcDriver& d, std::uint8_t dr, std::uint8_t h, std::uint8_t n,
                 std::uint8_t& done) { d.FdcWrite(dr, 0, h, 1, n, kBuffer, done); }},
    {"format", [](FdcDriver& d, std::uint8_t dr, std::uint8_t h, std::uint8_t n, std::uint8_t& done) {
       d.FdcFormatTrack(dr, 0, h, n, kBuffer);
       done = 0;
     }},
};

TEST_F(FdcDriverTest, RefusedArgumentsTouchNoPortAndRestoreTheCountdown) {
  struct Case {
    std::uint8_t drive, head, count;
    FdcStatusCode status;
  };
  const Case cases[] = {
      {0, 0, 0, fdcOk},          // nothing to transfer
      {4, 0, 1, fdcBadCommand},  // no drive 4
      {0, 2, 1, fdcBadCommand},  // no head 2
      {4, 2, 0, fdcBadCommand},  // arguments are checked before the count
  };
  for (const auto& op : kOperations) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(op.name) + " drive " + std::to_string(c.drive) + " head " +
                   std::to_string(c.head) + " count " + std::to_string(c.count));
      rig.trace.clear();
      rig.machine.WriteByte(0x40, kBdaCountdown, 0x99);
      rig.driver.FdcStatus = fdcCrc;  // every operation starts from fdcOk
      std::uint8_t opDone = 0xEE;
      op.run(rig.driver, c.drive, c.head, c.count, opDone);
      EXPECT_EQ(rig.driver.FdcStatus, c.status);
      EXPECT_EQ(opDone, 0);
      EXPECT_TRUE(rig.trace.empty()) << rig.trace.size() << " port accesses";
      EXPECT_EQ(rig.Bios(kBdaCountdown), rig.driver.FdcParams.motorOffTicks);
    }
  }
}

// ---- The bytes of a whole read, in order ----

TEST_F(FdcDriverTest, ReadProgramsDmaThenMotorRecalibrateSeekAndReadData) {
  rig.driver.FdcParams.headSettle = 15;
  Read(7, 0, 3, 2, 0x2A130);
  ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(rig.Memory(0x2A130, 2 * kSectorBytes), Pattern(7, 0, 3, 2));

  // DMA channel 2: mode, page, flip-flop, address low/high, count low/high, unmask.
  std::vector<std::pair<std::uint16_t, std::uint8_t>> dma;
  for (const auto& a : rig.trace)
    if (a.write && a.port < 0x100) dma.emplace_back(a.port, a.value);
  const std::vector<std::pair<std::uint16_t, std::uint8_t>> expectedDma = {
      {0x0B, 0x46}, {0x81, 0x02}, {0x0C, 0x00}, {0x04, 0x30}, {0x04, 0xA1},
      {0x05, 0xFF}, {0x05, 0x01}, {0x0A, 0x02}};
  ASSERT_GE(dma.size(), expectedDma.size());
  EXPECT_EQ(std::vector(dma.begin(), dma.begin() + expectedDma.size()), expectedDma);

  // Motor A on, then RECALIBRATE, SEEK and READ DATA with their SENSE INTERRUPTs.
  EXPECT_EQ(rig.Written(kDor), Bytes({0x1C}));
  EXPECT_EQ(rig.Written(kData), Bytes({0x07, 0x00, 0x08,                                  // recalibrate
                                       0x0F, 0x00, 0x07, 0x08,                            // seek
                                       0x66, 0x00, 0x07, 0x00, 0x03, 0x01, 0x10, 0x20, 0xFF}));
  EXPECT_EQ(rig.driver.FdcResult[kResultC], 7);
  EXPECT_EQ(rig.driver.FdcResult[kResultR], 5);
  EXPECT_EQ(rig.Bios(kBdaRecal) & 0x01, 0x01);
  EXPECT_EQ(rig.Bios(kBdaMotors) & 0x0F, 0x01);
  EXPECT_EQ(rig.Bios(kBdaCountdown), rig.driver.FdcParams.motorOffTicks);
}

TEST_F(FdcDriverTest, ReadToTheLastSectorCountsFromTheNextCylinder) {
  Read(12, 1, 14, 3);
  EXPECT_EQ(rig.driver.FdcStatus, fdcOk);
  EXPECT_EQ(done, 3);
  EXPECT_EQ(rig.driver.FdcResult[kResultC], 13);  // one past the cylinder asked for
  EXPECT_EQ(rig.driver.FdcResult[kResultR], 1);
  EXPECT_EQ(rig.Memory(kBuffer, 3 * kSectorBytes), Pattern(12, 1, 14, 3));
}

TEST_F(FdcDriverTest, CrcErrorInTheThirdSectorGivesTwoDone) {
  // Logical sector 2 * 16 + 6 = cylinder 1, side 0, R 7: the third of R 5..10.
  ASSERT_TRUE(floppy::InjectSectorFault(rig.disk, kGeometry80x2, 2 * 16 + 6, floppy::FaultKind::Crc));
  Read(1, 0, 5, 6);
  EXPECT_EQ(rig.driver.FdcStatus, fdcCrc);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(rig.Memory(kBuffer, 2 * kSectorBytes), Pattern(1, 0, 5, 2));
  EXPECT_EQ(rig.Bios(kBdaCountdown), rig.driver.FdcParams.motorOffTicks);
}

TEST_F(FdcDriverTest, ControllerErrorsMapToStatusCodes) {
  struct Case {
    const char* name;
    floppy::FaultKind fault;
    FdcStatusCode status;
  };
  const Case cases[] = {
      {"missing sector", floppy::FaultKind::Missing, fdcSectorNotFound},
      {"bad ID field", floppy::FaultKind::IdCrc, fdcSectorNotFound},
      {"no data mark", floppy::FaultKind::NoData, fdcAddressMark},
  };
  unsigned cylinder = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++cylinder;
    ASSERT_TRUE(floppy::InjectSectorFault(rig.disk, kGeometry80x2, cylinder * 32, c.fault));
    if (rig.driver.FdcStatus != fdcOk) rig.driver.FdcReset(kRate300);
    Read(static_cast<std::uint8_t>(cylinder), 0, 1, 4);
    EXPECT_EQ(rig.driver.FdcStatus, c.status);
    EXPECT_EQ(done, 0);
  }
  // A whole track unformatted: no address mark at all.
  ASSERT_TRUE(floppy::InjectUnformattedTrack(rig.disk, kGeometry80x2, 2 * 30));
  rig.driver.FdcReset(kRate300);
  Read(30, 0, 1, 16);
  EXPECT_EQ(rig.driver.FdcStatus, fdcAddressMark);
  EXPECT_EQ(done, 0);
}

TEST_F(FdcDriverTest, WrongDataRateFindsNoAddressMark) {
  rig.driver.FdcReset(2);  // 250 kbit/s in a 360 rpm drive: the cells do not match
  ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
  Read(0, 0, 1, 1);
  EXPECT_EQ(rig.driver.FdcStatus, fdcAddressMark);
  EXPECT_EQ(rig.Written(kRate), Bytes({2}));
}

TEST_F(FdcDriverTest, WriteProtectedDiskRefusesWriteAndFormat) {
  rig.disk.SetWriteProtected(true);
  rig.machine.memory().WriteBlock(kBuffer, Bytes(kSectorBytes, 0xA5));
  rig.driver.FdcWrite(0, 3, 0, 1, 1, kBuffer, done);
  EXPECT_EQ(rig.driver.FdcStatus, fdcWriteProtect);
  EXPECT_EQ(done, 0);
  rig.driver.FdcReset(kRate300);
  rig.driver.FdcFormatTrack(0, 3, 0, kTrdSectors, kBuffer);
  EXPECT_EQ(rig.driver.FdcStatus, fdcWriteProtect);
  // The disk is as it was.
  rig.disk.SetWriteProtected(false);
  rig.driver.FdcReset(kRate300);
  Read(3, 0, 1, 16);
  EXPECT_EQ(rig.driver.FdcStatus, fdcOk);
  EXPECT_EQ(rig.Memory(kBuffer, 16 * kSectorBytes), Pattern(3, 0, 1, 16));
}

TEST_F(FdcDriverTest, WriteReachesTheDiskAndReadsBack) {
  Bytes data(3 * kSectorBytes);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 3 + 1);
  rig.machine.memory().WriteBlock(0x31000, data);
  rig.driver.FdcWrite(0, 44, 1, 9, 3, 0x31000, done);
  ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
  EXPECT_EQ(done, 3);
  const floppy::Track* track = rig.disk.track(44, 1);
  ASSERT_NE(track, nullptr);
  const int index = rig.disk.FindSector(44, 1, 10);
  ASSERT_GE(index, 0);
  EXPECT_EQ(track->sectors[index].data, Bytes(data.begin() + kSectorBytes, data.begin() + 2 * kSectorBytes));
  Read(44, 1, 8, 5);
  ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
  Bytes expected = Pattern(44, 1, 8, 1);
  expected.insert(expected.end(), data.begin(), data.end());
  const Bytes tail = Pattern(44, 1, 12, 1);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(rig.Memory(kBuffer, 5 * kSectorBytes), expected);
}

// ---- Double stepping ----

TEST(FdcDoubleStepTest, FortyTrackDiskIsSoughtAtTwiceTheCylinderWithItsOwnIds) {
  Rig rig(floppy::TrackPitch::Tpi48, 40);
  rig.driver.FdcHookIrq();
  rig.driver.FdcReset(kRate300);
  rig.driver.FdcDoubleStep = 1;
  for (std::uint8_t head = 0; head < 2; ++head) {
    SCOPED_TRACE(head);
    rig.trace.clear();
    std::uint8_t done = 0;
    rig.driver.FdcRead(0, 5, head, 1, 16, kBuffer, done);
    ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
    EXPECT_EQ(done, 16);
    EXPECT_EQ(rig.Memory(kBuffer, 16 * kSectorBytes), Pattern(5, head, 1, 16));
    EXPECT_EQ(rig.controller.presentCylinder(0), 10);
    const Bytes data = rig.Written(kData);
    const Bytes seek = {0x0F, 0x00, 10, 0x08};
    const Bytes command = {0x66, static_cast<std::uint8_t>(head * 4), 5, 0, 1, 1, 16, 0x20, 0xFF};
    EXPECT_NE(std::search(data.begin(), data.end(), seek.begin(), seek.end()), data.end());
    EXPECT_NE(std::search(data.begin(), data.end(), command.begin(), command.end()), data.end());
  }
}

TEST(FdcDoubleStepTest, WithoutDoubleSteppingTheIdsDoNotMatch) {
  Rig rig(floppy::TrackPitch::Tpi48, 40);
  rig.driver.FdcHookIrq();
  rig.driver.FdcReset(kRate300);
  std::uint8_t done = 0;
  rig.driver.FdcRead(0, 5, 0, 1, 1, kBuffer, done);  // head at 5 sits over medium cylinder 2
  EXPECT_EQ(rig.driver.FdcStatus, fdcSectorNotFound);
  EXPECT_EQ(done, 0);
}

TEST(FdcDoubleDensityDriveTest, FortyTrackDiskReadsAt250KbitWithSingleSteps) {
  Rig rig(floppy::TrackPitch::Tpi48, 40);
  floppy::FloppyDrive drive360{floppy::DriveType::K360};
  drive360.Insert(rig.disk);
  rig.controller.AttachDrive(0, &drive360);
  rig.driver.FdcHookIrq();
  rig.driver.FdcReset(2);  // 250 kbit/s
  ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
  std::uint8_t done = 0;
  rig.driver.FdcRead(0, 39, 1, 1, 16, kBuffer, done);
  EXPECT_EQ(rig.driver.FdcStatus, fdcOk);
  EXPECT_EQ(done, 16);
  EXPECT_EQ(rig.controller.presentCylinder(0), 39);
  EXPECT_EQ(rig.Memory(kBuffer, 16 * kSectorBytes), Pattern(39, 1, 1, 16));
  // The 300 kbit/s of a high-capacity drive finds nothing here.
  rig.driver.FdcReset(kRate300);
  rig.driver.FdcRead(0, 39, 1, 1, 1, kBuffer, done);
  EXPECT_EQ(rig.driver.FdcStatus, fdcAddressMark);
}

// ---- DMA ----

TEST_F(FdcDriverTest, SixtyFourKilobyteBoundary) {
  // 256 bytes that end exactly at the boundary are fine.
  Read(2, 0, 1, 1, 0x2FF00);
  EXPECT_EQ(rig.driver.FdcStatus, fdcOk);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(rig.Memory(0x2FF00, kSectorBytes), Pattern(2, 0, 1, 1));
  // One byte further would wrap inside the page: refused before the controller.
  const Bytes before = rig.Memory(0x20000, 0x100);
  rig.trace.clear();
  Read(2, 0, 1, 1, 0x2FF01);
  EXPECT_EQ(rig.driver.FdcStatus, fdcDmaBoundary);
  EXPECT_EQ(done, 0);
  EXPECT_FALSE(rig.Touched(kFdcFirst, kFdcLast));
  EXPECT_TRUE(rig.machine.dma().Masked(2));
  EXPECT_TRUE(rig.Written(kDmaCount).empty());  // stopped before the count
  EXPECT_EQ(rig.Memory(0x20000, 0x100), before);
  // Sixteen sectors must fit as a whole.
  Read(2, 0, 1, 16, 0x3F100);
  EXPECT_EQ(rig.driver.FdcStatus, fdcDmaBoundary);
  Read(2, 0, 1, 16, 0x3F000);
  EXPECT_EQ(rig.driver.FdcStatus, fdcOk);
  EXPECT_EQ(done, 16);
}

TEST_F(FdcDriverTest, TransferLongerThanAPageIsRefused) {
  rig.driver.FdcParams.sizeCode = 7;  // 16 KB sectors: five of them exceed 64 KB
  Read(2, 0, 1, 5, 0x40000);
  EXPECT_EQ(rig.driver.FdcStatus, fdcDmaBoundary);
  EXPECT_FALSE(rig.Touched(kFdcFirst, kFdcLast));
  for (std::uint8_t sizeCode : {10, 31, 32, 0xFF}) {  // no wrap of the byte count for odd size codes
    rig.driver.FdcParams.sizeCode = sizeCode;
    Read(2, 0, 1, 1, 0x40000);
    EXPECT_EQ(rig.driver.FdcStatus, fdcDmaBoundary) << int(sizeCode);
  }
  rig.driver.FdcParams.sizeCode = 9;  // one 64 KB sector fills a page exactly
  rig.trace.clear();
  Read(2, 0, 1, 1, 0x40000);
  EXPECT_NE(rig.driver.FdcStatus, fdcDmaBoundary);
  EXPECT_EQ(rig.Written(kDmaCount), Bytes({0xFF, 0xFF}));
}

TEST_F(FdcDriverTest, VerifyUsesAddressZeroAndStoresNothing) {
  const Bytes low = rig.Memory(0, 0x400);          // interrupt vectors
  const Bytes above = rig.Memory(0x500, 0x1000);   // above the BIOS data area
  rig.driver.FdcVerify(0, 9, 1, 1, 16, done);
  EXPECT_EQ(rig.driver.FdcStatus, fdcOk);
  EXPECT_EQ(done, 16);
  EXPECT_EQ(rig.Written(kDmaMode), Bytes({0x42}));
  EXPECT_EQ(rig.Written(kDmaPage), Bytes({0x00}));
  EXPECT_EQ(rig.Written(kDmaAddress), Bytes({0x00, 0x00}));
  EXPECT_EQ(rig.Written(kDmaCount), Bytes({0xFF, 0x0F}));
  EXPECT_EQ(rig.Memory(0, 0x400), low);
  EXPECT_EQ(rig.Memory(0x500, 0x1000), above);
  // Verify still finds a bad sector.
  ASSERT_TRUE(floppy::InjectSectorFault(rig.disk, kGeometry80x2, 9 * 32 + 16 + 3, floppy::FaultKind::Crc));
  rig.driver.FdcVerify(0, 9, 1, 1, 16, done);
  EXPECT_EQ(rig.driver.FdcStatus, fdcCrc);
  EXPECT_EQ(done, 3);
}

// ---- Motor ----

TEST_F(FdcDriverTest, RunningMotorIsNeitherSwitchedNorAwaited) {
  rig.driver.FdcParams.motorStart = 8;  // 1 s spin-up for a stopped motor
  rig.machine.memory().WriteBlock(kBuffer, Pattern(0, 0, 1, 1));
  // Motor off: the write switches it on and waits for it.
  machine::Nanoseconds start = rig.machine.Now();
  rig.driver.FdcWrite(0, 0, 0, 1, 1, kBuffer, done);
  ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
  EXPECT_EQ(rig.Written(kDor), Bytes({0x1C}));
  EXPECT_GE(rig.machine.Now() - start, 1000 * machine::kMillisecond);
  // Motor still running: no DOR write, no spin-up wait.
  rig.trace.clear();
  start = rig.machine.Now();
  rig.driver.FdcWrite(0, 0, 0, 2, 1, kBuffer, done);
  ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
  EXPECT_TRUE(rig.Written(kDor).empty());
  EXPECT_LT(rig.machine.Now() - start, 500 * machine::kMillisecond);
  // A read on a stopped motor switches it on but does not wait.
  rig.machine.WriteByte(0x40, kBdaMotors, 0);
  rig.trace.clear();
  start = rig.machine.Now();
  Read(0, 0, 1, 1);
  ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
  EXPECT_EQ(rig.Written(kDor), Bytes({0x1C}));
  EXPECT_LT(rig.machine.Now() - start, 500 * machine::kMillisecond);
}

TEST(FdcMotorTest, SecondDriveTakesOverTheOnlyRunningMotor) {
  Rig rig;
  floppy::FloppyDrive driveB{floppy::DriveType::M12};
  floppy::Disk diskB{floppy::TrackPitch::Tpi96};
  LayPatternDisk(diskB, 2);
  driveB.Insert(diskB);
  rig.controller.AttachDrive(1, &driveB);
  rig.driver.FdcHookIrq();
  rig.driver.FdcReset(kRate300);
  std::uint8_t done = 0;
  rig.driver.FdcRead(0, 1, 0, 1, 1, kBuffer, done);
  ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
  rig.trace.clear();
  rig.driver.FdcRead(1, 1, 1, 2, 1, kBuffer, done);
  ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
  EXPECT_EQ(rig.Written(kDor), Bytes({0x2D}));
  EXPECT_EQ(rig.Bios(kBdaMotors) & 0x0F, 0x02);
  EXPECT_EQ(rig.Memory(kBuffer, kSectorBytes), Pattern(1, 1, 2, 1));
}

// ---- FORMAT TRACK ----

TEST_F(FdcDriverTest, FormatOnHeadOneSendsParametersAndTakesIdsFromTheList) {
  rig.driver.FdcParams.fillByte = 0xE5;
  // An ID list that does not follow the track's own place: C 27h, H 0, interleaved R.
  const std::uint8_t interleave[kTrdSectors] = {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16};
  Bytes ids;
  for (std::uint8_t r : interleave) ids.insert(ids.end(), {0x27, 0x00, r, 0x01});
  rig.machine.memory().WriteBlock(kBuffer, ids);
  rig.driver.FdcFormatTrack(0, 6, 1, kTrdSectors, kBuffer);
  ASSERT_EQ(rig.driver.FdcStatus, fdcOk);

  const Bytes data = rig.Written(kData);
  const Bytes format = {0x4D, 0x04, 0x01, 0x10, 0x32, 0xE5};
  ASSERT_GE(data.size(), format.size());
  EXPECT_EQ(Bytes(data.end() - format.size(), data.end()), format);  // nothing else after the command
  EXPECT_EQ(rig.Written(kDmaMode), Bytes({0x4A}));
  EXPECT_EQ(rig.Written(kDmaCount), Bytes({0xFF, 0x0F}));  // 16 sectors' worth, of which 64 are used

  const floppy::Track* track = rig.disk.track(6, 1);
  ASSERT_NE(track, nullptr);
  ASSERT_EQ(track->sectors.size(), kTrdSectors);
  for (unsigned k = 0; k < kTrdSectors; ++k) {
    EXPECT_EQ(track->sectors[k].id, (floppy::SectorId{0x27, 0, interleave[k], 1})) << k;
    EXPECT_EQ(track->sectors[k].data, Bytes(kSectorBytes, 0xE5)) << k;
  }
  EXPECT_EQ(rig.disk.track(6, 0)->sectors[0].id, (floppy::SectorId{6, 0, 1, 1}));  // other side untouched
}

// ---- Side 1 whose IDs carry head number 1 ----

// Gives every ID of one track the head number h (as copiers and emulators number side 1).
void NumberHeads(floppy::Disk& disk, unsigned cylinder, unsigned side, std::uint8_t h) {
  for (auto& sector : disk.mutableTrack(cylinder, side)->sectors) sector.id.h = h;
}

// The controller commands in the bytes sent to the data register, each with its parameters;
// SEEK, RECALIBRATE, SENSE INTERRUPT and SPECIFY are left out.
std::vector<Bytes> TransferCommands(const Bytes& sent) {
  auto parameters = [](std::uint8_t command) -> std::size_t {
    switch (command) {
      case 0x03: return 2;  // SPECIFY
      case 0x07: return 1;  // RECALIBRATE
      case 0x08: return 0;  // SENSE INTERRUPT STATUS
      case 0x0F: return 2;  // SEEK
      case 0x4A: return 1;  // READ ID
      case 0x4D: return 5;  // FORMAT TRACK
      default: return 8;    // READ DATA, WRITE DATA
    }
  };
  std::vector<Bytes> out;
  for (std::size_t at = 0; at < sent.size();) {
    const std::size_t end = std::min(sent.size(), at + 1 + parameters(sent[at]));
    if (sent[at] == 0x4A || sent[at] == 0x4D || sent[at] == 0x66 || sent[at] == 0x45)
      out.emplace_back(sent.begin() + static_cast<std::ptrdiff_t>(at), sent.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
  return out;
}

Bytes DataCommand(std::uint8_t opcode, std::uint8_t cylinder, std::uint8_t idHead, std::uint8_t sector) {
  return {opcode, 0x04, cylinder, idHead, sector, 0x01, 0x10, 0x20, 0xFF};
}
const Bytes kReadIdSideOne = {0x4A, 0x04};

TEST_F(FdcDriverTest, SideOneNumberedWithHeadOneIsFoundByReadIdOnceAndKeptForTheTrack) {
  struct Case {
    const char* name;
    std::uint8_t opcode;
    std::uint8_t cylinder;
    std::function<void(std::uint8_t cylinder)> run;
  };
  Bytes written(4 * kSectorBytes);
  for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<std::uint8_t>(i * 5 + 3);
  rig.machine.memory().WriteBlock(0x31000, written);
  const Case cases[] = {
      {"read", 0x66, 9, [&](std::uint8_t c) { Read(c, 1, 3, 4); }},
      {"verify", 0x66, 10, [&](std::uint8_t c) { rig.driver.FdcVerify(0, c, 1, 3, 4, done); }},
      {"write", 0x45, 11, [&](std::uint8_t c) { rig.driver.FdcWrite(0, c, 1, 3, 4, 0x31000, done); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NumberHeads(rig.disk, c.cylinder, 1, 1);
    // First on the track: head 0 as TR-DOS writes it, then READ ID, then the track's own number.
    rig.trace.clear();
    c.run(c.cylinder);
    EXPECT_EQ(rig.driver.FdcStatus, fdcOk);
    EXPECT_EQ(done, 4);
    EXPECT_EQ(TransferCommands(rig.Written(kData)),
              (std::vector<Bytes>{DataCommand(c.opcode, c.cylinder, 0, 3), kReadIdSideOne,
                                  DataCommand(c.opcode, c.cylinder, 1, 3)}));
    EXPECT_EQ(rig.driver.FdcResult[kResultH], 1);  // the result of the command that worked
    // Again on the same track: straight away with head 1.
    rig.trace.clear();
    c.run(c.cylinder);
    EXPECT_EQ(rig.driver.FdcStatus, fdcOk);
    EXPECT_EQ(TransferCommands(rig.Written(kData)), (std::vector<Bytes>{DataCommand(c.opcode, c.cylinder, 1, 3)}));
  }
  // What was read is the side's data; what was written went into the sectors that were there.
  Read(9, 1, 3, 4);
  EXPECT_EQ(rig.Memory(kBuffer, 4 * kSectorBytes), Pattern(9, 1, 3, 4));
  const floppy::Track* track = rig.disk.track(11, 1);
  ASSERT_EQ(track->sectors.size(), kTrdSectors);
  for (const auto& sector : track->sectors) EXPECT_EQ(sector.id, (floppy::SectorId{11, 1, sector.id.r, 1}));
  const int fourth = rig.disk.FindSector(11, 1, 6);
  EXPECT_EQ(track->sectors[fourth].data, Bytes(written.begin() + 3 * kSectorBytes, written.end()));
  // Side 0 of those cylinders and side 1 of the others are read with head 0 alone.
  rig.trace.clear();
  Read(9, 0, 1, 16);
  Read(12, 1, 1, 16);
  EXPECT_EQ(rig.driver.FdcStatus, fdcOk);
  EXPECT_EQ(TransferCommands(rig.Written(kData)),
            (std::vector<Bytes>{{0x66, 0x00, 9, 0, 1, 1, 0x10, 0x20, 0xFF}, DataCommand(0x66, 12, 0, 1)}));
}

TEST_F(FdcDriverTest, SideOneHeadNumberIsAskedAgainWhenTheTrackNoLongerCarriesIt) {
  struct Case {
    const char* name;
    std::function<void()> change;  // after head 1 was learnt on cylinder 20, side 1
    std::vector<Bytes> commands;   // of the next read there
    FdcStatusCode status;
  };
  const Case cases[] = {
      // Another disk (the drive's disk-change line): TR-DOS's own numbering is tried first again.
      {"disk changed", [&] { NumberHeads(rig.disk, 20, 1, 0); rig.drive.Eject(); rig.drive.Insert(rig.disk); },
       {DataCommand(0x66, 20, 0, 1)}, fdcOk},
      // The track changed with no disk change seen: head 1 fails, READ ID tells the truth.
      {"renumbered in place", [&] { NumberHeads(rig.disk, 20, 1, 0); },
       {DataCommand(0x66, 20, 1, 1), kReadIdSideOne, DataCommand(0x66, 20, 0, 1)}, fdcOk},
      // A sector that is missing is not found with either: one READ ID, no second try.
      {"sector missing", [&] { ASSERT_TRUE(floppy::InjectSectorFault(rig.disk, kGeometry80x2, 41 * 16, floppy::FaultKind::Missing)); },
       {DataCommand(0x66, 20, 1, 1), kReadIdSideOne}, fdcSectorNotFound},
      // Formatting the track writes the ID list's head numbers (TR-DOS's 0) and forgets the old one.
      {"formatted", [&] {
         Bytes ids;
         for (std::uint8_t r = 1; r <= kTrdSectors; ++r) ids.insert(ids.end(), {20, 0, r, 1});
         rig.machine.memory().WriteBlock(0x32000, ids);
         rig.driver.FdcFormatTrack(0, 20, 1, kTrdSectors, 0x32000);
         ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
       },
       {DataCommand(0x66, 20, 0, 1)}, fdcOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LayPatternDisk(rig.disk, 80);
    NumberHeads(rig.disk, 20, 1, 1);
    if (rig.driver.FdcStatus != fdcOk) rig.driver.FdcReset(kRate300);
    Read(20, 1, 1, 16);
    ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
    c.change();
    rig.trace.clear();
    Read(20, 1, 1, 1);
    EXPECT_EQ(rig.driver.FdcStatus, c.status);
    EXPECT_EQ(done, c.status == fdcOk ? 1 : 0);
    EXPECT_EQ(TransferCommands(rig.Written(kData)), c.commands);
  }
}

// ---- Interrupt vector ----

TEST(FdcHookTest, HookTwiceUnhookOnceRestoresTheVector) {
  Rig rig;
  const machine::FarPtr bios = rig.machine.GetVector(0x0E);
  rig.driver.FdcHookIrq();
  const machine::FarPtr ours = rig.machine.GetVector(0x0E);
  EXPECT_NE(ours, bios);
  EXPECT_TRUE(rig.driver.Hooked());
  rig.driver.FdcHookIrq();
  EXPECT_EQ(rig.machine.GetVector(0x0E), ours);
  rig.driver.FdcUnhookIrq();
  EXPECT_EQ(rig.machine.GetVector(0x0E), bios);
  EXPECT_FALSE(rig.driver.Hooked());
  rig.driver.FdcUnhookIrq();
  EXPECT_EQ(rig.machine.GetVector(0x0E), bios);
  EXPECT_TRUE(rig.trace.empty());
}

TEST(FdcHookTest, InterruptHandlerOnlySetsTheFlagAndAcknowledges) {
  Rig rig;
  rig.driver.FdcHookIrq();
  rig.driver.FdcReset(kRate300);  // completes only if our handler saw IRQ 6
  EXPECT_EQ(rig.driver.FdcStatus, fdcOk);
  std::uint8_t done = 0;
  rig.driver.FdcRead(0, 1, 0, 1, 1, kBuffer, done);  // recalibrate, seek and read: three interrupts
  EXPECT_EQ(rig.driver.FdcStatus, fdcOk);
  EXPECT_EQ(rig.Bios(kBdaRecal), 0x01);  // drive A recalibrated; the BIOS handler's bit 7 never set
  EXPECT_EQ(rig.machine.pic().InService(), 0);  // every interrupt acknowledged
  EXPECT_EQ(rig.machine.StrayInterrupts(), 0u);
  // Unhooked, IRQ 6 belongs to the BIOS again and the driver times out.
  rig.driver.FdcUnhookIrq();
  rig.driver.FdcReset(kRate300);
  EXPECT_EQ(rig.driver.FdcStatus, fdcTimeout);
  EXPECT_EQ(rig.Bios(kBdaRecal) & 0x80, 0x80);  // the BIOS handler took it
}

TEST(FdcHookTest, ProgramEndUnhooks) {
  Rig rig;
  dos::ProgramFrame frame;
  const machine::FarPtr bios = rig.machine.GetVector(0x0E);
  bool earlierRan = false;
  frame.AddTerminationProcedure([&] {
    earlierRan = true;
    EXPECT_EQ(rig.machine.GetVector(0x0E), bios);  // the driver's procedure ran before it
  });
  {
    FdcDriver driver(rig.machine, [&frame](FdcEndProc p) { frame.AddTerminationProcedure(std::move(p)); });
    driver.FdcHookIrq();
    frame.RunTerminationProcedures();
    EXPECT_FALSE(driver.Hooked());
  }
  EXPECT_TRUE(earlierRan);
  EXPECT_EQ(rig.machine.GetVector(0x0E), bios);
}

TEST(FdcHookTest, ProcedureRegisteredByAGoneDriverDoesNothing) {
  Rig rig;
  FdcEndProc registered;
  {
    FdcDriver driver(rig.machine, [&](FdcEndProc p) { registered = std::move(p); });
    driver.FdcHookIrq();
  }  // the destructor gives the vector back
  const machine::FarPtr bios = rig.machine.GetVector(0x0E);
  ASSERT_TRUE(registered);
  registered();
  EXPECT_EQ(rig.machine.GetVector(0x0E), bios);
}

// ---- Start-up ----

TEST(FdcStartUpTest, CopiesTheTableThatVector1EhPointsTo) {
  machine::Machine machine;
  const Bytes table = {0xAF, 0x03, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08};
  machine.memory().WriteBlock(0x7000, table);
  machine.SetVector(0x1E, machine::FarPtr{0x0700, 0x0000});
  FdcDriver driver(machine);
  const FdcParamBlock& p = driver.FdcParams;
  EXPECT_EQ(Bytes({p.specify1, p.specify2, p.motorOffTicks, p.sizeCode, p.lastSector, p.gapLength,
                   p.dataLength, p.formatGap, p.fillByte, p.headSettle, p.motorStart}),
            table);
  EXPECT_EQ(driver.FdcStatus, fdcOk);
  EXPECT_EQ(driver.FdcDoubleStep, 0);
  EXPECT_FALSE(driver.Hooked());
}

TEST(FdcStartUpTest, BiosTableOfTheMachine) {
  machine::Machine machine;
  FdcDriver driver(machine);
  const machine::DisketteParams bios = machine::DefaultDisketteParams(machine::kBiosDrive1200K);
  EXPECT_EQ(driver.FdcParams.specify1, bios[0]);
  EXPECT_EQ(driver.FdcParams.motorOffTicks, bios[2]);
  EXPECT_EQ(driver.FdcParams.motorStart, bios[10]);
}

// ---- Reset and time-outs ----

TEST_F(FdcDriverTest, ResetSendsRateAndSpecifyAndMarksDrivesForRecalibration) {
  Read(3, 0, 1, 1);  // motor A on, drive A recalibrated
  ASSERT_EQ(rig.Bios(kBdaRecal) & 0x01, 0x01);
  rig.trace.clear();
  rig.driver.FdcParams.specify1 = 0xDF;
  rig.driver.FdcParams.specify2 = 0x02;
  rig.driver.FdcReset(kRate300);
  EXPECT_EQ(rig.driver.FdcStatus, fdcOk);
  EXPECT_EQ(rig.Written(kDor), Bytes({0x18, 0x1C}));  // reset held with motor A running, then released
  EXPECT_EQ(rig.Written(kRate), Bytes({kRate300}));
  EXPECT_EQ(rig.Written(kData), Bytes({0x08, 0x03, 0xDF, 0x02}));
  EXPECT_EQ(rig.Bios(kBdaRecal), 0);
  EXPECT_EQ(rig.Bios(kBdaCountdown), rig.driver.FdcParams.motorOffTicks);
  // The next seek recalibrates first.
  rig.trace.clear();
  Read(3, 0, 1, 1);
  EXPECT_EQ(rig.Written(kData).front(), 0x07);
}

TEST_F(FdcDriverTest, RecalibrateThatFallsShortIsASeekErrorAndIsRepeated) {
  Read(83, 0, 1, 1);  // past the medium: the head rests at the drive's last position
  EXPECT_EQ(rig.drive.head(), 83);
  rig.driver.FdcReset(kRate300);
  ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
  // 79 step pulses do not reach track 0 from 83.
  rig.trace.clear();
  Read(2, 0, 1, 1);
  EXPECT_EQ(rig.driver.FdcStatus, fdcSeek);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(rig.Written(kData), Bytes({0x07, 0x00, 0x08}));  // no SEEK after the failed RECALIBRATE
  EXPECT_EQ(rig.Bios(kBdaRecal) & 0x01, 0);
  EXPECT_EQ(rig.Bios(kBdaCountdown), rig.driver.FdcParams.motorOffTicks);
  // The bit stayed clear, so the next attempt recalibrates again and succeeds.
  rig.driver.FdcReset(kRate300);
  rig.trace.clear();
  Read(2, 0, 1, 1);
  EXPECT_EQ(rig.driver.FdcStatus, fdcOk);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(rig.Written(kData).front(), 0x07);
  EXPECT_EQ(rig.Memory(kBuffer, kSectorBytes), Pattern(2, 0, 1, 1));
}

TEST(FdcTimeoutTest, EmptyDriveTimesOutAfterTwentyTicksAndResetRecovers) {
  Rig rig(floppy::TrackPitch::Tpi96, 80, /*insert=*/false);
  rig.driver.FdcHookIrq();
  rig.driver.FdcReset(kRate300);
  ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
  std::uint8_t done = 0xEE;
  const machine::Nanoseconds start = rig.machine.Now();
  rig.driver.FdcRead(0, 0, 0, 1, 16, kBuffer, done);
  const machine::Nanoseconds waited = rig.machine.Now() - start;
  EXPECT_EQ(rig.driver.FdcStatus, fdcTimeout);
  EXPECT_EQ(done, 0);
  EXPECT_GE(waited, 19 * machine::kTimerTickPeriod);
  EXPECT_LE(waited, 22 * machine::kTimerTickPeriod);
  EXPECT_EQ(rig.Bios(kBdaCountdown), rig.driver.FdcParams.motorOffTicks);

  // The controller is stuck in the command; a reset brings it back.
  rig.drive.Insert(rig.disk);
  rig.driver.FdcReset(kRate300);
  EXPECT_EQ(rig.driver.FdcStatus, fdcOk);
  rig.driver.FdcRead(0, 0, 0, 1, 16, kBuffer, done);
  EXPECT_EQ(rig.driver.FdcStatus, fdcOk);
  EXPECT_EQ(done, 16);
  EXPECT_EQ(rig.Memory(kBuffer, 16 * kSectorBytes), Pattern(0, 0, 1, 16));
}

// The timer's interrupt never gets its end of interrupt: the tick counter
// stops, and the diskette interrupt cannot come either. Every wait still ends.
TEST(FdcTimeoutTest, StoppedTimerTickStillEndsTheWait) {
  Rig rig;
  rig.recording = false;
  rig.driver.FdcHookIrq();
  rig.driver.FdcReset(kRate300);
  ASSERT_EQ(rig.driver.FdcStatus, fdcOk);
  rig.machine.pic().Acknowledge(machine::kIrqTimer);  // in service, and nobody ends it
  const std::uint16_t ticks = rig.machine.memory().ReadWord(0x46C);
  rig.driver.FdcReset(kRate300);
  EXPECT_EQ(rig.driver.FdcStatus, fdcTimeout);
  std::uint8_t done = 0xEE;
  rig.driver.FdcRead(0, 0, 0, 1, 16, kBuffer, done);
  EXPECT_EQ(rig.driver.FdcStatus, fdcTimeout);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(rig.machine.memory().ReadWord(0x46C), ticks) << "the tick really stood still";
  rig.driver.FdcUnhookIrq();
}

TEST(FdcTimeoutTest, NoControllerAtAllIsATimeout) {
  machine::Machine machine;  // nothing answers at 3F0h-3F7h
  FdcDriver driver(machine);
  SetTrdosParams(driver);
  driver.FdcHookIrq();
  driver.FdcReset(kRate300);
  EXPECT_EQ(driver.FdcStatus, fdcTimeout);
  std::uint8_t done = 0xEE;
  driver.FdcRead(0, 0, 0, 1, 1, kBuffer, done);
  EXPECT_EQ(driver.FdcStatus, fdcTimeout);
  EXPECT_EQ(done, 0);
}

// ---- Controllers that break the protocol ----

// A controller at 3F2h-3F7h that takes any command byte and then offers
// `resultBytes` copies of `st0` (0: a result phase that never ends), raising
// IRQ 6 when released from reset: misbehaviour a working uPD765 never shows.
class OddController : public machine::PortDevice {
 public:
  enum class Mode { Results, AlwaysWantsBytes, NeverReady };
  OddController(machine::Machine& m, Mode mode, std::uint8_t st0, unsigned resultBytes)
      : machine_(m), mode_(mode), st0_(st0), resultBytes_(resultBytes) {
    m.ports().Map(0x3F0, 0x3F7, *this);
  }
  std::uint8_t In(std::uint16_t port) override {
    if (port == 0x3F4) {
      if (mode_ == Mode::NeverReady) return 0x00;
      if (mode_ == Mode::AlwaysWantsBytes || !inResult_) return 0x80;  // RQM, CPU to controller
      return 0xD0;                                                      // RQM, DIO, CB
    }
    if (port == 0x3F5 && inResult_ && resultBytes_ != 0 && ++taken_ == resultBytes_) inResult_ = false;
    return st0_;
  }
  void Out(std::uint16_t port, std::uint8_t value) override {
    if (port == kDor && (value & 0x04) != 0 && (dor_ & 0x04) == 0) machine_.pic().PulseIrq(6);
    if (port == kDor) dor_ = value;
    if (port == 0x3F5 && value == 0x08) {  // SENSE INTERRUPT STATUS
      inResult_ = true;
      taken_ = 0;
    }
  }

 private:
  machine::Machine& machine_;
  Mode mode_;
  std::uint8_t st0_;
  unsigned resultBytes_, taken_ = 0;
  bool inResult_ = false;
  std::uint8_t dor_ = 0;
};

TEST(FdcProtocolTest, ControllerFailuresOfTheResetAndResultPhases) {
  using Mode = OddController::Mode;
  struct Case {
    const char* name;
    Mode mode;
    std::uint8_t st0;
    unsigned resultBytes;
    FdcStatusCode status;
    bool drivesMarked;  // recalibration bits cleared
  };
  const Case cases[] = {
      {"proper reset", Mode::Results, 0xC0, 2, fdcOk, true},
      // SENSE INTERRUPT gives ST0 20h instead of C0h: reported, but the drives are still marked.
      {"wrong reset status", Mode::Results, 0x20, 2, fdcController, true},
      {"endless result phase", Mode::Results, 0xC0, 0, fdcController, false},
      {"seven result bytes, the most there are", Mode::Results, 0xC0, 7, fdcOk, true},
      {"eight result bytes", Mode::Results, 0xC0, 8, fdcController, false},
      {"waits for a byte instead of offering one", Mode::AlwaysWantsBytes, 0xC0, 2, fdcController, false},
      {"never ready", Mode::NeverReady, 0xC0, 2, fdcTimeout, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    machine::Machine m;
    OddController controller(m, c.mode, c.st0, c.resultBytes);
    FdcDriver driver(m);
    driver.FdcHookIrq();
    m.WriteByte(0x40, kBdaRecal, 0x0F);
    m.WriteByte(0x40, kBdaCountdown, 0x99);
    driver.FdcReset(kRate300);
    EXPECT_EQ(driver.FdcStatus, c.status);
    EXPECT_EQ(m.ReadByte(0x40, kBdaRecal), c.drivesMarked ? 0x00 : 0x0F);
    EXPECT_EQ(m.ReadByte(0x40, kBdaCountdown), driver.FdcParams.motorOffTicks);
  }
}

}  // namespace
}  // namespace tol::trdisk::testing
