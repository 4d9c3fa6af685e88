// vandor on a real terminal (tmux): raw keys, Ctrl-C at the prompt, and the terminal
// settings given back on the way out (normal and by a signal).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <string>

#include "driver.h"
#include "rig.h"
#include "tests/support/tmux_server.h"

namespace tol::vandor {
namespace {

using test::TempDir;

const std::string screenPrompt = "A:[cpm]";  // a captured screen has no trailing blanks

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not installed";
    socket_ = "vandor-test-" + std::to_string(getpid());
  }
  void TearDown() override {
    test_support::EndTmuxServer(socket_);
  }
  int Tmux(const std::string& args) { return std::system(("tmux -L " + socket_ + " " + args).c_str()); }
  std::string Capture() {
    const std::string file = dir_ / "screen.txt";
    Tmux("capture-pane -p -t app > " + file);
    return dir_.Read("screen.txt");
  }
  bool WaitForScreen(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (Capture().find(text) != std::string::npos) return true;
      usleep(25000);
    }
    return false;
  }
  void Start(const std::string& env = "") {
    // The inner shell writes its process id and becomes vandor.
    const std::string script = "stty -a > " + (dir_ / "before") + "; cd " + dir_.Path() + " && " + env + " TOLVAR_C=" + dir_.Path() +
                               " sh -c 'echo $$ > " + (dir_ / "pid") + "; exec " + test::VandorBinary() +
                               "'; echo \"EXIT $?\"; stty -a > " + (dir_ / "after.tmp") + "; mv " + (dir_ / "after.tmp") + " " +
                               (dir_ / "after");
    dir_.Write("run.sh", script);
    ASSERT_EQ(Tmux("-f /dev/null start-server \\; set -g default-terminal screen \\; new-session -d -s app -x 80 -y 25 "
                   "'sh " + (dir_ / "run.sh") + "; sleep 30'"),
              0);
  }

  TempDir dir_;
  std::string socket_;
};

TEST_F(TerminalTest, RawKeysCtrlCAndRestoredSettings) {
  dir_.Write("HELLO.TXT", "hello\r\n");
  Start();
  ASSERT_TRUE(WaitForScreen(screenPrompt)) << Capture();
  Tmux("send-keys -t app -l 'type hello.txt'");
  Tmux("send-keys -t app Enter");
  ASSERT_TRUE(WaitForScreen("hello"));
  Tmux("send-keys -t app -l 'ab'");
  Tmux("send-keys -t app C-c");
  ASSERT_TRUE(WaitForScreen("ab^C"));
  Tmux("send-keys -t app -l 'dos'");
  Tmux("send-keys -t app Enter");
  ASSERT_TRUE(WaitForScreen("EXIT 0"));
  for (int i = 0; i < 100 && !dir_.Exists("after"); ++i) usleep(20000);
  EXPECT_EQ(dir_.Read("before"), dir_.Read("after"));
}

// User plus system time of a process in seconds, from /proc/PID/stat.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
  ASSERT_TRUE(WaitForScreen(screenPrompt)) << Capture();
  const pid_t vandor = static_cast<pid_t>(std::stol(dir_.Read("pid")));
  Tmux("send-keys -t app -l 'idlepoll'");
  Tmux("send-keys -t app Enter");
  ASSERT_TRUE(WaitForScreen("idlepoll"));
  usleep(200000);
  const double before = CpuSeconds(vandor);
  sleep(3);
  const double used = CpuSeconds(vandor) - before;
  EXPECT_LT(used, 0.1) << "CPU seconds in 3 s of polling";
  Tmux("send-keys -t app -l 'x'");  // 78h
  ASSERT_TRUE(WaitForScreen("78")) << Capture();
  Tmux("send-keys -t app -l 'dos'");
  Tmux("send-keys -t app Enter");
  ASSERT_TRUE(WaitForScreen("EXIT 0")) << Capture();
}

// ERA *.* asks first; N keeps every file, Y deletes them.
TEST_F(TerminalTest, EraseAllAsksAndKeepsTheFilesOnN) {
  dir_.MakeDir("disk");
  for (const char* n : {"ONE.TXT", "TWO.COM"}) dir_.Write(std::string("disk/") + n, "x");
  Start("TOLVAR_A=" + (dir_ / "disk/"));  // the start folder is then on C:
  ASSERT_TRUE(WaitForScreen("C:[cpm]")) << Capture();
  Tmux("send-keys -t app -l 'a:'");
  Tmux("send-keys -t app Enter");
  ASSERT_TRUE(WaitForScreen(screenPrompt)) << Capture();
  Tmux("send-keys -t app -l 'era *.*'");
  Tmux("send-keys -t app Enter");
  ASSERT_TRUE(WaitForScreen("era *.*\nALL (Y/N)?")) << Capture();
  Tmux("send-keys -t app -l 'n'");
  Tmux("send-keys -t app Enter");
  ASSERT_TRUE(WaitForScreen("ALL (Y/N)?n\n" + screenPrompt)) << Capture();
  EXPECT_TRUE(dir_.Exists("disk/ONE.TXT"));
  EXPECT_TRUE(dir_.Exists("disk/TWO.COM"));
  Tmux("send-keys -t app -l 'era *.*'");
  Tmux("send-keys -t app Enter");
  Tmux("send-keys -t app -l 'y'");
  Tmux("send-keys -t app Enter");
  ASSERT_TRUE(WaitForScreen("ALL (Y/N)?y\n" + screenPrompt)) << Capture();
  EXPECT_FALSE(dir_.Exists("disk/ONE.TXT"));
  EXPECT_FALSE(dir_.Exists("disk/TWO.COM"));
  Tmux("send-keys -t app -l 'dos'");
  Tmux("send-keys -t app Enter");
  ASSERT_TRUE(WaitForScreen("EXIT 0")) << Capture();
}

// Ctrl-\\ ends a program that runs without calling any service, on either processor; the
// keys typed before and after it reach the prompt in their order, and the terminal gets
// its settings back.
TEST_F(TerminalTest, TheStopKeyEndsAProgramThatNeverCallsTheSystem) {
  dir_.Write("LOOP.COM", std::string("\xC3\x00\x01", 3));  // JMP 0100h
  for (const std::string cpu : {"8080", "z80"}) {
    SCOPED_TRACE(cpu);
    Start("TOLVAR_CPM_CPU=" + cpu);
    ASSERT_TRUE(WaitForScreen(screenPrompt)) << Capture();
    Tmux("send-keys -t app -l loop");
    Tmux("send-keys -t app Enter");
    ASSERT_TRUE(WaitForScreen("loop")) << Capture();
    usleep(300000);
    Tmux("send-keys -t app -l do");
    Tmux("send-keys -t app 'C-\\'");
    Tmux("send-keys -t app -l s");
    Tmux("send-keys -t app Enter");
    ASSERT_TRUE(WaitForScreen("loop\n^\\\n\n" + screenPrompt + " dos")) << Capture();
    ASSERT_TRUE(WaitForScreen("EXIT 0")) << Capture();
    for (int i = 0; i < 100 && !dir_.Exists("after"); ++i) usleep(20000);
    EXPECT_EQ(dir_.Read("before"), dir_.Read("after"));
    test_support::EndTmuxServer(socket_);
    std::filesystem::remove(dir_ / "after");
  }
}

// Ctrl-\\ also ends a program that waits in a console read (BDOS 1), without a key after it.
TEST_F(TerminalTest, TheStopKeyEndsAConsoleRead) {
  dir_.Write("ECHO.COM", std::string("\x0E\x01\xCD\x05\x00\xC3\x00\x01", 8));  // MVI C,1; CALL 5; JMP 0100h
  Start();
  ASSERT_TRUE(WaitForScreen(screenPrompt)) << Capture();
  Tmux("send-keys -t app -l 'echo'");
  Tmux("send-keys -t app Enter");
  Tmux("send-keys -t app -l 'ab'");
  ASSERT_TRUE(WaitForScreen("echo\nab")) << Capture();
  Tmux("send-keys -t app 'C-\\'");
  ASSERT_TRUE(WaitForScreen("echo\nab^\\\n\n" + screenPrompt)) << Capture();
  Tmux("send-keys -t app -l 'dos'");
  Tmux("send-keys -t app Enter");
  ASSERT_TRUE(WaitForScreen("EXIT 0")) << Capture();
  for (int i = 0; i < 100 && !dir_.Exists("after"); ++i) usleep(20000);
  EXPECT_EQ(dir_.Read("before"), dir_.Read("after"));
}

TEST_F(TerminalTest, SettingsComeBackAfterASignal) {
  Start();
  ASSERT_TRUE(WaitForScreen(screenPrompt)) << Capture();
  const pid_t vandor = static_cast<pid_t>(std::stol(dir_.Read("pid")));
  ASSERT_GT(vandor, 0);
  ASSERT_EQ(kill(vandor, SIGTERM), 0);
  ASSERT_TRUE(WaitForScreen("EXIT"));
  for (int i = 0; i < 100 && !dir_.Exists("after"); ++i) usleep(20000);
  EXPECT_EQ(dir_.Read("before"), dir_.Read("after"));
}

}  // namespace
}  // namespace tol::vandor
