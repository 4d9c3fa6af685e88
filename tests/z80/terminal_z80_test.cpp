// WordStar in Z80 mode on a real terminal (tmux): the opening screen, the
// no-file menu, keys reaching it, and the way back to the shell.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/vandor/driver.h"
#include "tests/support/tmux_server.h"
#include "tests/vandor/rig.h"

namespace tol::vandor {
namespace {

using test::TempDir;

class WordStarTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not installed";
    const std::string ws = std::string(TOL_TESTDATA) + "/cpm/illegal/WS.COM";
    if (!std::filesystem::exists(ws)) GTEST_SKIP() << "WS.COM not found at " << ws;
    std::filesystem::copy_file(ws, dir_ / "WS.COM");
    std::filesystem::permissions(dir_ / "WS.COM", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    socket_ = "vandor-z80-test-" + std::to_string(getpid());
  }
  void TearDown() override {
    test_support::EndTmuxServer(socket_);
  }
  int Tmux(const std::string& args) { return std::system(("tmux -L " + socket_ + " " + args).c_str()); }
  // The screen with wrapped lines joined (WordStar writes past the line ends of a
  // terminal that does not know its cursor codes).
  std::string Capture() {
    const std::string file = dir_ / "screen.txt";
    Tmux("capture-pane -p -J -t app > " + file);
    return dir_.Read("screen.txt");
  }
  bool WaitForScreen(const std::string& text) {
    for (int i = 0; i < 800; ++i) {
      if (Capture().find(text) != std::string::npos) return true;
      usleep(25000);
    }
    return false;
  }

  TempDir dir_;
  std::string socket_;
};

TEST_F(WordStarTerminalTest, OpensItsMenuTakesKeysAndExits) {
  // A: is the folder: WordStar looks for its overlay files there.
  const std::string script = "stty -a > " + (dir_ / "before") + "; cd " + dir_.Path() + " && TOLVAR_C=" +
                             dir_.Path() + " TOLVAR_A=" + dir_.Path() + "/ TOLVAR_CPM_CPU=z80 " +
                             test::VandorBinary() + " A:WS; echo \"EXIT $?\"; stty -a > " + (dir_ / "after.tmp") +
                             "; mv " + (dir_ / "after.tmp") + " " + (dir_ / "after");
  dir_.Write("run.sh", script);
  ASSERT_EQ(Tmux("-f /dev/null start-server \\; set -g default-terminal screen \\; new-session -d -s app -x 80 -y 25 "
                 "'sh " + (dir_ / "run.sh") + "; sleep 30'"),
            0);
  ASSERT_TRUE(WaitForScreen("MicroPro WordStar  Release 3.30")) << Capture();
  // The test material has WS.COM without its message and overlay files: WordStar says
  // so and still opens its no-file menu over the directory of the logged disk.
  ASSERT_TRUE(WaitForScreen("File WSMSGS.OVR not found.")) << Capture();
  // Its pause after the sign-on counts console polls: it lasts seconds, as on CP/M.
  ASSERT_TRUE(WaitForScreen("directory of disk A:")) << Capture();
  ASSERT_TRUE(WaitForScreen("not editing")) << Capture();
  // D (open a document) needs the missing overlay: WordStar's own error, cleared by Esc.
  Tmux("send-keys -t app d");
  ASSERT_TRUE(WaitForScreen("Press ESCAPE Key")) << Capture();
  Tmux("send-keys -t app Escape");
  usleep(300000);
  // X: back to CP/M, and from the command line back to the shell.
  Tmux("send-keys -t app x");
  ASSERT_TRUE(WaitForScreen("EXIT 0")) << Capture();
  for (int i = 0; i < 100 && !dir_.Exists("after"); ++i) usleep(20000);
  EXPECT_EQ(dir_.Read("before"), dir_.Read("after"));
}

}  // namespace
}  // namespace tol::vandor
