// vandor on a real terminal (tmux): raw keys, Ctrl-C at the prompt, and the terminal
// settings given back on the way out (normal and by a signal).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include <string>

#include "driver.h"
#include "rig.h"
#include "tests/support/files.h"
#include "tests/support/tmux.h"

namespace tol::vandor {
namespace {

using test::TempDir;

const std::string screenPrompt = "A:[cpm]";  // a captured screen has no trailing blanks

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::HaveTmux()) GTEST_SKIP() << "tmux not installed";
  }
  void Start(const std::string& env = "") {
    // The inner shell writes its process id and becomes vandor.
    const std::string script = "stty -a > " + (dir_ / "before") + "; cd " + dir_.path().string() + " && " + env +
                               " TOLVAR_C=" + dir_.path().string() + " sh -c 'echo $$ > " + (dir_ / "pid") +
                               "; exec " + test::VandorBinary() +
                               "'; echo \"EXIT $?\"; stty -a > " + (dir_ / "after.tmp") + "; mv " + (dir_ / "after.tmp") + " " +
                               (dir_ / "after");
    dir_.WriteFile("run.sh", script);
    ASSERT_TRUE(tmux_.Start("sh " + (dir_ / "run.sh") + "; sleep 30", {}, 80, 25, "screen"));
  }

  void StopAProgramThatNeverCallsTheSystem(const std::string& cpu);

  TempDir dir_;
  test_support::Tmux tmux_{"vandor-test"};
};

TEST_F(TerminalTest, RawKeysCtrlCAndRestoredSettings) {
  dir_.WriteFile("HELLO.TXT", "hello\r\n");
  Start();
  ASSERT_TRUE(tmux_.WaitFor(screenPrompt)) << tmux_.Capture();
  tmux_.Literal("type hello.txt");
  tmux_.Keys("Enter");
  ASSERT_TRUE(tmux_.WaitFor("hello"));
  tmux_.Literal("ab");
  tmux_.Keys("C-c");
  ASSERT_TRUE(tmux_.WaitFor("ab^C"));
  tmux_.Literal("dos");
  tmux_.Keys("Enter");
  ASSERT_TRUE(tmux_.WaitFor("EXIT 0"));
  for (int i = 0; i < 100 && !dir_.Exists("after"); ++i) usleep(20000);
  EXPECT_EQ(dir_.ReadFile("before"), dir_.ReadFile("after"));
}

// User plus system time of a process in seconds, from /proc/PID/stat.
double CpuSeconds(pid_t pid) {
  const std::string stat = test_support::SlurpText("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // after the command name
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stod(field);  // utime, stime
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST_F(TerminalTest, AnIdlePollLoopLeavesTheProcessorAlone) {
  const std::string program = std::string(TOL_VANDOR_ASM_DIR) + "/IDLEPOLL.COM";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " was not assembled (pasmo missing)";
  std::filesystem::copy_file(program, dir_ / "IDLEPOLL.COM");
  Start();
  ASSERT_TRUE(tmux_.WaitFor(screenPrompt)) << tmux_.Capture();
  const pid_t vandor = static_cast<pid_t>(std::stol(dir_.ReadFile("pid")));
  tmux_.Literal("idlepoll");
  tmux_.Keys("Enter");
  ASSERT_TRUE(tmux_.WaitFor("idlepoll"));
  usleep(200000);
  const double before = CpuSeconds(vandor);
  sleep(3);
  const double used = CpuSeconds(vandor) - before;
  EXPECT_LT(used, 0.1) << "CPU seconds in 3 s of polling";
  tmux_.Literal("x");  // 78h
  ASSERT_TRUE(tmux_.WaitFor("78")) << tmux_.Capture();
  tmux_.Literal("dos");
  tmux_.Keys("Enter");
  ASSERT_TRUE(tmux_.WaitFor("EXIT 0")) << tmux_.Capture();
}

// ERA *.* asks first; N keeps every file, Y deletes them.
TEST_F(TerminalTest, EraseAllAsksAndKeepsTheFilesOnN) {
  dir_.MakeDir("disk");
  for (const char* n : {"ONE.TXT", "TWO.COM"}) dir_.WriteFile(std::string("disk/") + n, "x");
  Start("TOLVAR_A=" + (dir_ / "disk/"));  // the start folder is then on C:
  ASSERT_TRUE(tmux_.WaitFor("C:[cpm]")) << tmux_.Capture();
  tmux_.Literal("a:");
  tmux_.Keys("Enter");
  ASSERT_TRUE(tmux_.WaitFor(screenPrompt)) << tmux_.Capture();
  tmux_.Literal("era *.*");
  tmux_.Keys("Enter");
  ASSERT_TRUE(tmux_.WaitFor("era *.*\nALL (Y/N)?")) << tmux_.Capture();
  tmux_.Literal("n");
  tmux_.Keys("Enter");
  ASSERT_TRUE(tmux_.WaitFor("ALL (Y/N)?n\n" + screenPrompt)) << tmux_.Capture();
  EXPECT_TRUE(dir_.Exists("disk/ONE.TXT"));
  EXPECT_TRUE(dir_.Exists("disk/TWO.COM"));
  tmux_.Literal("era *.*");
  tmux_.Keys("Enter");
  tmux_.Literal("y");
  tmux_.Keys("Enter");
  ASSERT_TRUE(tmux_.WaitFor("ALL (Y/N)?y\n" + screenPrompt)) << tmux_.Capture();
  EXPECT_FALSE(dir_.Exists("disk/ONE.TXT"));
  EXPECT_FALSE(dir_.Exists("disk/TWO.COM"));
  tmux_.Literal("dos");
  tmux_.Keys("Enter");
  ASSERT_TRUE(tmux_.WaitFor("EXIT 0")) << tmux_.Capture();
}

// Ctrl-\\ ends a program that runs without calling any service, on either processor; the
// keys typed before and after it reach the prompt in their order, and the terminal gets
// its settings back.
void TerminalTest::StopAProgramThatNeverCallsTheSystem(const std::string& cpu) {
  dir_.WriteFile("LOOP.COM", std::string("\xC3\x00\x01", 3));  // JMP 0100h
  Start("TOLVAR_CPM_CPU=" + cpu);
  ASSERT_TRUE(tmux_.WaitFor(screenPrompt)) << tmux_.Capture();
  tmux_.Literal("loop");
  tmux_.Keys("Enter");
  ASSERT_TRUE(tmux_.WaitFor("loop")) << tmux_.Capture();
  usleep(300000);
  tmux_.Literal("do");
  tmux_.Keys("'C-\\'");
  tmux_.Literal("s");
  tmux_.Keys("Enter");
  ASSERT_TRUE(tmux_.WaitFor("loop\n^\\\n\n" + screenPrompt + " dos")) << tmux_.Capture();
  ASSERT_TRUE(tmux_.WaitFor("EXIT 0")) << tmux_.Capture();
  for (int i = 0; i < 100 && !dir_.Exists("after"); ++i) usleep(20000);
  EXPECT_EQ(dir_.ReadFile("before"), dir_.ReadFile("after"));
}

TEST_F(TerminalTest, TheStopKeyEndsAProgramThatNeverCallsTheSystem) { StopAProgramThatNeverCallsTheSystem("8080"); }

TEST_F(TerminalTest, TheStopKeyEndsAZ80ProgramThatNeverCallsTheSystem) { StopAProgramThatNeverCallsTheSystem("z80"); }

// Ctrl-\\ also ends a program that waits in a console read (BDOS 1), without a key after it.
TEST_F(TerminalTest, TheStopKeyEndsAConsoleRead) {
  dir_.WriteFile("ECHO.COM", std::string("\x0E\x01\xCD\x05\x00\xC3\x00\x01", 8));  // MVI C,1; CALL 5; JMP 0100h
  Start();
  ASSERT_TRUE(tmux_.WaitFor(screenPrompt)) << tmux_.Capture();
  tmux_.Literal("echo");
  tmux_.Keys("Enter");
  tmux_.Literal("ab");
  ASSERT_TRUE(tmux_.WaitFor("echo\nab")) << tmux_.Capture();
  tmux_.Keys("'C-\\'");
  ASSERT_TRUE(tmux_.WaitFor("echo\nab^\\\n\n" + screenPrompt)) << tmux_.Capture();
  tmux_.Literal("dos");
  tmux_.Keys("Enter");
  ASSERT_TRUE(tmux_.WaitFor("EXIT 0")) << tmux_.Capture();
  for (int i = 0; i < 100 && !dir_.Exists("after"); ++i) usleep(20000);
  EXPECT_EQ(dir_.ReadFile("before"), dir_.ReadFile("after"));
}

TEST_F(TerminalTest, SettingsComeBackAfterASignal) {
  Start();
  ASSERT_TRUE(tmux_.WaitFor(screenPrompt)) << tmux_.Capture();
  const pid_t vandor = static_cast<pid_t>(std::stol(dir_.ReadFile("pid")));
  ASSERT_GT(vandor, 0);
  ASSERT_EQ(kill(vandor, SIGTERM), 0);
  ASSERT_TRUE(tmux_.WaitFor("EXIT"));
  for (int i = 0; i < 100 && !dir_.Exists("after"); ++i) usleep(20000);
  EXPECT_EQ(dir_.ReadFile("before"), dir_.ReadFile("after"));
}

}  // namespace
}  // namespace tol::vandor
