// trtest on a real terminal (tmux): the Abort/Retry window is drawn full screen over the
// console text, every answer key does what it says, the line screen comes back after it,
// and the terminal has its settings back when the program ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/tmux_server.h"
#include "tests/support/run_program.h"
#include "tests/trvol/images.h"
#include "tests/support/files.h"

namespace tol::trdisk {
namespace {

using test_support::Quote;
using tol::test_support::SlurpText;
using testing::TempDir;

const std::string kTrtest = TOL_BINARY_DIR "/trtest/trtest";
// A sector inside the data of the disk's last but one file.
const char* const kFaultySector = "2320";

class TrtestTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not installed";
    if (!std::filesystem::exists(TOL_TESTDATA "/trdos/images"))
      GTEST_SKIP() << "test material not found: " TOL_TESTDATA "/trdos/images";
    socket_ = "trtest-e2e-" + std::to_string(getpid());
    image_ = dir_ / "disk.trd";
    std::filesystem::copy_file(TOL_TESTDATA "/trdos/images/42-files-one-deleted.trd", image_);
    std::filesystem::permissions(image_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  void TearDown() override {
    test_support::EndTmuxServer(socket_);
  }
  int Tmux(const std::string& args) {
    return std::system(("tmux -L " + socket_ + " " + args + " 2>/dev/null").c_str());
  }
  std::string Query(const std::string& cmd) {
    const std::string file = dir_ / "query.txt";
    Tmux(cmd + " > " + Quote(file));
    return SlurpText(file);
  }
  std::string Screen() { return Query("capture-pane -p -t app"); }
  // The screen with the lines scrolled off above it.
  std::string History() { return Query("capture-pane -p -S -60 -t app"); }
  // "#{alternate_on}": 1 while the window is shown full screen.
  std::string Alternate() { return Query("display -p -t app '#{alternate_on}'"); }
  // Waits for the text, then for the screen to stand still.
  bool WaitFor(const std::string& text, bool withHistory = false) {
    const auto capture = [&] { return withHistory ? History() : Screen(); };
    for (int i = 0; i < 400; ++i) {
      const std::string s = capture();
      if (s.find(text) != std::string::npos) {
        usleep(50000);
        if (capture() == s) return true;
      }
      usleep(25000);
    }
    return false;
  }
  void Keys(const std::string& text) {
    Tmux("send-keys -t app -l " + Quote(text));
    Tmux("send-keys -t app Enter");
  }
  void Key(const std::string& key) { Tmux("send-keys -t app -l " + Quote(key)); }
  void Start() {
    const std::string script = "stty -a > " + Quote(dir_ / "before") + "; cd " + Quote(dir_.path()) +
                               " && env TOLVAR_A=" + Quote(image_) + " TOLVAR_A_FAULTS=crc:" + kFaultySector + " " +
                               Quote(kTrtest) + "; echo \"EXIT $?\"; stty -a > " + Quote(dir_ / "after.tmp") +
                               "; mv " + Quote(dir_ / "after.tmp") + " " + Quote(dir_ / "after") + "; sleep 30";
    std::ofstream(dir_ / "run.sh") << script;
    ASSERT_EQ(Tmux("-u -f /dev/null start-server \\; set -g default-terminal tmux-256color \\; "
                   "new-session -d -s app -x 80 -y 25 " +
                   Quote("LANG=C.UTF-8 sh " + dir_ / "run.sh")),
              0);
  }

  TempDir dir_;
  std::string socket_;
  std::string image_;
};

TEST_F(TrtestTerminal, AbortRetryWindowAnswersAndTheTerminalComesBack) {
  Start();
  ASSERT_TRUE(WaitFor("Enter command:")) << Screen();
  EXPECT_EQ(Alternate(), "0\n");

  const std::string message = "Drive \"A\", Sector " + std::string(kFaultySector) + ": CRC read error";
  Keys("6");
  ASSERT_TRUE(WaitFor("Enter sector number:")) << Screen();
  Keys(kFaultySector);
  ASSERT_TRUE(WaitFor(message)) << Screen();
  EXPECT_EQ(Alternate(), "1\n");
  // The window stands over the text typed before it.
  EXPECT_NE(Screen().find("Enter sector number: " + std::string(kFaultySector)), std::string::npos) << Screen();

  // Other keys are ignored; Retry asks again after fresh attempts.
  Key("x");
  usleep(200000);
  EXPECT_EQ(Alternate(), "1\n");
  Key("r");
  usleep(300000);
  ASSERT_TRUE(WaitFor(message)) << Screen();
  EXPECT_EQ(Alternate(), "1\n");

  // Ignore skips the sector: the dump goes on and reports success.
  Key("i");
  ASSERT_TRUE(WaitFor("sector: " + std::string(kFaultySector) + "; ErrCode:  0", true)) << History();
  ASSERT_TRUE(WaitFor("7 - Format\nEnter command:")) << Screen();
  EXPECT_EQ(Alternate(), "0\n");

  // Fail ends the read with 23.
  Keys("6");
  ASSERT_TRUE(WaitFor("Enter sector number:")) << Screen();
  Keys(kFaultySector);
  ASSERT_TRUE(WaitFor(message)) << Screen();
  Key("f");
  ASSERT_TRUE(WaitFor("sector: " + std::string(kFaultySector) + "; ErrCode: 23", true)) << History();
  ASSERT_TRUE(WaitFor("7 - Format\nEnter command:")) << Screen();
  EXPECT_EQ(Alternate(), "0\n");

  // Abort ends the program at once, with exit code 0.
  Keys("6");
  ASSERT_TRUE(WaitFor("Enter sector number:")) << Screen();
  Keys(kFaultySector);
  ASSERT_TRUE(WaitFor(message)) << Screen();
  Key("a");
  ASSERT_TRUE(WaitFor("EXIT 0")) << Screen();
  EXPECT_EQ(Alternate(), "0\n");
  for (int i = 0; i < 100 && !std::filesystem::exists(dir_ / "after"); ++i) usleep(20000);
  EXPECT_EQ(SlurpText(dir_ / "before"), SlurpText(dir_ / "after"));
}

}  // namespace
}  // namespace tol::trdisk
