// trtest on a real terminal (tmux): the Abort/Retry window is drawn full screen over the
// console text, every answer key does what it says, the line screen comes back after it,
// and the terminal has its settings back when the program ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/tmux.h"
#include "tests/trvol/images.h"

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
    if (!test_support::HaveTmux()) GTEST_SKIP() << "tmux not installed";
    if (!std::filesystem::exists(TOL_TESTDATA "/trdos/images"))
      GTEST_SKIP() << "test material not found: " TOL_TESTDATA "/trdos/images";
    image_ = dir_ / "disk.trd";
    std::filesystem::copy_file(TOL_TESTDATA "/trdos/images/42-files-one-deleted.trd", image_);
    std::filesystem::permissions(image_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  std::string Screen() { return tmux_.Capture(); }
  // The screen with the lines scrolled off above it.
  std::string History() { return tmux_.CaptureWithHistory(60); }
  // "#{alternate_on}": 1 while the window is shown full screen.
  std::string Alternate() { return tmux_.Tm("display -p -t app '#{alternate_on}'"); }
  // Waits for the text, then for the screen to stand still.
  bool WaitFor(const std::string& text, bool withHistory = false) {
    return withHistory ? tmux_.WaitForWithHistory(text, 60) : tmux_.WaitFor(text);
  }
  void Keys(const std::string& text) {
    tmux_.Literal(text);
    tmux_.Keys("Enter");
  }
  void Key(const std::string& key) { tmux_.Literal(key); }
  void Start() {
    const std::string script = "stty -a > " + Quote(dir_ / "before") + "; cd " + Quote(dir_.path()) +
                               " && env TOLVAR_A=" + Quote(image_) + " TOLVAR_A_FAULTS=crc:" + kFaultySector + " " +
                               Quote(kTrtest) + "; echo \"EXIT $?\"; stty -a > " + Quote(dir_ / "after.tmp") +
                               "; mv " + Quote(dir_ / "after.tmp") + " " + Quote(dir_ / "after") + "; sleep 30";
    dir_.WriteFile("run.sh", script);
    ASSERT_TRUE(tmux_.Start("LANG=C.UTF-8 sh " + dir_ / "run.sh"));
  }

  TempDir dir_;
  test_support::Tmux tmux_{"trtest-e2e"};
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
