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
    for (const char* p : {"CONPOLL", "BRKOUT", "FCBTOUR", "BDOSRES"}) {
      const std::string from = std::string(TOL_VANDOR_ASM_DIR) + "/" + p + ".COM";
      if (!std::filesystem::exists(from)) GTEST_SKIP() << from << " was not assembled (pasmo missing)";
      std::filesystem::copy_file(from, dir_ / (std::string(p) + ".COM"));
    }
  }
  TempDir dir_;
};

TEST_F(OwnProgramsTest, CtrlCWhilePollingIsTheNextKey) {
  Driver d(dir_.path(), {"CONPOLL"});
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
  Driver d(dir_.path());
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
  Driver d(dir_.path(), {"FCBTOUR"});
  d.CloseInput();
  EXPECT_EQ(d.Wait(), 0);
  // make, write, write, close, open, read random; the record; file size 2; rename.
  EXPECT_NE(d.Output().find("00 00 00 00 00 00 second 00 200 \r\n"), std::string::npos) << d.Output();
  EXPECT_FALSE(dir_.Exists("TOUR.DAT"));
  const std::string data = dir_.ReadFile("TOUR.OUT");
  ASSERT_EQ(data.size(), 256u);
  EXPECT_EQ(data.substr(0, 8), "first  $");
  EXPECT_EQ(data.substr(128, 8), "second $");
}

// The values CP/M 2.2 documents: default FCBs filled with its delimiters; byte results
// in HL = 00xxh with A = L and B = H = 0 whatever H and B held (current disk A:, version
// 22h, FFh for a missing file); function 40 writing record 2 after two records of zeros;
// the search entry of ZF.DAT: user 0, the name, EX 0, S1 0, S2 0, RC 3 and one block.
// It is the fifth entry after the four programs of a block each, so the first of the
// second directory record (A = 0), and its block is 20 (14h): 0-15 hold the directory.
TEST_F(OwnProgramsTest, BdosResultsAsCpm22GivesThem) {
  Driver d(dir_.path(), {"BDOSRES", "A+B.C", "D,E"});
  d.CloseInput();
  EXPECT_EQ(d.Wait(), 0);
  EXPECT_EQ(d.Output(),
            "00 41 2B 42 20 20 20 20 20 43 20 20 \r\n"
            "00 44 2C 45 20 20 20 20 20 20 20 20 \r\n"
            "00 00 00 00 \r\n"
            "22 00 00 22 \r\n"
            "FF 00 00 FF \r\n"
            "00 \r\n"
            "00  00 5A 46 20 20 20 20 20 20 44 41 54 00 00 00 03 14 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \r\n"
            "\r\n");
  EXPECT_EQ(dir_.ReadFile("ZF.DAT"), std::string(256, '\0') + std::string(128, 'Z'));
}

TEST_F(OwnProgramsTest, StatusPollingEndsAtTheEndOfPipedInput) {
  Driver d(dir_.path(), {"CONPOLL"});
  d.CloseInput();
  EXPECT_EQ(d.Wait(30000), 0);  // a million polls: seconds under the sanitizers
  EXPECT_EQ(d.Output(), "\r\n");
}

}  // namespace
}  // namespace tol::vandor

namespace tol::vandor {
namespace {

// A program that loops without calling the console ends with Ctrl-\\ (status 7): from a
// pipe at its next service call (a terminal's is looked for between instructions too:
// terminal_test.cpp); the start-up lines are left out with --quiet.
TEST(StopKeyTest, EndsAProgramThatNeverCallsTheConsole) {
  test::TempDir dir;
  dir.WriteFile("LOOP.COM", std::string("\x0E\x0C\xCD\x05\x00\xC3\x00\x01", 8));  // MVI C,12; CALL 5; JMP 0100h
  test::Driver d(dir.path(), {"--quiet"});
  ASSERT_TRUE(d.Expect(prompt)) << d.Output();
  EXPECT_EQ(d.Before(), "");
  d.Send("LOOP\r");
  ASSERT_TRUE(d.Expect("LOOP\r\n"));
  d.Send("\x1C");
  ASSERT_TRUE(d.Expect("^\\\r\n\r\n" + prompt)) << d.Rest();
  d.Send("DOS\r");
  EXPECT_EQ(d.Wait(), 0);
  test::Driver once(dir.path(), {"LOOP"});
  once.Send("\x1C");
  EXPECT_EQ(once.Wait(), 7);
  EXPECT_EQ(once.Output(), "^\\\r\n\r\n");
}

TEST(TerminalSettingTest, UnknownTerminalIsRefusedBeforeAnythingRuns) {
  test::TempDir dir;
  test::Driver bad(dir.path(), {"DIR"}, {{"TOLVAR_CPM_TERM", "vt100"}});
  bad.CloseInput();
  EXPECT_EQ(bad.Wait(), 1);
  EXPECT_NE(bad.Output().find("TOLVAR_CPM_TERM: vt100 is not a terminal"), std::string::npos) << bad.Output();
  // Output through a pipe is translated too: a Kaypro's clear screen.
  dir.WriteFile("CLS.COM", std::string("\x1e\x1a\x0e\x02\xcd\x05\x00\xc9", 8));  // MVI E,1Ah; MVI C,2; CALL 5; RET
  test::Driver kaypro(dir.path(), {"CLS"}, {{"TOLVAR_CPM_TERM", "Kaypro"}});
  kaypro.CloseInput();
  EXPECT_EQ(kaypro.Wait(), 0);
  EXPECT_EQ(kaypro.Output(), "\x1b[H\x1b[2J\r\n");
}

TEST(DiskErrorPromptTest, FloppyWithoutADiskAsksAbortOrRetry) {
  test::TempDir dir;
  test::Driver d(dir.path());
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
