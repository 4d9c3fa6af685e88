// BDOS and BIOS dispatch on the real FCB layer, a temporary drive and a scripted console.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/statvfs.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <ostream>
#include <string>

#include "tests/vandor/emulator_rig.h"
#include "vandor/critical_error.h"
#include "vandor/emulator.h"
#include "vandor/system_area.h"

namespace tol::vandor {

// EX S1 S2 RC / CR in failure messages.
void PrintTo(const ExtentFields& f, std::ostream* os) {
  *os << "EX " << int(f.ex) << " S1 " << int(f.s1) << " S2 " << std::hex << int(f.s2) << std::dec << "h RC "
      << int(f.rc) << " CR " << int(f.cr);
}

namespace {

using cpu8080::CpuState;
using cpu8080::ServiceOutcome;

constexpr std::uint16_t bdosCall = 0xFF00;
constexpr std::uint16_t stackTop = 0xFA00;
constexpr std::uint16_t returnAddress = 0x1234;
constexpr std::uint16_t fcbAt = 0x5C;

class ServiceTest : public test::EmulatorTest {
 protected:
  ServiceTest() {
    emu_->StartUp();
    keys_.ClearOutput();
  }

  cpu8080::CpmMemory& Mem() { return emu_->Memory(); }

  // Registers with recognisable values in A, B, H and L.
  static CpuState Regs(std::uint8_t c, std::uint16_t de) {
    CpuState s;
    s.a = 0x56;
    s.b = 0x78;
    s.h = 0x12;
    s.l = 0x34;
    s.f = 0x02;
    s.c = c;
    s.setDe(de);
    s.sp = stackTop;
    return s;
  }
  CpuState Call(std::uint16_t selector, CpuState s, ServiceOutcome expected = ServiceOutcome::resume) {
    Mem().writeWord(stackTop, returnAddress);
    const CpuState before = s;
    EXPECT_EQ(emu_->service(selector, s, Mem()), expected) << "selector " << selector << " C " << int(before.c);
    EXPECT_EQ(s.c, before.c);
    EXPECT_EQ(s.d, before.d);
    EXPECT_EQ(s.e, before.e);
    EXPECT_EQ(s.f, before.f);
    EXPECT_EQ(s.sp, before.sp);
    return s;
  }
  CpuState Bdos(std::uint8_t c, std::uint16_t de = 0, ServiceOutcome expected = ServiceOutcome::resume) {
    return Call(bdosCall, Regs(c, de), expected);
  }
  CpuState Bios(std::uint8_t vector, std::uint8_t c = 0, ServiceOutcome expected = ServiceOutcome::resume) {
    return Call(vector, Regs(c, 0), expected);
  }
  void SetFcb(std::string_view name11, std::uint8_t drive = 0, std::uint16_t at = fcbAt) {
    for (std::uint16_t i = 0; i < 36; ++i) Mem().write(static_cast<std::uint16_t>(at + i), 0);
    Mem().write(at, drive);
    for (std::size_t i = 0; i < 11; ++i) Mem().write(static_cast<std::uint16_t>(at + 1 + i), static_cast<std::uint8_t>(name11[i]));
  }
  ExtentFields Fields() {
    return {Mem().read(fcbAt + 12), Mem().read(fcbAt + 13), Mem().read(fcbAt + 14), Mem().read(fcbAt + 15),
            Mem().read(fcbAt + 32)};
  }
  void SetFields(const ExtentFields& f) {
    Mem().write(fcbAt + 12, f.ex);
    Mem().write(fcbAt + 13, f.s1);
    Mem().write(fcbAt + 14, f.s2);
    Mem().write(fcbAt + 15, f.rc);
    Mem().write(fcbAt + 32, f.cr);
  }
};

TEST_F(ServiceTest, ResultRegisters) {
  // Version 2.2, as a word: HL = 0022h, A = L, B = H.
  CpuState s = Bdos(12);
  EXPECT_EQ(s.a, 0x22);
  EXPECT_EQ(s.b, 0x00);
  EXPECT_EQ(s.hl(), 0x0022);
  // No result: A, B, H, L as they were.
  s = Call(bdosCall, Regs(2, 'x'));
  EXPECT_EQ(s.a, 0x56);
  EXPECT_EQ(s.b, 0x78);
  EXPECT_EQ(s.hl(), 0x1234);
  EXPECT_EQ(keys_.Output(), "x");
  // A byte result is HL = 00xxh with A = L and B = H = 0, whatever H held.
  keys_.Type("k");
  s = Bdos(1);
  EXPECT_EQ(s.a, 'k');
  EXPECT_EQ(s.hl(), 0x006B);
  EXPECT_EQ(s.b, 0x00);
  SetFcb("NONE    TXT");
  s = Bdos(15, fcbAt);
  EXPECT_EQ(s.a, 0xFF);
  EXPECT_EQ(s.hl(), 0x00FF);
  EXPECT_EQ(s.b, 0x00);
}

TEST_F(ServiceTest, FunctionsPastCpm22GiveZeroWithoutAWord) {
  for (const std::uint8_t fn : {37, 38, 39, 41, 45, 100, 255}) {
    const CpuState s = Bdos(fn);
    EXPECT_EQ(s.a, 0) << int(fn);
    EXPECT_EQ(s.b, 0) << int(fn);
    EXPECT_EQ(s.hl(), 0) << int(fn);
  }
  EXPECT_EQ(keys_.Output(), "");
}

TEST_F(ServiceTest, DiskUserAndVectorFunctions) {
  Bdos(14, 1);
  EXPECT_EQ(Bdos(25).a, 1);
  Call(bdosCall, Regs(32, 0x25));
  EXPECT_EQ(Bdos(32, 0xFF).a, 0x05);
  // Logged in: the start disk C: and B:, which function 14 selected.
  EXPECT_EQ(Bdos(24).hl(), 0x0006);
  Bdos(28);
  EXPECT_EQ(Bdos(29).hl(), 0x0002);
  Bdos(26, 0x4000);
  Bdos(13);
  EXPECT_EQ(Bdos(29).hl(), 0x0000);
  EXPECT_EQ(emu_->BdosState().dmaAddress, 0x0080);
  EXPECT_EQ(Mem().read(currentDiskAddress), 1);  // reset leaves the disk alone
  EXPECT_EQ(Bdos(24).hl(), 0x0002);              // and logs in only that one
  Call(bdosCall, Regs(8, 0x94));
  EXPECT_EQ(Bdos(7).a, 0x94);
}

TEST_F(ServiceTest, OpenOnTheCurrentDiskKeepsTheDriveByteExAndCr) {
  dir_.WriteFile("b/FILE.TXT", std::string(20000, 'f'));  // 157 records: 29 in extent 1
  Bdos(14, 1);
  SetFcb("FILE    TXT");
  Mem().write(fcbAt + 12, 1);
  Mem().write(fcbAt + 14, 5);  // open starts at module 0 whatever S2 held
  Mem().write(fcbAt + 32, 3);
  EXPECT_EQ(Bdos(15, fcbAt).a, 0x00);
  EXPECT_EQ(Fields(), (ExtentFields{1, 0, 0x80, 29, 3}));
  EXPECT_EQ(Mem().read(fcbAt), 0);  // the program's drive byte, though B was used
  EXPECT_EQ(Mem().readWord(fcbAt + 16), 20000);
  SetFcb("NONE    TXT");
  EXPECT_EQ(Bdos(15, fcbAt).a, 0xFF);
  EXPECT_EQ(Mem().read(fcbAt), 0);
}

TEST_F(ServiceTest, DeleteRenameAndSizeOnTheCurrentDisk) {
  dir_.WriteFile("b/OLD.TXT", std::string(1000, 'o'));
  dir_.WriteFile("OLD.TXT", "on C");
  Bdos(14, 1);
  SetFcb("OLD     TXT");
  SetFields({2, 0, 0x80, 7, 9});
  for (std::size_t i = 0; i < 11; ++i) Mem().write(static_cast<std::uint16_t>(fcbAt + 17 + i), static_cast<std::uint8_t>("NEW     TXT"[i]));
  EXPECT_EQ(Bdos(23, fcbAt).a, 0);
  EXPECT_EQ(Mem().read(fcbAt), 0);
  EXPECT_EQ(Fields(), (ExtentFields{2, 0, 0x80, 7, 9}));
  EXPECT_TRUE(dir_.Exists("b/NEW.TXT"));
  SetFcb("NEW     TXT");
  EXPECT_EQ(Bdos(35, fcbAt).a, 0);
  EXPECT_EQ(Mem().read(fcbAt + 33), 8);
  EXPECT_EQ(Mem().read(fcbAt), 0);
  SetFcb("NEW     TXT");
  EXPECT_EQ(Bdos(19, fcbAt).a, 0);
  EXPECT_EQ(Mem().read(fcbAt), 0);
  EXPECT_FALSE(dir_.Exists("b/NEW.TXT"));
  EXPECT_EQ(dir_.ReadFile("OLD.TXT"), "on C");
  EXPECT_EQ(Bdos(19, fcbAt).a, 0xFF);
}

TEST_F(ServiceTest, SequentialReadOf130BytesEndsInEndOfText) {
  dir_.WriteFile("DATA.TXT", std::string(128, 'a') + "bc");
  SetFcb("DATA    TXT");
  ASSERT_EQ(Bdos(15, fcbAt).a, 0);
  EXPECT_EQ(Fields(), (ExtentFields{0, 0, 0x80, 2, 0}));
  EXPECT_EQ(Bdos(20, fcbAt).a, 0x00);
  EXPECT_EQ(Text(0x80, 128), std::string(128, 'a'));
  EXPECT_EQ(Bdos(20, fcbAt).a, 0x00);
  EXPECT_EQ(Text(0x80, 128), "bc" + std::string(126, '\x1a'));
  EXPECT_EQ(Fields(), (ExtentFields{0, 0, 0x80, 2, 2}));
  EXPECT_EQ(Bdos(20, fcbAt).a, 0x01);
  EXPECT_EQ(Fields(), (ExtentFields{0, 0, 0x80, 2, 2}));
  EXPECT_EQ(Bdos(16, fcbAt).a, 0x00);
  // A random read of the last record pads it the same way.
  Mem().write(fcbAt + 33, 1);
  for (std::uint16_t i = 0; i < 128; ++i) Mem().write(static_cast<std::uint16_t>(0x80 + i), 0);
  EXPECT_EQ(Bdos(33, fcbAt).a, 0x00);
  EXPECT_EQ(Text(0x80, 128), "bc" + std::string(126, '\x1a'));
}

TEST_F(ServiceTest, MakeWriteAndRandomAccess) {
  SetFcb("OUT     DAT");
  ASSERT_EQ(Bdos(22, fcbAt).a, 0);
  EXPECT_EQ(Fields(), (ExtentFields{0, 0, 0x80, 0, 0}));
  Bdos(26, 0x2000);
  for (std::uint16_t i = 0; i < 128; ++i) Mem().write(static_cast<std::uint16_t>(0x2000 + i), 'w');
  EXPECT_EQ(Bdos(21, fcbAt).a, 0);
  EXPECT_EQ(Fields(), (ExtentFields{0, 0, 0x00, 1, 1}));
  Mem().write(fcbAt + 33, 3);
  for (std::uint16_t i = 0; i < 128; ++i) Mem().write(static_cast<std::uint16_t>(0x2000 + i), 'r');
  EXPECT_EQ(Bdos(34, fcbAt).a, 0);
  EXPECT_EQ(Fields(), (ExtentFields{0, 0, 0x00, 4, 3}));
  EXPECT_EQ(Bdos(16, fcbAt).a, 0);
  EXPECT_EQ(dir_.ReadFile("OUT.DAT"), std::string(128, 'w') + std::string(256, '\0') + std::string(128, 'r'));
  SetFcb("OUT     DAT");
  ASSERT_EQ(Bdos(15, fcbAt).a, 0);
  Mem().write(fcbAt + 33, 3);
  EXPECT_EQ(Bdos(33, fcbAt).a, 0);
  EXPECT_EQ(Text(0x2000, 2), "rr");
  EXPECT_EQ(Fields(), (ExtentFields{0, 0, 0x80, 4, 3}));
  SetFields({1, 0, 0x80, 0, 9});
  Bdos(36, fcbAt);
  EXPECT_EQ(Mem().readWord(fcbAt + 33), 128 + 9);
  EXPECT_EQ(Mem().read(fcbAt + 35), 0);
}

// EX, S1, S2, RC and CR through a file of 129 records, as the CP/M 2.2 BDOS keeps them:
// a write of an extent's last record moves on to the next extent at once, a read only
// when the next record is needed; open, make and each move to another extent set the
// file-write flag in S2 (80h), a write clears it.
TEST_F(ServiceTest, ExtentFieldsThroughSequentialAndRandomCalls) {
  Bdos(26, 0x2000);
  SetFcb("BIG     DAT");
  ASSERT_EQ(Bdos(22, fcbAt).a, 0);
  for (int i = 0; i < 127; ++i) ASSERT_EQ(Bdos(21, fcbAt).a, 0);
  EXPECT_EQ(Fields(), (ExtentFields{0, 0, 0x00, 127, 127}));
  EXPECT_EQ(Bdos(21, fcbAt).a, 0);
  EXPECT_EQ(Fields(), (ExtentFields{1, 0, 0x80, 0, 0}));
  EXPECT_EQ(Bdos(21, fcbAt).a, 0);
  EXPECT_EQ(Fields(), (ExtentFields{1, 0, 0x00, 1, 1}));
  EXPECT_EQ(Bdos(16, fcbAt).a, 0);

  SetFcb("BIG     DAT");
  ASSERT_EQ(Bdos(15, fcbAt).a, 0);
  EXPECT_EQ(Fields(), (ExtentFields{0, 0, 0x80, 128, 0}));
  for (int i = 0; i < 128; ++i) ASSERT_EQ(Bdos(20, fcbAt).a, 0);
  EXPECT_EQ(Fields(), (ExtentFields{0, 0, 0x80, 128, 128}));
  EXPECT_EQ(Bdos(20, fcbAt).a, 0);
  EXPECT_EQ(Fields(), (ExtentFields{1, 0, 0x80, 1, 1}));
  EXPECT_EQ(Bdos(20, fcbAt).a, 1);
  EXPECT_EQ(Fields(), (ExtentFields{1, 0, 0x80, 1, 1}));

  struct RandomCase {
    std::uint8_t r0, r2;
    std::uint8_t result;
    ExtentFields after;
  };
  const RandomCase cases[] = {
      {5, 0, 0x00, {0, 0, 0x80, 128, 5}},  // back in extent 0
      {128, 0, 0x00, {1, 0, 0x80, 1, 0}},  // the last record
      {129, 0, 0x01, {1, 0, 0x80, 1, 1}},  // past the end of an extent that exists
      {0, 1, 0x06, {1, 0, 0x80, 1, 1}},    // R2 set: past the 8 MB limit
  };
  for (const RandomCase& c : cases) {
    Mem().write(fcbAt + 33, c.r0);
    Mem().write(fcbAt + 34, 0);
    Mem().write(fcbAt + 35, c.r2);
    EXPECT_EQ(Bdos(33, fcbAt).a, c.result) << int(c.r0);
    EXPECT_EQ(Fields(), c.after) << int(c.r0);
  }
  // An extent that does not exist: error 4, and the FCB is unusable sequentially.
  Mem().write(fcbAt + 33, 0);
  Mem().write(fcbAt + 34, 1);
  Mem().write(fcbAt + 35, 0);
  EXPECT_EQ(Bdos(33, fcbAt).a, 0x04);
  EXPECT_EQ(Fields().s2, 0xC0);
  EXPECT_EQ(Bdos(20, fcbAt).a, 0x01);
  EXPECT_EQ(Bdos(21, fcbAt).a, 0x01);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "BIG.DAT"), 129u * 128u);
}

// The last record of the last module is record 65,535: after it the FCB names module 16
// and every further sequential call fails; nothing wraps to the start of the file.
TEST_F(ServiceTest, SequentialIoStopsAtTheEightMegabyteLimit) {
  Bdos(26, 0x2000);
  for (std::uint16_t i = 0; i < 128; ++i) Mem().write(static_cast<std::uint16_t>(0x2000 + i), 'z');
  SetFcb("LIMIT   DAT");
  ASSERT_EQ(Bdos(22, fcbAt).a, 0);
  SetFields({31, 0, 15, 0, 127});
  EXPECT_EQ(Bdos(21, fcbAt).a, 0);
  EXPECT_EQ(Fields(), (ExtentFields{0, 0, 0x90, 128, 128}));
  EXPECT_EQ(Bdos(21, fcbAt).a, 0x01);
  EXPECT_EQ(Bdos(20, fcbAt).a, 0x01);
  EXPECT_EQ(Fields(), (ExtentFields{0, 0, 0x90, 128, 128}));
  EXPECT_EQ(Bdos(16, fcbAt).a, 0);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "LIMIT.DAT"), 8u * 1024 * 1024);
  const std::string data = dir_.ReadFile("LIMIT.DAT");
  EXPECT_EQ(data.substr(data.size() - 128), std::string(128, 'z'));
  EXPECT_EQ(data.substr(0, 128), std::string(128, '\0'));
  // Function 35 counts 65,536 records: R2 = 1.
  SetFcb("LIMIT   DAT");
  EXPECT_EQ(Bdos(35, fcbAt).a, 0);
  EXPECT_EQ(Mem().readWord(fcbAt + 33), 0);
  EXPECT_EQ(Mem().read(fcbAt + 35), 1);
}

// CP/M's directory entries, worked out for 2 KB blocks with 16-bit block numbers: one
// entry per 16 KB extent, RC the records of that extent, a block number per 16 records.
TEST_F(ServiceTest, SearchGivesCpmDirectoryEntries) {
  for (const char* n : {"A.COM", "B.COM", "C.COM", "D.TXT"}) dir_.WriteFile(n, "x");
  dir_.WriteFile("BIG.DAT", std::string(20000, 'b'));  // 157 records: 128 + 29
  std::filesystem::permissions(dir_ / "C.COM", std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  // The directory code in A picks the entry out of the record at the DMA address.
  const auto entry = [&](std::uint8_t code) { return Text(static_cast<std::uint16_t>(0x80 + 32 * code), 32); };
  const auto blocks = [](const std::string& e) {
    std::vector<unsigned> out;
    for (std::size_t i = 16; i < 32; i += 2) {
      const unsigned b = static_cast<std::uint8_t>(e[i]) | static_cast<std::uint8_t>(e[i + 1]) << 8;
      if (b != 0) out.push_back(b);
    }
    return out;
  };
  SetFcb("????????COM");
  std::vector<std::string> found;
  for (CpuState s = Bdos(17, fcbAt); s.a != 0xFF; s = Bdos(18, 0x5555)) {
    ASSERT_LT(s.a, 4);
    EXPECT_EQ(s.hl(), s.a);
    const std::string e = entry(s.a);
    EXPECT_EQ(e[0], 0) << "user 0";
    EXPECT_EQ(e.substr(12, 4), std::string("\0\0\0\x01", 4)) << "EX S1 S2 RC";
    ASSERT_EQ(blocks(e).size(), 1u);
    EXPECT_GE(blocks(e)[0], 16u) << "after the 16 directory blocks";
    // The read-only file has bit 7 of T1 set; the name is compared without it.
    const bool readOnly = e.substr(1, 8) == "C       ";
    EXPECT_EQ((static_cast<std::uint8_t>(e[9]) & 0x80) != 0, readOnly) << e.substr(1, 8);
    found.push_back(e.substr(1, 8));
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"A       ", "B       ", "C       "}));

  // EX 0 finds the first extent only; '?' as EX every extent of the file.
  SetFcb("BIG     DAT");
  CpuState s = Bdos(17, fcbAt);
  ASSERT_NE(s.a, 0xFF);
  EXPECT_EQ(static_cast<std::uint8_t>(entry(s.a)[15]), 128);
  EXPECT_EQ(blocks(entry(s.a)).size(), 8u);
  EXPECT_EQ(Bdos(18).a, 0xFF);
  SetFcb("BIG     DAT");
  Mem().write(fcbAt + 12, '?');
  std::vector<std::pair<int, int>> extents;  // EX, RC
  for (s = Bdos(17, fcbAt); s.a != 0xFF; s = Bdos(18)) {
    extents.emplace_back(entry(s.a)[12], static_cast<std::uint8_t>(entry(s.a)[15]));
    EXPECT_EQ(blocks(entry(s.a)).size(), extents.back().second == 128 ? 8u : 2u);
  }
  EXPECT_EQ(extents, (std::vector<std::pair<int, int>>{{0, 128}, {1, 29}}));

  // '?' as the drive byte: every entry of the current disk, whatever the name says.
  SetFcb("XXXXXXXXXXX");
  Mem().write(fcbAt, '?');
  std::set<unsigned> used;
  int entries = 0;
  for (s = Bdos(17, fcbAt); s.a != 0xFF; s = Bdos(18)) {
    ++entries;
    for (const unsigned b : blocks(entry(s.a))) EXPECT_TRUE(used.insert(b).second) << "block " << b << " twice";
  }
  EXPECT_EQ(entries, 6);
  EXPECT_EQ(used.size(), 4u + 8u + 2u);
  SetFcb("NOTHERE ???");
  EXPECT_EQ(Bdos(17, fcbAt).hl(), 0x00FF);
}

// Functions 31 and 27: a parameter block and an allocation vector that agree with the
// directory (every block an entry names is taken) and with the host's free space.
TEST_F(ServiceTest, DiskParametersAndAllocationVector) {
  dir_.WriteFile("ONE.DAT", std::string(5000, '1'));   // 40 records: 3 blocks
  dir_.WriteFile("TWO.DAT", std::string(100, '2'));    // 1 record: 1 block
  CpuState s = Bdos(31);
  ASSERT_EQ(s.hl(), 0xFC00);
  const std::uint16_t dpb = s.hl();
  EXPECT_EQ(Mem().read(dpb + 2), 4) << "BSH: 2 KB blocks";
  EXPECT_EQ(Mem().read(dpb + 3), 15) << "BLM";
  EXPECT_EQ(Mem().read(dpb + 4), 0) << "EXM";
  const unsigned dsm = Mem().readWord(dpb + 5);
  EXPECT_GE(dsm, 256u);
  EXPECT_LT(dsm, 4096u);
  EXPECT_EQ(Mem().readWord(dpb + 7), 1023) << "DRM";
  EXPECT_EQ(Mem().read(dpb + 9), 0xFF);
  EXPECT_EQ(Mem().read(dpb + 10), 0xFF);
  EXPECT_EQ(Mem().readWord(dpb + 11), 0) << "CKS";
  EXPECT_EQ(Mem().readWord(dpb + 13), 0) << "OFF";
  s = Bdos(27);
  ASSERT_EQ(s.hl(), 0xFC10);
  const auto taken = [&](unsigned block) { return (Mem().read(static_cast<std::uint16_t>(0xFC10 + block / 8)) >> (7 - block % 8) & 1) != 0; };
  unsigned free = 0;
  for (unsigned b = 0; b <= dsm; ++b) free += taken(b) ? 0 : 1;
  for (unsigned b = 0; b < 16 + 4; ++b) EXPECT_TRUE(taken(b)) << "block " << b;
  struct statvfs fs {};
  ASSERT_EQ(statvfs(dir_.path().c_str(), &fs), 0);
  const std::uint64_t hostFree = std::uint64_t{fs.f_bavail} * fs.f_frsize / 2048;
  if (hostFree > 8192) {
    EXPECT_EQ(dsm, 4095u) << "an 8 MB disk when the host has room";
    EXPECT_EQ(free, 4096u - 20u);
  } else {
    EXPECT_NEAR(free, hostFree, 64);
  }
  // Every block that a directory entry names is taken.
  SetFcb("???????????");
  for (s = Bdos(17, fcbAt); s.a != 0xFF; s = Bdos(18)) {
    for (std::size_t i = 16; i < 32; i += 2) {
      const unsigned b = Mem().readWord(static_cast<std::uint16_t>(0x80 + 32 * s.a + i));
      if (b != 0) {
        EXPECT_TRUE(taken(b)) << b;
      }
    }
  }
}

// A host disk that has no room left: the write gives 02h (no data space), not 01h, which
// CP/M programs report as a full directory.
TEST_F(ServiceTest, WritesOnAFullDiskGiveNoDataSpace) {
  // The host refuses to let the file grow past 64 KB, as a full disk does.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 65536) GTEST_SKIP() << "file size limit too low";
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 65536;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  SetFcb("FULL    DAT");
  EXPECT_EQ(Bdos(22, fcbAt).a, 0);
  CpuState s;
  int written = 0;
  while ((s = Bdos(21, fcbAt)).a == 0 && written < 1000) ++written;
  EXPECT_EQ(written, 512);  // 64 KB of records
  EXPECT_EQ(s.hl(), 0x0002);
  Mem().write(fcbAt + 33, 0x00);
  Mem().write(fcbAt + 34, 0x02);  // record 512
  EXPECT_EQ(Bdos(34, fcbAt).hl(), 0x0002);
  EXPECT_EQ(Bdos(40, fcbAt).hl(), 0x0002);
  Mem().write(fcbAt + 34, 0x00);
  EXPECT_EQ(Bdos(34, fcbAt).hl(), 0x0000);  // inside the file: written
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
}

TEST_F(ServiceTest, WriteRandomWithZeroFillAndSetAttributes) {
  SetFcb("ZERO    DAT");
  ASSERT_EQ(Bdos(22, fcbAt).a, 0);
  for (std::uint16_t i = 0; i < 128; ++i) Mem().write(static_cast<std::uint16_t>(0x80 + i), 'z');
  Mem().write(fcbAt + 33, 3);
  EXPECT_EQ(Bdos(40, fcbAt).hl(), 0x0000);
  EXPECT_EQ(Bdos(16, fcbAt).a, 0);
  const std::string data = dir_.ReadFile("ZERO.DAT");
  ASSERT_EQ(data.size(), 512u);
  EXPECT_EQ(data.substr(0, 384), std::string(384, '\0'));
  EXPECT_EQ(data.substr(384), std::string(128, 'z'));
  // Function 30 with T1' set makes the file read-only on the host, and clear again.
  SetFcb("ZERO    DAT");
  Mem().write(fcbAt + 9, 'D' | 0x80);
  EXPECT_EQ(Bdos(30, fcbAt).a, 0);
  EXPECT_EQ(std::filesystem::status(dir_ / "ZERO.DAT").permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
  Mem().write(fcbAt + 9, 'D');
  EXPECT_EQ(Bdos(30, fcbAt).a, 0);
  EXPECT_NE(std::filesystem::status(dir_ / "ZERO.DAT").permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
  SetFcb("NONE    DAT");
  EXPECT_EQ(Bdos(30, fcbAt).a, 0xFF);
}

TEST_F(ServiceTest, ConsoleBufferAndString) {
  keys_.Type("abcdef\r");
  Mem().write(0x3000, 5);
  Bdos(10, 0x3000);
  EXPECT_EQ(Mem().read(0x3001), 4);
  EXPECT_EQ(Text(0x3002, 5), "abcd\r");
  keys_.ClearOutput();
  for (std::size_t i = 0; i < 4; ++i) Mem().write(static_cast<std::uint16_t>(0x3100 + i), static_cast<std::uint8_t>("hi!$"[i]));
  Bdos(9, 0x3100);
  EXPECT_EQ(keys_.Output(), "hi!");
  EXPECT_EQ(Bdos(11).a, 0x00);
  keys_.Type("z");
  EXPECT_EQ(Bdos(11).a, 0xFF);
  EXPECT_EQ(Bdos(6, 0xFF).a, 'z');
  EXPECT_EQ(Bdos(6, 0xFF).a, 0x00);
}

TEST_F(ServiceTest, BreakPendingAbandonsTheNextConsoleCall) {
  for (std::uint8_t fn : {1, 2, 9, 10, 11}) {
    emu_->Break().pending = true;
    keys_.ClearOutput();
    const CpuState s = Bdos(fn, 'q');
    EXPECT_EQ(Mem().readWord(stackTop), 0x0000) << int(fn);
    EXPECT_FALSE(emu_->Break().pending) << int(fn);
    EXPECT_EQ(keys_.Output(), "^C\r\n") << int(fn);  // CONST kept it without echo
    EXPECT_EQ(s.a, 0x56) << int(fn);
  }
  // A Ctrl-C seen inside a console service has the same effect.
  keys_.ClearOutput();
  keys_.Type("\x03");
  Bdos(1);
  EXPECT_EQ(Mem().readWord(stackTop), 0x0000);
  EXPECT_EQ(keys_.Output(), "^C\r\n");
}

TEST_F(ServiceTest, ProgramEndingFunctions) {
  Bdos(0, 0, ServiceOutcome::endProgram);
  Mem().write(0, 0x76);
  Bios(1, 0, ServiceOutcome::endProgram);
  EXPECT_EQ(Mem().read(0), 0xC3);
  EXPECT_EQ(Mem().readWord(1), 0xF203);
}

TEST_F(ServiceTest, BiosConsoleEntries) {
  EXPECT_EQ(Bios(biosConst).a, 0x00);
  keys_.Type("\xC1");
  EXPECT_EQ(Bios(biosConst).a, 0xFF);
  const CpuState s = Bios(biosConin);
  EXPECT_EQ(s.a, 0x41);
  EXPECT_EQ(s.hl(), 0x1234);
  EXPECT_EQ(s.b, 0x78);
  Bios(biosConout, 'C');
  EXPECT_EQ(keys_.Output(), "C");
  // CONOUT of FFh prints nothing and takes a waiting key.
  keys_.Type("t");
  Bios(biosConout, 0xFF);
  EXPECT_EQ(keys_.Output(), "C");
  EXPECT_FALSE(keys_.PeekKey());
}

TEST_F(ServiceTest, CtrlCDuringConstIsKeptForConin) {
  keys_.Type("\x03" "n");
  EXPECT_EQ(Bios(biosConst).a, 0xFF);
  EXPECT_EQ(keys_.Output(), "");  // the program echoes the Ctrl-C it reads
  EXPECT_TRUE(emu_->Break().pending);
  EXPECT_EQ(emu_->Break().target, BreakTarget::inProgram);
  EXPECT_EQ(Bios(biosConin).a, 0x03);
  EXPECT_EQ(Bios(biosConin).a, 'n');
}

TEST_F(ServiceTest, BiosWarnings) {
  struct Case {
    std::uint8_t vector;
    const char* digits;
  };
  for (const Case c : {Case{9, "09"}, Case{13, "0D"}, Case{16, "10"}, Case{40, "28"}}) {
    keys_.ClearOutput();
    const CpuState s = Bios(c.vector);
    EXPECT_EQ(keys_.Output(),
              std::string("\a\r\n*Warning: Unimplemented BIOS call requested\r\nVector number is ") + c.digits + "\r\n");
    EXPECT_EQ(s.a, 0x56);
  }
}

// List output (BDOS 5, BIOS LIST) goes to the file named for it, or nowhere, without a word
// on the screen; punch output is dropped, the reader gives end of file, LISTST "ready".
TEST_F(ServiceTest, ListPunchAndReader) {
  Bdos(5, 'x');
  Bios(biosList, 'y');
  EXPECT_FALSE(dir_.Exists("LIST.TXT"));
  emu_->SetListFile(dir_ / "LIST.TXT");
  Bdos(5, 'A');
  Bios(biosList, 'B');
  Bios(biosPunch, 'C');
  EXPECT_EQ(Bios(biosReader).a, 0x1A);
  EXPECT_EQ(Bios(biosListStatus).a, 0xFF);
  EXPECT_EQ(keys_.Output(), "");
  EXPECT_EQ(dir_.ReadFile("LIST.TXT"), "AB");
}

TEST_F(ServiceTest, DiskErrorPrompt) {
  struct Case {
    const char* keys;
    bool retried;
    const char* ending;
  };
  const Case cases[] = {
      {"xa", false, "\aA\r\n"},
      {"rA", true, "R\r\nDrive not ready on drive A:\r\n(A)bort or (R)etry? A\r\n"},
      {"\x03", false, "^C\r\n"},
  };
  for (const Case& c : cases) {
    keys_.ClearOutput();
    keys_.Type(c.keys);
    Mem().write(0, 0);
    SetFcb("ANY     TXT", 1);  // A: is a floppy drive without a DOS disk
    Bdos(15, fcbAt, ServiceOutcome::endProgram);
    const std::string prompt = "Drive not ready on drive A:\r\n(A)bort or (R)etry? ";
    EXPECT_EQ(keys_.Output().substr(0, prompt.size()), prompt) << c.keys;
    EXPECT_EQ(keys_.Output().find(prompt, 1) != std::string::npos, c.retried) << c.keys;
    const std::string out = keys_.Output();
    EXPECT_EQ(out.substr(out.size() - std::string(c.ending).size()), c.ending) << c.keys;
    EXPECT_EQ(Mem().read(0), 0xC3) << c.keys;  // Abort rebuilt the system area
    EXPECT_FALSE(emu_->Break().abortRequested);
  }
}

// An operation that meets several disk errors (a wildcard delete on a write-protected disk,
// the close after a failed write) asks once: after Abort the rest fails without a prompt.
TEST(DiskErrorPromptTest, OnlyTheFirstErrorAfterAnAbortAsks) {
  struct Case {
    const char* keys;
    bool secondAsks;
  };
  const dos::CriticalError error{true, 1, dos::critWriteProtected, ""};
  const std::string prompt = "Write protect error on drive B:\r\n(A)bort or (R)etry? ";
  for (const Case c : {Case{"ax", false}, Case{"\x03x", false}, Case{"ra", true}}) {
    dos::ScriptConsole keys(c.keys);
    dos::DosConsole console(keys);
    BreakState state;
    CriticalErrorPrompt ask(console, state);
    ask.Ask(error);
    const std::string first = keys.Output();
    EXPECT_EQ(first.substr(0, prompt.size()), prompt) << c.keys;
    keys.ClearOutput();
    const dos::CriticalAction second = ask.Ask(error);
    EXPECT_EQ(keys.Output().empty(), !c.secondAsks) << c.keys;
    if (!c.secondAsks) {
      EXPECT_EQ(second, dos::CriticalAction::fail) << c.keys;
      EXPECT_EQ(keys.PeekKey(), std::optional<std::uint8_t>('x')) << c.keys;  // no key taken
    }
    EXPECT_TRUE(state.abortRequested) << c.keys;
  }
}

// An Abort answered inside a function that does not end the program itself still ends it.
TEST_F(ServiceTest, AbortInsideResetDiskEndsTheProgram) {
  Mem().write(0, 0);
  emu_->Break().abortRequested = true;
  Bdos(13, 0, ServiceOutcome::endProgram);
  EXPECT_FALSE(emu_->Break().abortRequested);
  EXPECT_EQ(Mem().read(0), 0xC3);  // rebuilt
}

TEST_F(ServiceTest, SystemAreaLayout) {
  const auto& m = Mem();
  EXPECT_EQ(Text(0, 3), "\xC3\x03\xF2");
  EXPECT_EQ(Text(5, 3), "\xC3\x06\xF1");
  EXPECT_EQ(Text(0xF106, 6), std::string("\xE5\x21\x00\xFF\xD3\x4B", 6));
  for (std::uint8_t n = 0; n < 17; ++n) {
    const auto entry = static_cast<std::uint16_t>(0xF200 + 3 * n);
    EXPECT_EQ(m.read(entry), 0xC3);
    const std::uint16_t stub = m.readWord(static_cast<std::uint16_t>(entry + 1));
    EXPECT_EQ(stub, 0xF233 + 6 * n);
    EXPECT_EQ(Text(stub, 6), std::string("\xE5\x21") + static_cast<char>(n) + std::string("\x00\xD3\x4B", 3));
  }
}

}  // namespace
}  // namespace tol::vandor
