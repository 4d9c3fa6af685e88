// The Z80 instruction exercisers ZEXDOC (documented flags) and ZEXALL (all
// flags, bits 3 and 5 included): about 5.7 billion instructions each.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/cpu8080/cpm_material.h"
#include "tests/z80/z80_harness.h"

namespace tol::cpu8080 {
namespace {

// The exercisers end their lines with LF CR; the reference text has LF only.
std::string withoutCr(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

void expectAllOk(const std::string& output) {
  EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
  EXPECT_NE(output.find("Tests complete"), std::string::npos) << output;
}

TEST(Z80Exerciser, ZexdocPrintsWhatARealZ80Prints) {
  REQUIRE_PROGRAM(com, "z80/ZEXDOC.COM");
  const auto run = testing::runZ80Program(*com);
  EXPECT_EQ(run.end, RunEnd::serviceEnded);
  expectAllOk(run.output);
  EXPECT_EQ(withoutCr(run.output), testing::text("z80/ZEXDOC.real-z80.txt"));
}

TEST(Z80Exerciser, ZexallPassesEveryGroup) {
  REQUIRE_PROGRAM(com, "z80/ZEXALL.COM");
  const auto run = testing::runZ80Program(*com);
  EXPECT_EQ(run.end, RunEnd::serviceEnded);
  expectAllOk(run.output);
}

}  // namespace
}  // namespace tol::cpu8080
