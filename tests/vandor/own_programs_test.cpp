// Our own small 8080 programs through the real binary: console status and input with
// Ctrl-C, the FCB functions end to end, the end of piped input, and the terminal.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

#include "driver.h"
#include "rig.h"

namespace tol::vandor {
namespace {

using test::Driver;
using test::TempDir;

const std::string prompt = "C:[cpm] ";
const std::string screenPrompt = "C:[cpm]";  // a captured screen has no trailing blanks

class OwnProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"CONPOLL", "BRKOUT", "FCBTOUR"}) {
      const std::string from = std::string(TOL_VANDOR_ASM_DIR) + "/" + p + ".COM";
      if (!std::filesystem::exists(from)) GTEST_SKIP() << from << " was not assembled (pasmo missing)";
      std::filesystem::copy_file(from, dir_ / (std::string(p) + ".COM"));
    }
  }
  TempDir dir_;
};

TEST_F(OwnProgramsTest, CtrlCWhilePollingIsTheNextKey) {
  Driver d(dir_.Path(), {"CONPOLL"});
  ASSERT_TRUE(d.Expect("60K TPA\r\n\n"));
  d.Send("\x03");
  ASSERT_TRUE(d.Expect("^C\r\n03 ")) << d.Rest();
  d.Send("x");
  ASSERT_TRUE(d.Expect("78 "));
  d.Send("Q");
  ASSERT_TRUE(d.Expect("51 \r\n"));
  EXPECT_EQ(d.Wait(), 0);
}

TEST_F(OwnProgramsTest, CtrlCWhilePollingEndsAProgramThatPrintsInstead) {
  Driver d(dir_.Path());
  ASSERT_TRUE(d.Expect(prompt));
  d.Send("BRKOUT\r");
  ASSERT_TRUE(d.Expect("BRKOUT\r\n"));
  d.Send("\x03");
  ASSERT_TRUE(d.Expect("^C\r\n\r\n" + prompt)) << d.Rest();
  // The next program runs normally.
  d.Send("BRKOUT\r");
  ASSERT_TRUE(d.Expect("BRKOUT\r\n"));
  d.Send("k");
  ASSERT_TRUE(d.Expect("*\r\n*Execution halted\r\n\r\n" + prompt)) << d.Rest();
  d.CloseInput();
  EXPECT_EQ(d.Wait(), 0);
}

TEST_F(OwnProgramsTest, FileFunctionsEndToEnd) {
  Driver d(dir_.Path(), {"FCBTOUR"});
  d.CloseInput();
  EXPECT_EQ(d.Wait(), 0);
  // make, write, write, close, open, read random; the record; file size 2; rename.
  EXPECT_NE(d.Output().find("00 00 00 00 00 00 second 00 200 \r\n"), std::string::npos) << d.Output();
  EXPECT_FALSE(dir_.Exists("TOUR.DAT"));
  const std::string data = dir_.Read("TOUR.OUT");
  ASSERT_EQ(data.size(), 256u);
  EXPECT_EQ(data.substr(0, 8), "first  $");
  EXPECT_EQ(data.substr(128, 8), "second $");
}

TEST_F(OwnProgramsTest, StatusPollingEndsAtTheEndOfPipedInput) {
  Driver d(dir_.Path(), {"CONPOLL"});
  d.CloseInput();
  EXPECT_EQ(d.Wait(10000), 0);
  EXPECT_EQ(d.Output(), "60K TPA\r\n\n\r\n");
}

// The terminal path: raw keys, Ctrl-C at the prompt, and the terminal settings given back
// on the way out (normal and by a signal).
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not installed";
    socket_ = "vandor-test-" + std::to_string(getpid());
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server >/dev/null 2>&1");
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
  void Start() {
    // The inner shell writes its process id and becomes vandor.
    const std::string script = "stty -a > " + (dir_ / "before") + "; cd " + dir_.Path() + " && TOLVAR_C=" + dir_.Path() +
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

namespace tol::vandor {
namespace {

TEST(DiskErrorPromptTest, FloppyWithoutADiskAsksAbortOrRetry) {
  test::TempDir dir;
  test::Driver d(dir.Path());
  ASSERT_TRUE(d.Expect(prompt));
  d.Send("DIR B:\r");
  ASSERT_TRUE(d.Expect("DIR B:\r\nDrive not ready on drive B:\r\n(A)bort or (R)etry? ")) << d.Rest();
  d.Send("x");
  ASSERT_TRUE(d.Expect("\a"));
  d.Send("r");
  ASSERT_TRUE(d.Expect("R\r\nDrive not ready on drive B:\r\n(A)bort or (R)etry? ")) << d.Rest();
  d.Send("a");
  ASSERT_TRUE(d.Expect("A\r\n\r\n" + prompt)) << d.Rest();
  d.Send("DOS\r");
  EXPECT_EQ(d.Wait(), 0);
}

}  // namespace
}  // namespace tol::vandor
