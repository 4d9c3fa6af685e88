// The 8080 instruction exerciser (about 2.9 billion instructions) through the real binary,
// with the data-sheet flag rules it was written for: its output must match byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver.h"
#include "rig.h"
#include "tests/support/files.h"

namespace tol::vandor {
namespace {

using tol::test_support::SlurpText;

TEST(ExerciserTest, AllGroupsPassWithDataSheetFlags) {
  const std::string dir = std::string(TOL_TESTDATA) + "/cpm/cputests";
  if (!std::filesystem::exists(dir + "/8080EXM.COM")) GTEST_SKIP() << "8080EXM.COM not found in " << dir;
  test::TempDir drive;
  std::filesystem::copy_file(dir + "/8080EXM.COM", drive / "8080EXM.COM");
  test::Driver d(drive.path(), {"8080EXM"}, {{"TOLVAR_CPM_AC", "datasheet"}});
  d.CloseInput();
  ASSERT_EQ(d.Wait(600000), 0);
  EXPECT_EQ(d.Output(), SlurpText(dir + "/8080EXM.datasheet.txt") + "\r\n");
}

}  // namespace
}  // namespace tol::vandor
