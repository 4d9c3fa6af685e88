// The configuration scheme: defaults, variables, problems, the short command-line form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/config/config.h"
#include "tests/support/temp_dir.h"

namespace tol::config {
namespace {

class ConfigTest : public ::testing::Test {
 protected:
  ConfigTest() { std::filesystem::create_directories(dir + "/games"); }
  test_support::TempDir tmp_;
  const std::string dir = tmp_.path().string();
};

TEST_F(ConfigTest, DefaultsWithNothingSet) {
  std::vector<std::string> problems;
  const Config c = ParseConfig({{"HOME", "/root"}}, "/work/here", problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(c.floppies[0].type, FloppyType::m12);
  EXPECT_TRUE(c.floppies[0].image.empty());
  for (int i = 1; i < kFloppyUnits; ++i) EXPECT_EQ(c.floppies[i].type, FloppyType::none);
  EXPECT_EQ(c.dosDrives[2], "/");
  for (int i = 0; i < kDriveLetters; ++i)
    if (i != 2) {
      EXPECT_TRUE(c.dosDrives[i].empty()) << i;
    }
  EXPECT_FALSE(c.verify);
  EXPECT_FALSE(c.mono);
  EXPECT_EQ(c.startDirectory, "/work/here");
  EXPECT_TRUE(c.settings.empty());
}

TEST_F(ConfigTest, VariablesOfTheScheme) {
  std::vector<std::string> problems;
  const Config c = ParseConfig({{"TOLVAR_A", "game.trd"},
                                {"TOLVAR_A_TYPE", "360k"},
                                {"TOLVAR_A_FAULTS", "crc:0-1"},
                                {"TOLVAR_B", dir + "/b.trd"},
                                {"TOLVAR_D", dir + "/games"},   // an existing directory: DOS drive D:
                                {"TOLVAR_C", "/tmp/"},          // ends in '/': a directory
                                {"TOLVAR_F", dir},
                                {"TOLVAR_VERIFY", "1"},
                                {"TOLVAR_MONO", "yes"},
                                {"TOLVAR_CPM_FLAGS", "datasheet"},
                                {"OTHER", "x"}},
                               dir, problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(c.floppies[0].type, FloppyType::k360);
  EXPECT_EQ(c.floppies[0].image, dir + "/game.trd");  // relative to the start directory
  EXPECT_EQ(c.floppies[0].faults, (std::vector<floppy::Fault>{{floppy::FaultKind::Crc, 0, 1}}));
  EXPECT_EQ(c.floppies[1].type, FloppyType::m12);      // an image makes B: a 1.2 MB drive
  EXPECT_EQ(c.floppies[1].image, dir + "/b.trd");
  EXPECT_EQ(c.floppies[3].type, FloppyType::none);
  EXPECT_TRUE(c.floppies[3].image.empty());
  EXPECT_EQ(c.dosDrives[3], dir + "/games");
  EXPECT_EQ(c.dosDrives[2], "/tmp");
  EXPECT_EQ(c.dosDrives[5], dir);
  EXPECT_TRUE(c.verify);
  EXPECT_TRUE(c.mono);
  EXPECT_EQ(c.Setting("CPM_FLAGS").value_or("-"), "datasheet");
  EXPECT_FALSE(c.Setting("OTHER").has_value());
  EXPECT_TRUE(c.Flag("MONO"));
  EXPECT_FALSE(c.Flag("CPM_FLAGS"));
  EXPECT_TRUE(c.Flag("UNSET", true));
}

TEST_F(ConfigTest, UnusableValuesAreReportedAndLeftAtTheirDefaults) {
  struct Case {
    EnvMap env;
    std::size_t problems;
  } cases[] = {
      {{{"TOLVAR_A_TYPE", "2.88M"}}, 1},
      {{{"TOLVAR_B", "x.trd"}, {"TOLVAR_B_TYPE", "none"}}, 1},
      {{{"TOLVAR_G", "/no/such/dir"}}, 1},
      {{{"TOLVAR_B", "/no/such/dir/"}}, 1},   // a directory that is not there
      {{{"TOLVAR_A_FAULTS", "crc:17,scratch:3"}}, 1},
      {{{"TOLVAR_VERIFY", "maybe"}}, 1},
      {{{"TOLVAR_MONO", ""}}, 0},             // empty: off
      {{{"TOLVAR_B_TYPE", "1.44m"}}, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> problems;
    const Config cfg = ParseConfig(c.env, dir, problems);
    EXPECT_EQ(problems.size(), c.problems) << c.env.begin()->first;
    EXPECT_EQ(cfg.floppies[0].type, FloppyType::m12);
  }
  std::vector<std::string> problems;
  const Config cfg = ParseConfig({{"TOLVAR_B", "x.trd"}, {"TOLVAR_B_TYPE", "none"}}, dir, problems);
  EXPECT_TRUE(cfg.floppies[1].image.empty());
  // An empty value switches a default off.
  const Config noC = ParseConfig({{"TOLVAR_C", ""}}, dir, problems);
  EXPECT_TRUE(noC.dosDrives[2].empty());
}

TEST_F(ConfigTest, ShortCommandLineFormFillsTheUnitsInOrder) {
  std::vector<std::string> problems;
  Config c = ParseConfig({{"TOLVAR_C_TYPE", "none"}}, dir, problems);
  ApplyImageArguments(c, {"game.trd", "/abs/other.trd"}, problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(c.floppies[0].image, dir + "/game.trd");
  EXPECT_EQ(c.floppies[1].image, "/abs/other.trd");
  EXPECT_EQ(c.floppies[1].type, FloppyType::m12);
  ApplyImageArguments(c, {"1", "2", "3", "4", "5"}, problems);
  EXPECT_EQ(problems.size(), 2u);  // C: is typed none, and there is no fifth unit
  EXPECT_EQ(c.floppies[3].image, dir + "/4");
}

TEST(FloppyTypes, NamesRoundTrip) {
  for (FloppyType t : {FloppyType::none, FloppyType::k360, FloppyType::m12, FloppyType::k720, FloppyType::m144})
    EXPECT_EQ(ParseFloppyType(FloppyTypeName(t)), t);
  EXPECT_FALSE(ParseFloppyType("1.2").has_value());
}

}  // namespace
}  // namespace tol::config
