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
    return dir_.ReadFile("screen.txt");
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
  const std::string script = "stty -a > " + (dir_ / "before") + "; cd " + dir_.path().string() + " && TOLVAR_C=" +
                             dir_.path().string() + " TOLVAR_A=" + dir_.path().string() + "/ TOLVAR_CPM_CPU=z80 " +
                             test::VandorBinary() + " A:WS; echo \"EXIT $?\"; stty -a > " + (dir_ / "after.tmp") +
                             "; mv " + (dir_ / "after.tmp") + " " + (dir_ / "after");
  dir_.WriteFile("run.sh", script);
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
  EXPECT_EQ(dir_.ReadFile("before"), dir_.ReadFile("after"));
}

// WordStar installed for a Kaypro, with its overlays, on an 80 x 24 terminal through
// TOLVAR_CPM_TERM=kaypro: its screen where a Kaypro shows it, the cursor keys as its own
// ^S ^D ^E ^X, a word inserted, and the file saved with exactly the edited text.
TEST_F(WordStarTerminalTest, EditsADocumentOnAKayproScreen) {
  for (const char* f : {"WSMSGS.OVR", "WSOVLY1.OVR"}) {
    const std::string from = std::string(TOL_TESTDATA) + "/cpm/illegal/" + f;
    if (!std::filesystem::exists(from)) GTEST_SKIP() << f << " not found";
    std::filesystem::copy_file(from, dir_ / f);
  }
  dir_.WriteFile("DOC.TXT", "Hello world\r\nSecond line\r\n");
  const std::string script = "cd " + dir_.path().string() + " && TOLVAR_CPM_CPU=z80 TOLVAR_CPM_TERM=kaypro " +
                             test::VandorBinary() + " WS; echo \"EXIT $?\"";
  dir_.WriteFile("run.sh", script);
  ASSERT_EQ(Tmux("-f /dev/null start-server \\; set -g default-terminal screen \\; new-session -d -s app -x 80 -y 24 "
                 "'sh " + (dir_ / "run.sh") + "; sleep 30'"),
            0);
  ASSERT_TRUE(WaitForScreen("O P E N I N G   M E N U")) << Capture();
  Tmux("send-keys -t app d");
  ASSERT_TRUE(WaitForScreen("Name of file to edit?")) << Capture();
  Tmux("send-keys -t app -l DOC.TXT");
  Tmux("send-keys -t app Enter");
  ASSERT_TRUE(WaitForScreen("A:DOC.TXT  PAGE 1 LINE 1 COL 01")) << Capture();
  // The status line on the top row and the document under the menu and the ruler, as on
  // the Kaypro's 24 lines.
  const std::string screen = Capture();
  EXPECT_EQ(screen.substr(0, screen.find('\n')).find("A:DOC.TXT"), 9u) << screen;
  EXPECT_NE(screen.find("L----!----!"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\nHello world "), std::string::npos) << screen;
  for (int i = 0; i < 6; ++i) Tmux("send-keys -t app Right");
  Tmux("send-keys -t app -l 'big '");
  Tmux("send-keys -t app Down");
  Tmux("send-keys -t app End");
  Tmux("send-keys -t app -l '!'");
  ASSERT_TRUE(WaitForScreen("LINE 2 COL 13")) << Capture();
  EXPECT_NE(Capture().find("Hello big world"), std::string::npos) << Capture();
  // ^K D: save, back to the opening menu; X: back to the shell.
  Tmux("send-keys -t app C-k");
  Tmux("send-keys -t app d");
  ASSERT_TRUE(WaitForScreen("not editing")) << Capture();
  Tmux("send-keys -t app x");
  ASSERT_TRUE(WaitForScreen("EXIT 0")) << Capture();
  const std::string saved = dir_.ReadFile("DOC.TXT");
  EXPECT_EQ(saved.substr(0, saved.find('\x1a')), "Hello big world\r\nSecond line!\r\n");
  EXPECT_EQ(saved.size() % 128, 0u);  // WordStar fills its last record with end marks
  EXPECT_EQ(dir_.ReadFile("DOC.BAK"), "Hello world\r\nSecond line\r\n");
}

}  // namespace
}  // namespace tol::vandor
