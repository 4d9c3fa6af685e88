// WordStar in Z80 mode on a real terminal (tmux): the opening screen, the
// no-file menu, keys reaching it, and the way back to the shell.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/vandor/driver.h"
#include "tests/support/tmux.h"
#include "tests/vandor/rig.h"

namespace tol::vandor {
namespace {

using test::TempDir;

class WordStarTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::HaveTmux()) GTEST_SKIP() << "tmux not installed";
    const std::string ws = std::string(TOL_TESTDATA) + "/cpm/illegal/WS.COM";
    if (!std::filesystem::exists(ws)) GTEST_SKIP() << "WS.COM not found at " << ws;
    std::filesystem::copy_file(ws, dir_ / "WS.COM");
    std::filesystem::permissions(dir_ / "WS.COM", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    // WordStar writes past the line ends of a terminal that does not know its cursor codes.
    tmux_.JoinWrappedLines();
  }
  // Waits up to 20 s: WordStar's pause after the sign-on lasts seconds.
  bool WaitForScreen(const std::string& text) { return tmux_.WaitFor(text, true, std::chrono::seconds(20)); }

  TempDir dir_;
  test_support::Tmux tmux_{"vandor-z80-test"};
};

TEST_F(WordStarTerminalTest, OpensItsMenuTakesKeysAndExits) {
  // A: is the folder: WordStar looks for its overlay files there.
  const std::string script = "stty -a > " + (dir_ / "before") + "; cd " + dir_.path().string() + " && TOLVAR_C=" +
                             dir_.path().string() + " TOLVAR_A=" + dir_.path().string() + "/ TOLVAR_CPM_CPU=z80 " +
                             test::VandorBinary() + " A:WS; echo \"EXIT $?\"; stty -a > " + (dir_ / "after.tmp") +
                             "; mv " + (dir_ / "after.tmp") + " " + (dir_ / "after");
  dir_.WriteFile("run.sh", script);
  ASSERT_TRUE(tmux_.Start("sh " + (dir_ / "run.sh") + "; sleep 30", {}, 80, 25, "screen"));
  ASSERT_TRUE(WaitForScreen("MicroPro WordStar  Release 3.30")) << tmux_.Capture();
  // The test material has WS.COM without its message and overlay files: WordStar says
  // so and still opens its no-file menu over the directory of the logged disk.
  ASSERT_TRUE(WaitForScreen("File WSMSGS.OVR not found.")) << tmux_.Capture();
  // Its pause after the sign-on counts console polls: it lasts seconds, as on CP/M.
  ASSERT_TRUE(WaitForScreen("directory of disk A:")) << tmux_.Capture();
  ASSERT_TRUE(WaitForScreen("not editing")) << tmux_.Capture();
  // D (open a document) needs the missing overlay: WordStar's own error, cleared by Esc.
  tmux_.Keys("d");
  ASSERT_TRUE(WaitForScreen("Press ESCAPE Key")) << tmux_.Capture();
  tmux_.Keys("Escape");
  usleep(300000);
  // X: back to CP/M, and from the command line back to the shell.
  tmux_.Keys("x");
  ASSERT_TRUE(WaitForScreen("EXIT 0")) << tmux_.Capture();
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
  ASSERT_TRUE(tmux_.Start("sh " + (dir_ / "run.sh") + "; sleep 30", {}, 80, 24, "screen"));
  ASSERT_TRUE(WaitForScreen("O P E N I N G   M E N U")) << tmux_.Capture();
  tmux_.Keys("d");
  ASSERT_TRUE(WaitForScreen("Name of file to edit?")) << tmux_.Capture();
  tmux_.Literal("DOC.TXT");
  tmux_.Keys("Enter");
  ASSERT_TRUE(WaitForScreen("A:DOC.TXT  PAGE 1 LINE 1 COL 01")) << tmux_.Capture();
  // The status line on the top row and the document under the menu and the ruler, as on
  // the Kaypro's 24 lines.
  const std::string screen = tmux_.Capture();
  EXPECT_EQ(screen.substr(0, screen.find('\n')).find("A:DOC.TXT"), 9u) << screen;
  EXPECT_NE(screen.find("L----!----!"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\nHello world "), std::string::npos) << screen;
  for (int i = 0; i < 6; ++i) tmux_.Keys("Right");
  tmux_.Literal("big ");
  tmux_.Keys("Down");
  tmux_.Keys("End");
  tmux_.Literal("!");
  ASSERT_TRUE(WaitForScreen("LINE 2 COL 13")) << tmux_.Capture();
  EXPECT_NE(tmux_.Capture().find("Hello big world"), std::string::npos) << tmux_.Capture();
  // ^K D: save, back to the opening menu; X: back to the shell.
  tmux_.Keys("C-k");
  tmux_.Keys("d");
  ASSERT_TRUE(WaitForScreen("not editing")) << tmux_.Capture();
  tmux_.Keys("x");
  ASSERT_TRUE(WaitForScreen("EXIT 0")) << tmux_.Capture();
  const std::string saved = dir_.ReadFile("DOC.TXT");
  EXPECT_EQ(saved.substr(0, saved.find('\x1a')), "Hello big world\r\nSecond line!\r\n");
  EXPECT_EQ(saved.size() % 128, 0u);  // WordStar fills its last record with end marks
  EXPECT_EQ(dir_.ReadFile("DOC.BAK"), "Hello world\r\nSecond line\r\n");
}

}  // namespace
}  // namespace tol::vandor
