// The file manager on a real tape in its PC-DOS panel: F9 lists the blocks, F5 asks
// once and puts every file of the tape on the TR-DOS disk.
#include <gtest/gtest.h>

#include "tests/tolvar/tolvar_harness.h"

using namespace tolvar_test;

namespace {

class TapeInTolvar : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_.path() / "c");
    tape_ = TestData() / "tape/greenberet.tap";
    fresh_ = TestData() / "trdos/fresh/format_80x2_ORACLE80.trd";
    if (!fs::exists(tape_) || !fs::exists(fresh_)) GTEST_SKIP() << "test material not found: " << tape_;
    fs::copy_file(tape_, tmp_.path() / "c" / "green.tap");
    fs::copy_file(fresh_, tmp_.path() / "disk.trd");
    fs::permissions(tmp_.path() / "disk.trd", fs::perms::owner_read | fs::perms::owner_write);
  }
  fs::path PcDir() const { return tmp_.path() / "c"; }
  TempDir tmp_;
  fs::path tape_, fresh_;
};

}  // namespace

TEST_F(TapeInTolvar, F9ListsTheBlocksAndF5PutsTheFilesAfterOneQuestion) {
  TolvarRun run(PcDir(), tmp_.path() / "disk.trd");
  run.Keys({kTab, F(9)})
      .Then([](Console& c, auto& b) {
        EXPECT_NE(Row(c, 0).find(" GREEN.TAP "), std::string::npos) << Row(c, 0);
        EXPECT_EQ(At(c, 1, 1, 30), " TAP, 6 blocks, 3 files       ");
        EXPECT_EQ(Row(c, 2).find("  0 data      header Program \"Green B   \" length 58, auto-start line 10"), 1u)
            << Row(c, 2);
        EXPECT_EQ(At(c, 1, 5, 52), "  3 data      flag FFh, 6914 bytes, checksum ok     ");
        b.FeedKey(kEsc);
        b.FeedKey(F(5));
      })
      .Then([](Console& c, auto& b) {
        EXPECT_NE(Row(c, 12).find("Copy 3 tape files to TR-DOS ?"), std::string::npos) << Row(c, 12);
        b.FeedKey(kEnter);
      })
      .Then([](Console& c, auto& b) {
        std::string panel;
        for (int r = 2; r < 8; ++r) panel += Row(c, r).substr(40) + "\n";
        EXPECT_NE(panel.find("Green B"), std::string::npos) << panel;
        EXPECT_NE(panel.find("GreenB$"), std::string::npos) << panel;
        EXPECT_NE(panel.find("GreenB.c"), std::string::npos) << panel;
        b.FeedKey(F(10));
      });
  EXPECT_EQ(run.Go(), 0);
  // The catalogue on the disk: the three files with the tape's start addresses.
  const std::vector<std::uint8_t> disk = Slurp(tmp_.path() / "disk.trd");
  auto entry = [&](int i) { return std::string(disk.begin() + 16 * i, disk.begin() + 16 * i + 9); };
  EXPECT_EQ(entry(0), "Green B B");
  EXPECT_EQ(entry(1), "GreenB$ C");
  EXPECT_EQ(entry(2), "GreenB.cC");
  EXPECT_EQ(disk[16 + 9] | disk[16 + 10] << 8, 16384);
  EXPECT_EQ(disk[32 + 9] | disk[32 + 10] << 8, 24700);
}

// A tape among marked files goes with the set's one question.
TEST_F(TapeInTolvar, AMarkedTapeGoesWithTheSet) {
  TolvarRun run(PcDir(), tmp_.path() / "disk.trd");
  run.Keys({kTab, Scan(tol::console::scanIns), F(5)})
      .Then([](Console& c, auto& b) {
        EXPECT_NE(Row(c, 12).find("Copy 1 marked file to TR-DOS ?"), std::string::npos) << Row(c, 12);
        b.FeedKey(kEnter);
      })
      .Then([](Console& c, auto& b) {
        std::string panel;
        for (int r = 2; r < 8; ++r) panel += Row(c, r).substr(40) + "\n";
        EXPECT_NE(panel.find("GreenB.c"), std::string::npos) << panel;
        b.FeedKey(F(10));
      });
  EXPECT_EQ(run.Go(), 0);
  const std::vector<std::uint8_t> disk = Slurp(tmp_.path() / "disk.trd");
  EXPECT_EQ(std::string(disk.begin() + 32, disk.begin() + 41), "GreenB.cC");
}
