// vandor with TOLVAR_CPM_CPU=z80, the real binary on pipes: the setting itself, Z80
// programs of the test material, and the emulator's services (Ctrl-C, the disk-error
// prompt, files) as a Z80 program meets them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/vandor/driver.h"
#include "tests/vandor/rig.h"

namespace tol::vandor {
namespace {

using test::Driver;
using test::TempDir;

const std::string prompt = "A:[cpm] ";
const std::map<std::string, std::string> z80{{"TOLVAR_CPM_CPU", "z80"}};

std::string CpmData() { return std::string(TOL_TESTDATA) + "/cpm"; }

class VandorZ80Test : public ::testing::Test {
 protected:
  // Copies a file into the drive, writable; false when it is not there.
  bool Copy(const std::string& from, const std::string& as) {
    if (!std::filesystem::exists(from)) return false;
    const std::string target = dir_ / as;
    std::filesystem::copy_file(from, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(target, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    return true;
  }
  TempDir dir_;
};

TEST_F(VandorZ80Test, UnknownProcessorIsRefusedBeforeAnythingRuns) {
  for (const char* value : {"z8O", "Z80A", ""}) {
    Driver d(dir_.path(), {"DIR"}, {{"TOLVAR_CPM_CPU", value}});
    d.CloseInput();
    EXPECT_EQ(d.Wait(), 1) << value;
    EXPECT_NE(d.Output().find("TOLVAR_CPM_CPU"), std::string::npos) << d.Output();
    EXPECT_NE(d.Output().find(std::string(value) + " is not a processor"), std::string::npos) << d.Output();
    EXPECT_EQ(d.Output().find("TPA"), std::string::npos) << d.Output();
  }
  for (const char* value : {"8080", "Z80", "z80"}) {
    Driver d(dir_.path(), {"DIR"}, {{"TOLVAR_CPM_CPU", value}});
    d.CloseInput();
    EXPECT_EQ(d.Wait(), 0) << value;
    EXPECT_NE(d.Output().find(prompt), std::string::npos) << value << d.Output();
  }
}

TEST_F(VandorZ80Test, TastyBasicRunsAProgramThroughAPipe) {
  if (!Copy(CpmData() + "/illegal/TBASIC.COM", "TBASIC.COM")) GTEST_SKIP() << "TBASIC.COM not found";
  Driver d(dir_.path(), {"TBASIC"}, z80);
  ASSERT_TRUE(d.Expect("OK\r\n>")) << d.Output();
  for (const char* line : {"10 PRINT \"SQUARES\"", "20 FOR I=1 TO 4", "30 PRINT I*I", "40 NEXT I", "RUN"}) {
    d.Send(std::string(line) + "\r");
    ASSERT_TRUE(d.Expect(std::string(line) + "\r\n")) << d.Rest();
    if (std::string(line) != "RUN") {
      ASSERT_TRUE(d.Expect(">")) << d.Rest();
    }
  }
  ASSERT_TRUE(d.Expect("\r\nOK\r\n>")) << d.Rest();
  EXPECT_EQ(test::WithoutCr(d.Before()), "SQUARES\n     1\n     4\n     9\n    16\n");
  d.CloseInput();
  EXPECT_EQ(d.Wait(), 0);
  // The same program under the default 8080 stops at its first Z80 instruction.
  Driver stopped(dir_.path(), {"TBASIC"}, {{"TOLVAR_CPM_CPU", "8080"}});
  stopped.CloseInput();
  EXPECT_EQ(stopped.Wait(), 5);
  EXPECT_NE(stopped.Output().find("Illegal OP code detected\r\nOpcode EDh at 041Eh\r\n"), std::string::npos)
      << stopped.Output();
}

// WordStar through pipes: its opening screen and no-file menu, X back to the shell.
TEST_F(VandorZ80Test, WordStarStartsAndExitsThroughPipes) {
  if (!Copy(CpmData() + "/illegal/WS.COM", "WS.COM")) GTEST_SKIP() << "WS.COM not found";
  Driver d(dir_.path(), {"A:WS"}, {{"TOLVAR_CPM_CPU", "z80"}, {"TOLVAR_A", dir_.path().string() + "/"}});
  ASSERT_TRUE(d.Expect("MicroPro WordStar  Release 3.30")) << d.Output();
  d.Send(" ");  // a key ends the pause after the sign-on, as on CP/M
  ASSERT_TRUE(d.Expect("directory of disk A:")) << d.Rest();
  ASSERT_TRUE(d.Expect("not editing")) << d.Rest();
  d.Send("x");
  EXPECT_EQ(d.Wait(), 0);
  EXPECT_EQ(d.Output().find("Illegal OP code"), std::string::npos);
}

// Turbo Pascal 3 from a script sent at once: its directory shows the free space (BDOS 27
// and 31) and Turbo goes on; a program compiles without the rest of the script breaking
// into the compile, and runs.
TEST_F(VandorZ80Test, TurboPascalListsCompilesAndRunsFromAScript) {
  for (const char* f : {"TURBO.COM", "TURBO.MSG", "TURBO.OVR", "HELLO.PAS"}) {
    if (!Copy(CpmData() + "/turbo/" + f, f)) GTEST_SKIP() << f << " not found";
  }
  Driver d(dir_.path(), {"TURBO"}, z80);
  d.Send("YD\rWHELLO\rCRQ");
  d.CloseInput();
  EXPECT_EQ(d.Wait(60000), 0);
  const std::string out = test::WithoutCr(d.Output());
  const auto remaining = out.find("Bytes Remaining On A: ");
  ASSERT_NE(remaining, std::string::npos) << out;
  const std::string figure = out.substr(remaining + 22, out.find('\n', remaining) - remaining - 22);
  EXPECT_TRUE(figure.size() >= 2 && figure.back() == 'k' && std::stoi(figure) > 0) << figure;
  EXPECT_NE(out.find("HELLO    PAS"), std::string::npos) << out;
  EXPECT_NE(out.find("Running\nHello, world."), std::string::npos) << out;
  EXPECT_EQ(out.find("Abort compilation"), std::string::npos) << out;
  EXPECT_EQ(out.find("Execution aborted"), std::string::npos) << out;
}

// MBASIC is 8080 code: the Z80 runs it to the same output.
TEST_F(VandorZ80Test, EightyEightyProgramPrintsTheSameOnTheZ80) {
  if (!Copy(CpmData() + "/mbasic/MBASIC.COM", "MBASIC.COM") || !Copy(CpmData() + "/mbasic/MIX.BAS", "MIX.BAS")) {
    GTEST_SKIP() << "MBASIC material not found";
  }
  constexpr int generousMs = 180000;  // a second here, many under the sanitizers
  Driver i8080(dir_.path(), {"MBASIC", "MIX"});
  i8080.CloseInput();
  EXPECT_EQ(i8080.Wait(generousMs), 0);
  Driver onZ80(dir_.path(), {"MBASIC", "MIX"}, z80);
  onZ80.CloseInput();
  EXPECT_EQ(onZ80.Wait(generousMs), 0);
  EXPECT_NE(onZ80.Output().find("PRIMES BELOW 4000: 550"), std::string::npos) << onZ80.Output();
  EXPECT_EQ(onZ80.Output(), i8080.Output());
}

#ifdef TOL_VANDOR_ASM_DIR
// The console programs of the emulator's own tests, on the Z80.
TEST_F(VandorZ80Test, CtrlCReachesAZ80ProgramAsAn8080One) {
  if (!Copy(std::string(TOL_VANDOR_ASM_DIR) + "/CONPOLL.COM", "CONPOLL.COM") ||
      !Copy(std::string(TOL_VANDOR_ASM_DIR) + "/BRKOUT.COM", "BRKOUT.COM")) {
    GTEST_SKIP() << "CONPOLL.COM and BRKOUT.COM were not assembled (pasmo missing)";
  }
  // A Ctrl-C while the program polls the console status is its next key: the same
  // session on either processor.
  const auto conpoll = [&](const std::map<std::string, std::string>& env) {
    Driver d(dir_.path(), {"CONPOLL"}, env);
    d.Send("\x03");
    EXPECT_TRUE(d.Expect("03 ")) << d.Rest();
    d.Send("Q");
    EXPECT_TRUE(d.Expect("51 \r\n")) << d.Rest();
    EXPECT_EQ(d.Wait(), 0);
    return d.Output();
  };
  EXPECT_EQ(conpoll(z80), conpoll({}));
  Driver d(dir_.path(), {}, z80);
  ASSERT_TRUE(d.Expect(prompt));
  d.Send("BRKOUT\r");
  ASSERT_TRUE(d.Expect("BRKOUT\r\n"));
  d.Send("\x03");
  ASSERT_TRUE(d.Expect("^C\r\n\r\n" + prompt)) << d.Rest();
  d.Send("BRKOUT\r");
  ASSERT_TRUE(d.Expect("BRKOUT\r\n"));
  d.Send("k");
  ASSERT_TRUE(d.Expect("*\r\n*Execution halted\r\n\r\n" + prompt)) << d.Rest();
  d.CloseInput();  // the program left its key unread
  EXPECT_EQ(d.Wait(), 0);
}
#endif

#ifdef TOL_Z80_PROGRAMS
TEST_F(VandorZ80Test, DiskErrorPromptInAZ80Program) {
  if (!Copy(std::string(TOL_Z80_PROGRAMS) + "/diskerr.com", "DISKERR.COM")) {
    GTEST_SKIP() << "diskerr.com was not assembled (pasmo missing)";
  }
  Driver d(dir_.path(), {}, z80);
  ASSERT_TRUE(d.Expect(prompt));
  d.Send("DISKERR\r");
  ASSERT_TRUE(d.Expect("DISKERR\r\nDrive not ready on drive B:\r\n(A)bort or (R)etry? ")) << d.Rest();
  d.Send("r");
  ASSERT_TRUE(d.Expect("R\r\nDrive not ready on drive B:\r\n(A)bort or (R)etry? ")) << d.Rest();
  d.Send("a");
  ASSERT_TRUE(d.Expect("A\r\n\r\n" + prompt)) << d.Rest();
  EXPECT_EQ(d.Before().find('!'), std::string::npos);
  d.Send("DOS\r");
  EXPECT_EQ(d.Wait(), 0);
}
#endif

}  // namespace
}  // namespace tol::vandor
