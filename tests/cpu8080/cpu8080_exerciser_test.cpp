// The instruction exerciser 8080EXM (about 2.9 billion instructions per run).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/cpu8080/cpm_material.h"
#include "tests/cpu8080/test_bdos.h"

namespace tol::cpu8080 {
namespace {

using testing::text;

// About 2.9 billion instructions: slow.
TEST(CpuExerciser, PassesEverythingUnderDatasheetRules) {
  REQUIRE_PROGRAM(com, "cputests/8080EXM.COM");
  const auto run = testing::runProgram(*com, AuxCarryMode::datasheet);
  EXPECT_EQ(run.end, RunEnd::serviceEnded);
  EXPECT_EQ(run.output, text("cputests/8080EXM.datasheet.txt"));
}

// Under the default rules the AC-dependent groups fail, and so does every group
// whose flag mask covers bit 1 or 3/5 (POP PSW keeps them as popped); groups
// that leave F alone after loading it from its own state still pass.
TEST(CpuExerciser, DefaultRulesFailTheFlagGroups) {
  REQUIRE_PROGRAM(com, "cputests/8080EXM.COM");
  const auto run = testing::runProgram(*com, AuxCarryMode::standard);
  EXPECT_EQ(run.end, RunEnd::serviceEnded);
  const auto line = [&](const std::string& name) {
    const auto at = run.output.find("\r" + name);
    return at == std::string::npos ? std::string()
                                   : run.output.substr(at + 1, run.output.find('\n', at) - at - 1);
  };
  for (const char* failing : {"aluop nn", "aluop <b,c,d,e,h,l,m,a>", "<inr,dcr> a", "<inr,dcr> m"}) {
    EXPECT_NE(line(failing).find("ERROR"), std::string::npos) << failing;
  }
  for (const char* passing : {"lxi <b,d,h,sp>,nnnn", "mvi <b,c,d,e,h,l,m,a>,nn", "<rlc,rrc,ral,rar>"}) {
    EXPECT_NE(line(passing).find("PASS!"), std::string::npos) << passing;
  }
  // Those three are all that pass: 22 of the 25 lines report an error.
  const auto count = [&](const std::string& word) {
    std::size_t n = 0;
    for (auto at = run.output.find(word); at != std::string::npos; at = run.output.find(word, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("ERROR"), 22u);
  EXPECT_EQ(count("PASS!"), 3u);
  EXPECT_NE(run.output.find("Tests complete"), std::string::npos);
}

}  // namespace
}  // namespace tol::cpu8080
