// Our own small 8080 programs through the real binary: console status and input with
// Ctrl-C, the FCB functions end to end, the end of piped input (the terminal: terminal_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver.h"
#include "rig.h"

namespace tol::vandor {
namespace {

using test::Driver;
using test::TempDir;

const std::string prompt = "A:[cpm] ";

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
  d.Send("\x03");
  // The program gets the Ctrl-C as its key and shows it; the host prints no "^C" of its own.
  ASSERT_TRUE(d.Expect("03 ")) << d.Rest();
  EXPECT_EQ(d.Before(), "");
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
  EXPECT_EQ(d.Wait(30000), 0);  // a million polls: seconds under the sanitizers
  EXPECT_EQ(d.Output(), "\r\n");
}

}  // namespace
}  // namespace tol::vandor

namespace tol::vandor {
namespace {

// A program that loops without calling the console ends with Ctrl-\\ (status 7); the
// start-up lines are left out with --quiet.
TEST(StopKeyTest, EndsAProgramThatNeverCallsTheConsole) {
  test::TempDir dir;
  dir.Write("LOOP.COM", std::string("\xC3\x00\x01", 3));  // JMP 0100h
  test::Driver d(dir.Path(), {"--quiet"});
  ASSERT_TRUE(d.Expect(prompt)) << d.Output();
  EXPECT_EQ(d.Before(), "");
  d.Send("LOOP\r");
  ASSERT_TRUE(d.Expect("LOOP\r\n"));
  d.Send("\x1C");
  ASSERT_TRUE(d.Expect("^\\\r\n\r\n" + prompt)) << d.Rest();
  d.Send("DOS\r");
  EXPECT_EQ(d.Wait(), 0);
  test::Driver once(dir.Path(), {"LOOP"});
  once.Send("\x1C");
  EXPECT_EQ(once.Wait(), 7);
  EXPECT_EQ(once.Output(), "^\\\r\n\r\n");
}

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
