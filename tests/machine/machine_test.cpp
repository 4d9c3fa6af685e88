// The emulated PC's memory, interrupts, DMA, BIOS tick and services.
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine/machine.h"

namespace tol::machine {
namespace {

// Reads the tick counter behind the CPU's back (a CPU read would move the clock on).
uint32_t Ticks(Machine& m) { return m.memory().ReadDword(PhysicalAddress(kBiosDataSegment, kBdaTickCounter)); }

TEST(MemoryTest, SegmentOffsetAddressingWrapsAtOneMegabyte) {
  Machine m;
  m.WriteByte(0x1234, 0x0010, 0xAB);
  EXPECT_EQ(m.ReadByte(0x1235, 0x0000), 0xAB);
  EXPECT_EQ(m.ReadLinear(0x12350), 0xAB);
  m.WriteByte(0xFFFF, 0x0020, 0x5C);  // FFFF0h + 20h = 100010h -> 00010h
  EXPECT_EQ(m.ReadLinear(0x00010), 0x5C);
  m.WriteWord(0x2000, 0xFFFF, 0xBEEF);  // a word across a segment's end
  EXPECT_EQ(m.ReadLinear(0x2FFFF), 0xEF);
  EXPECT_EQ(m.ReadLinear(0x30000), 0xBE);
}

TEST(MemoryTest, RomIgnoresWrites) {
  Machine m;
  const uint8_t before = m.ReadLinear(kDisketteParamsAddress.Linear());
  m.WriteLinear(kDisketteParamsAddress.Linear(), uint8_t(before + 1));
  EXPECT_EQ(m.ReadLinear(kDisketteParamsAddress.Linear()), before);
}

// Blocks cross the pages memory is kept in, wrap at 1 MB and leave the ROM
// alone; what was never written reads as zeros.
TEST(MemoryTest, BlocksAcrossPagesTheRomAndTheEnd) {
  Machine m;
  Memory& mem = m.memory();
  std::vector<uint8_t> out(9000, 0xEE);
  mem.ReadBlock(0x40000, out);
  EXPECT_EQ(out, std::vector<uint8_t>(9000, 0)) << "fresh memory";
  struct Case {
    uint32_t address;
    size_t bytes;
  };
  for (const Case c : {Case{0x12FFE, 5000}, Case{kRomStart - 3, 6}, Case{0xFFFFFFFE, 4}}) {
    SCOPED_TRACE(c.address);
    std::vector<uint8_t> before(c.bytes), in(c.bytes), back(c.bytes);
    mem.ReadBlock(c.address, before);
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 7 + 1);
    mem.WriteBlock(c.address, in);
    mem.ReadBlock(c.address, back);
    for (size_t i = 0; i < in.size(); ++i) {
      const uint32_t at = uint32_t(c.address + i) & kAddressMask;
      EXPECT_EQ(back[i], at >= kRomStart ? before[i] : in[i]) << std::hex << at;
      EXPECT_EQ(mem.Read(at), back[i]);
    }
  }
  EXPECT_EQ(mem.Read(0x50000), 0) << "nothing else was written";
}

TEST(PortBusTest, UnmappedPortsFloat) {
  Machine m;
  EXPECT_EQ(m.In(0x3F5), 0xFF) << "no floppy adapter in a bare machine";
  m.Out(0x1234, 0x55);
  EXPECT_EQ(m.In(0x1234), 0xFF);
}

TEST(PortBusTest, ObserverSeesEveryAccessAndTimePasses) {
  Machine m;
  std::vector<PortAccess> seen;
  m.SetPortObserver([&](const PortAccess& a) { seen.push_back(a); });
  const Nanoseconds start = m.Now();
  m.Out(0x21, 0xFF);
  (void)m.In(0x21);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].write);
  EXPECT_EQ(seen[1].value, 0xFF);
  EXPECT_EQ(m.Now() - start, 2 * kPortAccessCost);
}

class InterruptTest : public ::testing::Test {
 protected:
  InterruptTest() {
    m.SetVector(kVectorDiskette, m.RegisterNativeHandler([this] {
      ++calls;
      flagDuringHandler = m.InterruptsEnabled();
      if (sendEoi) m.Out(kPicCommandPort, kPicNonSpecificEoi);
    }));
  }
  Machine m;
  int calls = 0;
  bool flagDuringHandler = true;
  bool sendEoi = true;
};

TEST_F(InterruptTest, DeliveredOnlyWithInterruptsEnabledAndUnmasked) {
  m.DisableInterrupts();
  m.pic().PulseIrq(kIrqDiskette);
  m.Delay(1);
  EXPECT_EQ(calls, 0);
  m.EnableInterrupts();
  EXPECT_EQ(calls, 1) << "pending request delivered at STI";
  EXPECT_FALSE(flagDuringHandler) << "handlers run with IF clear";
  EXPECT_TRUE(m.InterruptsEnabled());

  m.Out(kPicDataPort, m.In(kPicDataPort) | 0x40);  // mask IRQ 6
  m.pic().PulseIrq(kIrqDiskette);
  m.Delay(1);
  EXPECT_EQ(calls, 1);
  m.Out(kPicDataPort, m.In(kPicDataPort) & ~0x40);
  EXPECT_EQ(calls, 2);
}

TEST_F(InterruptTest, InServiceBlocksUntilEndOfInterrupt) {
  sendEoi = false;
  m.pic().PulseIrq(kIrqDiskette);
  m.Delay(1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(m.pic().InService(), 0x40);
  m.pic().PulseIrq(kIrqDiskette);
  m.Delay(1);
  EXPECT_EQ(calls, 1) << "still in service";
  m.Out(kPicCommandPort, 0x0B);  // OCW3: read ISR
  EXPECT_EQ(m.In(kPicCommandPort), 0x40);
  sendEoi = true;
  m.Out(kPicCommandPort, kPicNonSpecificEoi);
  EXPECT_EQ(calls, 2);
}

TEST_F(InterruptTest, VectorElsewhereActsAsIret) {
  m.SetVector(kVectorDiskette, FarPtr{0x1234, 0x0000});
  m.pic().PulseIrq(kIrqDiskette);
  m.Delay(1);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(m.StrayInterrupts(), 1u);
}

TEST(BiosTest, DefaultDisketteHandlerSetsTheFlagAndAcknowledges) {
  Machine m;
  m.pic().PulseIrq(kIrqDiskette);
  m.Delay(1);
  EXPECT_EQ(m.ReadByte(kBiosDataSegment, kBdaRecalibrate) & kBdaRecalibrateIrqSeen, kBdaRecalibrateIrqSeen);
  EXPECT_EQ(m.pic().InService(), 0);
}

TEST(BiosTest, TimerTicksAboutEighteenTimesASecond) {
  Machine m;
  m.Delay(1000);
  EXPECT_EQ(Ticks(m), 18u);
  m.Delay(9000);
  EXPECT_EQ(Ticks(m), 182u);
}

TEST(BiosTest, TickCounterWrapsAtMidnight) {
  MachineConfig c;
  c.startTicks = kTicksPerDay - 1;
  Machine m(c);
  m.Delay(60);
  EXPECT_EQ(Ticks(m), 0u);
  EXPECT_EQ(m.ReadByte(kBiosDataSegment, kBdaMidnightFlag), 1);
}

TEST(BiosTest, NoTicksWhileInterruptsAreOff) {
  Machine m;
  m.DisableInterrupts();
  m.Delay(500);
  EXPECT_EQ(Ticks(m), 0u);
  m.EnableInterrupts();
  EXPECT_EQ(Ticks(m), 1u) << "one latched request";
}

TEST(BiosTest, WaitingLoopOnTheTickCounterCostsFewIterations) {
  Machine m;
  const uint16_t deadline = static_cast<uint16_t>(m.ReadWord(kBiosDataSegment, kBdaTickCounter) + 20);
  int iterations = 0;
  while (m.ReadWord(kBiosDataSegment, kBdaTickCounter) != deadline && iterations < 10000) ++iterations;
  EXPECT_LE(iterations, 21);
  EXPECT_NEAR(double(m.Now()) / kSecond, 20 * 0.0549, 0.06);
}

TEST(BiosTest, MotorCountdownStopsTheMotors) {
  Machine m;
  std::vector<uint8_t> dorWrites;
  m.SetPortObserver([&](const PortAccess& a) {
    if (a.write && a.port == kFloppyDorPort) dorWrites.push_back(a.value);
  });
  m.WriteByte(kBiosDataSegment, kBdaMotorStatus, 0x81);
  m.WriteByte(kBiosDataSegment, kBdaMotorCountdown, 3);
  m.Delay(2 * 55);
  EXPECT_TRUE(dorWrites.empty());
  EXPECT_EQ(m.ReadByte(kBiosDataSegment, kBdaMotorCountdown), 1);
  m.Delay(55);
  EXPECT_EQ(m.ReadByte(kBiosDataSegment, kBdaMotorCountdown), 0);
  EXPECT_EQ(m.ReadByte(kBiosDataSegment, kBdaMotorStatus), 0x80) << "bits 4-7 belong to the BIOS";
  EXPECT_EQ(dorWrites, (std::vector<uint8_t>{kDorMotorOffValue}));
  m.Delay(200);
  EXPECT_EQ(dorWrites.size(), 1u) << "a zero countdown stays zero";
}

TEST(BiosTest, DisketteParameterTableFollowsDriveA) {
  struct Case {
    uint8_t type;
    DisketteParams table;
  };
  const Case cases[] = {
      {kBiosDrive1200K, {0xDF, 0x02, 0x25, 0x02, 0x0F, 0x1B, 0xFF, 0x54, 0xF6, 0x0F, 0x08}},
      {kBiosDrive360K, {0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A, 0xFF, 0x50, 0xF6, 0x0F, 0x08}},
      {kBiosDrive1440K, {0xBF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08}},
  };
  for (const Case& c : cases) {
    MachineConfig config;
    config.floppyTypes = {c.type, kBiosDriveNone, kBiosDriveNone, kBiosDriveNone};
    Machine m(config);
    const FarPtr table = m.GetVector(kVectorDisketteParams);
    EXPECT_EQ(table, kDisketteParamsAddress);
    for (unsigned i = 0; i < kDisketteParamsSize; ++i)
      EXPECT_EQ(m.ReadByte(table.segment, uint16_t(table.offset + i)), c.table[i]) << int(c.type) << " byte " << i;
  }
}

TEST(BiosTest, DriveParametersFromTheConfiguredDrives) {
  MachineConfig config;
  config.floppyTypes = {kBiosDrive1200K, kBiosDrive360K, kBiosDriveNone, kBiosDriveNone};
  Machine m(config);
  EXPECT_EQ(m.BiosDriveType(0), kBiosDrive1200K);
  EXPECT_EQ(m.BiosDriveType(1), kBiosDrive360K);
  EXPECT_EQ(m.BiosDriveType(2), kBiosDriveNone);
  EXPECT_EQ(m.BiosDriveType(0x80), kBiosDriveNone);
  EXPECT_EQ(m.FloppyDriveCount(), 2);
  const DriveParameters p = m.GetDriveParameters(1);
  EXPECT_FALSE(p.carry);
  EXPECT_EQ(p.maxCylinderLow, 39);
  EXPECT_EQ(p.sectorsAndCylHigh, 9);
  EXPECT_EQ(p.maxHead, 1);
  EXPECT_EQ(m.ReadByte(p.table.segment, uint16_t(p.table.offset + 4)), 0x09);
  EXPECT_EQ(m.ReadWord(kBiosDataSegment, kBdaEquipment) & 0xC1, 0x41);
  MachineConfig none;
  none.floppyTypes = {};
  EXPECT_EQ(Machine(none).FloppyDriveCount(), 0);
}

TEST(ProgramMemoryTest, PspAndFreeMemory) {
  Machine m;
  EXPECT_EQ(m.ReadWord(m.PspSegment(), 0), 0x20CD);
  EXPECT_EQ(m.MemoryTopSegment(), 0xA000);
  EXPECT_EQ(m.NextFreeParagraph(), m.FirstFreeSegment());
  m.SetNextFreeParagraph(0x2100);
  EXPECT_EQ(m.NextFreeParagraph(), 0x2100);
}

// DMA channel 2 programmed as a BIOS does it.
class DmaTest : public ::testing::Test {
 protected:
  void Program(uint8_t mode, uint32_t address, uint16_t count) {
    m.Out(kDmaSingleMaskPort, 0x06);
    m.Out(kDmaModePort, mode);
    m.Out(kDmaFlipFlopPort, 0);
    m.Out(kDmaChannel2Count, uint8_t(count));
    m.Out(kDmaChannel2Count, uint8_t(count >> 8));
    m.Out(kDmaFlipFlopPort, 0);
    m.Out(kDmaChannel2Address, uint8_t(address));
    m.Out(kDmaChannel2Address, uint8_t(address >> 8));
    m.Out(kDmaChannel2Page, uint8_t(address >> 16));
    m.Out(kDmaSingleMaskPort, 0x02);
  }
  Machine m;
};

TEST_F(DmaTest, CountsDownToTerminalCountAndMasksItself) {
  Program(0x46, 0x12340, 2);  // three bytes
  EXPECT_FALSE(m.dma().Masked(2));
  for (uint8_t i = 0; i < 3; ++i) {
    const DmaCycle c = m.dma().DeviceToMemory(2, uint8_t(0xA0 + i));
    EXPECT_TRUE(c.acknowledged);
    EXPECT_EQ(c.terminalCount, i == 2);
  }
  EXPECT_FALSE(m.dma().DeviceToMemory(2, 0).acknowledged) << "masked after TC";
  EXPECT_EQ(m.ReadLinear(0x12342), 0xA2);
  EXPECT_EQ(m.ReadLinear(0x12343), 0x00);
  EXPECT_EQ(m.In(kDmaStatusPort) & 0x04, 0x04);
  EXPECT_EQ(m.In(kDmaStatusPort) & 0x04, 0x00) << "reading clears the TC bits";
  // The current address reads back through the flip-flop.
  m.Out(kDmaFlipFlopPort, 0);
  const uint8_t low = m.In(kDmaChannel2Address);
  const uint8_t high = m.In(kDmaChannel2Address);
  EXPECT_EQ(low | (high << 8), 0x2343);
}

TEST_F(DmaTest, MemoryToDeviceAndDecrement) {
  m.WriteLinear(0x40005, 0x11);
  m.WriteLinear(0x40004, 0x22);
  Program(0x4A | kDmaModeDecrement, 0x40005, 1);
  uint8_t a = 0, b = 0;
  m.dma().MemoryToDevice(2, a);
  m.dma().MemoryToDevice(2, b);
  EXPECT_EQ(a, 0x11);
  EXPECT_EQ(b, 0x22);
}

TEST_F(DmaTest, BlocksStopAtTerminalCountAndWrapInThePage) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i + 1);
  Program(0x46, 0x3FFF0, 99);  // 100 bytes from 16 below the page end
  const DmaBlock b = m.dma().DeviceToMemoryBlock(2, data);
  EXPECT_EQ(b.moved, 100u);
  EXPECT_TRUE(b.terminalCount);
  EXPECT_EQ(m.ReadLinear(0x3FFFF), 16);
  EXPECT_EQ(m.ReadLinear(0x30000), 17) << "wrapped inside page 3";
  EXPECT_EQ(m.ReadLinear(0x40000), 0);
  EXPECT_TRUE(m.dma().Masked(2));
  EXPECT_EQ(m.dma().DeviceToMemoryBlock(2, data).moved, 0u);
  Program(0x4A, 0x30000, 9);
  std::vector<uint8_t> out(20, 0);
  const DmaBlock r = m.dma().MemoryToDeviceBlock(2, out);
  EXPECT_EQ(r.moved, 10u);
  EXPECT_EQ(out[0], 17);
  EXPECT_EQ(out[10], 0);
}

}  // namespace
}  // namespace tol::machine
