// BDOS and BIOS dispatch on the real FCB layer, a temporary drive and a scripted console.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "platform/dos/fcb/console_device.h"
#include "platform/dos/fcb/dos_console.h"
#include "rig.h"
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
using test::TempDir;

constexpr std::uint16_t bdosCall = 0xFF00;
constexpr std::uint16_t stackTop = 0xFA00;
constexpr std::uint16_t returnAddress = 0x1234;
constexpr std::uint16_t fcbAt = 0x5C;

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() {
    dir_.MakeDir("b");
    dos_ = test::MakeDos(dir_.Path(), {{"TOLVAR_B", dir_ / "b/"}});
    console_ = std::make_unique<dos::DosConsole>(keys_);
    emu_ = std::make_unique<Emulator>(*dos_, *console_);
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
  std::string Text(std::uint16_t at, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s.push_back(static_cast<char>(Mem().read(static_cast<std::uint16_t>(at + i))));
    return s;
  }

  TempDir dir_;
  std::unique_ptr<dos::Dos> dos_;
  dos::ScriptConsole keys_;
  std::unique_ptr<dos::DosConsole> console_;
  std::unique_ptr<Emulator> emu_;
};

TEST_F(ServiceTest, ResultRegisters) {
  CpuState s = Bdos(12);
  EXPECT_EQ(s.a, 0x20);
  EXPECT_EQ(s.b, 0x00);
  EXPECT_EQ(s.hl(), 0x0020);
  // No result: A, B, H, L as they were.
  s = Call(bdosCall, Regs(2, 'x'));
  EXPECT_EQ(s.a, 0x56);
  EXPECT_EQ(s.b, 0x78);
  EXPECT_EQ(s.hl(), 0x1234);
  EXPECT_EQ(keys_.Output(), "x");
  // Byte result: A = L, H kept, B = H.
  keys_.Type("k");
  s = Bdos(1);
  EXPECT_EQ(s.a, 'k');
  EXPECT_EQ(s.l, 'k');
  EXPECT_EQ(s.h, 0x12);
  EXPECT_EQ(s.b, 0x12);
}

TEST_F(ServiceTest, UnimplementedFunctionsWarn) {
  CpuState s = Bdos(37);
  EXPECT_EQ(keys_.Output(), "\a\r\n*Warning: Unimplemented BDOS call requested\r\nFunction code is 25\r\n");
  EXPECT_EQ(s.a, 0);
  EXPECT_EQ(s.b, 0);
  EXPECT_EQ(s.hl(), 0);
  keys_.ClearOutput();
  s = Bdos(30);
  EXPECT_NE(keys_.Output().find("Function code is 1E\r\n"), std::string::npos);
  EXPECT_EQ(s.a, 0x56);
  EXPECT_EQ(s.hl(), 0x1234);
  keys_.ClearOutput();
  Bdos(255);
  EXPECT_NE(keys_.Output().find("Function code is FF\r\n"), std::string::npos);
}

TEST_F(ServiceTest, DiskUserAndVectorFunctions) {
  Bdos(14, 1);
  EXPECT_EQ(Bdos(25).a, 1);
  Call(bdosCall, Regs(32, 0x25));
  EXPECT_EQ(Bdos(32, 0xFF).a, 0x05);
  EXPECT_EQ(Bdos(24).hl(), 0x001F);  // A: to E: (the lowest last drive DOS reports)
  Bdos(28);
  EXPECT_EQ(Bdos(29).hl(), 0x0002);
  Bdos(26, 0x4000);
  Bdos(13);
  EXPECT_EQ(Bdos(29).hl(), 0x0000);
  EXPECT_EQ(emu_->BdosState().dmaAddress, 0x0080);
  EXPECT_EQ(Mem().read(currentDiskAddress), 1);  // reset leaves the disk alone
  Call(bdosCall, Regs(8, 0x94));
  EXPECT_EQ(Bdos(7).a, 0x94);
}

TEST_F(ServiceTest, OpenOnTheCurrentDiskKeepsTheDriveByteExAndCr) {
  dir_.Write("b/FILE.TXT", std::string(20000, 'f'));  // 157 records: 29 in extent 1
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
  dir_.Write("b/OLD.TXT", std::string(1000, 'o'));
  dir_.Write("OLD.TXT", "on C");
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
  EXPECT_EQ(dir_.Read("OLD.TXT"), "on C");
  EXPECT_EQ(Bdos(19, fcbAt).a, 0xFF);
}

TEST_F(ServiceTest, SequentialReadOf130BytesEndsInEndOfText) {
  dir_.Write("DATA.TXT", std::string(128, 'a') + "bc");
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
  EXPECT_EQ(dir_.Read("OUT.DAT"), std::string(128, 'w') + std::string(256, '\0') + std::string(128, 'r'));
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
  const std::string data = dir_.Read("LIMIT.DAT");
  EXPECT_EQ(data.substr(data.size() - 128), std::string(128, 'z'));
  EXPECT_EQ(data.substr(0, 128), std::string(128, '\0'));
  // Function 35 counts 65,536 records: R2 = 1.
  SetFcb("LIMIT   DAT");
  EXPECT_EQ(Bdos(35, fcbAt).a, 0);
  EXPECT_EQ(Mem().readWord(fcbAt + 33), 0);
  EXPECT_EQ(Mem().read(fcbAt + 35), 1);
}

TEST_F(ServiceTest, SearchFirstThenNextWhateverDeHolds) {
  for (const char* n : {"A.COM", "B.COM", "C.COM", "D.TXT"}) dir_.Write(n, "x");
  SetFcb("????????COM");
  ASSERT_EQ(Bdos(17, fcbAt).a, 0);
  std::vector<std::string> found{Text(0x81, 11)};
  EXPECT_EQ(Mem().read(0x80), 3);  // the drive code, not a user number
  for (std::uint16_t de : {0x0000, 0x5555}) {
    ASSERT_EQ(Bdos(18, de).a, 0);
    found.push_back(Text(0x81, 11));
  }
  EXPECT_EQ(Bdos(18, 0x9999).a, 0xFF);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"A       COM", "B       COM", "C       COM"}));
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
  Bdos(27, 0, ServiceOutcome::endProgram);
  EXPECT_EQ(keys_.Output(), "\a\r\nDrive Allocation Table not available\r\nExecution aborted");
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
  for (const Case c : {Case{5, "05"}, Case{13, "0D"}, Case{16, "10"}, Case{40, "28"}}) {
    keys_.ClearOutput();
    const CpuState s = Bios(c.vector);
    EXPECT_EQ(keys_.Output(),
              std::string("\a\r\n*Warning: Unimplemented BIOS call requested\r\nVector number is ") + c.digits + "\r\n");
    EXPECT_EQ(s.a, 0x56);
  }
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
