// The real CP/M CPU test programs, run behind the trap harness.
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

constexpr std::uint64_t shortProgramLimit = 200'000'000;

class CpuTestPrograms : public ::testing::TestWithParam<AuxCarryMode> {};

// Neither program looks at the auxiliary-carry cases where the modes differ.
TEST_P(CpuTestPrograms, Tst8080AndPreliminaryTestsPass) {
  for (const std::string name : {"TST8080", "8080PRE"}) {
    REQUIRE_PROGRAM(com, "cputests/" + name + ".COM");
    const auto run = testing::runProgram(*com, GetParam(), shortProgramLimit);
    EXPECT_EQ(run.end, RunEnd::serviceEnded) << name;
    EXPECT_EQ(run.output, text("cputests/" + name + ".datasheet.txt")) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(BothModes, CpuTestPrograms,
                         ::testing::Values(AuxCarryMode::standard, AuxCarryMode::datasheet),
                         [](const auto& info) {
                           return info.param == AuxCarryMode::standard ? std::string("standard")
                                                                       : std::string("datasheet");
                         });

TEST(CpuTestProgram, CputestPassesUnderDatasheetRules) {
  REQUIRE_PROGRAM(com, "cputests/CPUTEST.COM");
  const auto run = testing::runProgram(*com, AuxCarryMode::datasheet, shortProgramLimit);
  EXPECT_EQ(run.end, RunEnd::serviceEnded);
  EXPECT_EQ(run.output, text("cputests/CPUTEST.datasheet.txt"));
}

// Under the default rules CPUTEST stops at its first flag check that depends
// on them: DCR B (05h) of 02h leaves AC clear where the data sheet sets it.
TEST(CpuTestProgram, CputestStopsAtDcrAuxCarryUnderDefaultRules) {
  REQUIRE_PROGRAM(com, "cputests/CPUTEST.COM");
  const auto run = testing::runProgram(*com, AuxCarryMode::standard, shortProgramLimit);
  EXPECT_EQ(run.end, RunEnd::serviceEnded);
  const std::string sheet = text("cputests/CPUTEST.datasheet.txt");
  const std::string common = sheet.substr(0, sheet.find("CPU TESTS OK"));
  ASSERT_FALSE(common.empty());
  EXPECT_EQ(run.output.substr(0, common.size()), common);
  EXPECT_EQ(run.output.substr(common.size()),
            "\r\nCPU FAILED: \r\nERROR COUNT 0001H\r\n\r\n"
            "INSTRUCTION SEQUENCE WAS 050000H\r\n"
            "REGISTER f CONTAINS 46H\r\n"
            "BUT SHOULD CONTAIN 56H\r\n"
            "REGISTER VALUE BEFORE INSTRUCTION SEQUENCE WAS 02H\r\n"
            "TEST NUMBER  0011H\r\n\n");
}

// Z80 programs stop at their first Z80-only opcode.
TEST(CpuTestProgram, Z80ProgramsStopWithIllegalOpcode) {
  struct Case {
    const char* path;
    std::uint16_t address;
  };
  for (const Case c : {Case{"illegal/TBASIC.COM", 0x041E}, Case{"illegal/WS.COM", 0x02D9}}) {
    REQUIRE_PROGRAM(com, c.path);
    auto memory = std::make_unique<CpmMemory>();
    testing::installSystemArea(*memory);
    memory->load(programStart, *com);
    Cpu8080 cpu(*memory);
    cpu.startProgram();
    testing::TestBdos bdos;
    std::uint64_t budget = shortProgramLimit;
    EXPECT_EQ(cpu.run(bdos, budget), RunEnd::illegalOpcode) << c.path;
    EXPECT_EQ(cpu.lastOpcode(), 0xED) << c.path;
    EXPECT_EQ(cpu.state.pc, c.address + 1) << c.path;
  }
}

}  // namespace
}  // namespace tol::cpu8080

namespace tol::cpu8080 {
namespace {

// Our own program (programs/flagshow.asm): the flag bytes a CP/M program sees
// after the instructions whose auxiliary carry depends on the mode.
TEST(OwnProgram, FlagShowPrintsTheModesFlagBytes) {
#ifndef TOL_CPU_PROGRAMS
  GTEST_SKIP() << "pasmo not found at configure time";
#else
  const auto com = testing::readFile(std::filesystem::path(TOL_CPU_PROGRAMS) / "flagshow.com");
  ASSERT_TRUE(com);
  const auto standard = testing::runProgram(*com, AuxCarryMode::standard, 10000);
  EXPECT_EQ(standard.end, RunEnd::serviceEnded);
  EXPECT_EQ(standard.output,
            "SUB A   F=46\r\nDCR 00h F=97\r\nCMP eq  F=46\r\nDAA     A F=47 16\r\n"
            "POP STC F=FF\r\n*\r\n");
  const auto datasheet = testing::runProgram(*com, AuxCarryMode::datasheet, 10000);
  EXPECT_EQ(datasheet.end, RunEnd::serviceEnded);
  EXPECT_EQ(datasheet.output,
            "SUB A   F=56\r\nDCR 00h F=87\r\nCMP eq  F=56\r\nDAA     A F=47 06\r\n"
            "POP STC F=D7\r\n*\r\n");
#endif
}

}  // namespace
}  // namespace tol::cpu8080
