// Z80 programs of our own (programs/*.asm, assembled with pasmo at build time)
// and of the test material, on the interpreter behind the trap harness.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cpu8080/cpm_material.h"
#include "tests/z80/z80_harness.h"

namespace tol::cpu8080 {
namespace {

#ifdef TOL_Z80_PROGRAMS
std::optional<std::vector<std::uint8_t>> ownProgram(const char* name) {
  return testing::readFile(std::filesystem::path(TOL_Z80_PROGRAMS) / name);
}
#define REQUIRE_OWN(var, name) \
  const auto var = ownProgram(name); \
  ASSERT_TRUE(var) << name << " was not assembled"
#else
#define REQUIRE_OWN(var, name) \
  const std::optional<std::vector<std::uint8_t>> var; \
  GTEST_SKIP() << "pasmo not found: " << name << " not assembled"
#endif

constexpr std::uint64_t generousBudget = 10'000'000;

// Registers after each case; the values follow the Z80 documentation of each
// instruction (block flags from A + the byte moved, NEG's borrow and
// half-borrow, ADC/SBC HL's overflow, ...).
TEST(Z80Programs, InstructionGroups) {
  REQUIRE_OWN(com, "groups.com");
  const auto run = testing::runZ80Program(*com, generousBudget);
  EXPECT_EQ(run.end, RunEnd::halted);
  EXPECT_EQ(run.output,
            "LDIR A=00 F=68 BC=0000 DE=011D HL=0115\r\n"     // X and Y from A + 'O'
            "LDDR A=01 F=48 BC=0000 DE=011C HL=0111\r\n"
            "CPIR A=4C F=46 BC=0002 DE=4F4C HL=0113\r\n"     // found: Z, P/V as BC is not 0
            "CPDR A=58 F=3A BC=0000 DE=4F4C HL=0111\r\n"     // not found: H and X/Y of A - byte - H
            "INDEX A=99 F=88 BC=9999 DE=119A HL=0120\r\n"
            "MAINSET A=12 F=04 BC=3456 DE=789A HL=BCDE\r\n"
            "ALTSET A=01 F=10 BC=0002 DE=0003 HL=0004\r\n"
            "DJNZ A=0F F=08 BC=0002 DE=0003 HL=0004\r\n"
            "DAANEG A=BE F=BB BC=4202 DE=0003 HL=0004\r\n"   // 15h + 27h = 42h in BCD, then 0 - 42h
            "RLD A=13 F=01 BC=4202 DE=0042 HL=0128\r\n"
            "EDMISC A=5A F=0C BC=4202 DE=0042 HL=0128\r\n"   // LD A,I: P/V is IFF2 (after EI)
            "ARITH16 A=5A F=3C BC=0001 DE=0042 HL=FFFE\r\n");
}

TEST(Z80Programs, UndocumentedBehaviour) {
  REQUIRE_OWN(com, "undocumented.com");
  const auto run = testing::runZ80Program(*com, generousBudget);
  EXPECT_EQ(run.end, RunEnd::serviceEnded);
  EXPECT_EQ(run.output,
            "IXHL A=47 F=00 BC=3435 DE=0000 HL=1235\r\n"
            "SLL A=03 F=05 BC=0335 DE=0000 HL=1235\r\n"      // 81h -> 03h, carry out
            "DDCB A=81 F=01 BC=0335 DE=0301 HL=1280\r\n"     // each result also in D, E, A, L
            "BITHL A=00 F=B9 BC=0335 DE=0301 HL=0130\r\n"    // bits 5, 3 from WZ = 2801h
            "BITWZ A=00 F=5C BC=0335 DE=0301 HL=0130\r\n"    // WZ = 0800h after ADD HL,DE
            "BITR A=00 F=7C BC=2835 DE=0301 HL=0130\r\n"     // bits 5, 3 from B
            "SCFCCF A=08 F=5C BC=2835 DE=0301 HL=0130\r\n"   // bits 5, 3 from A; H = old carry
            "CPXY A=FF F=AA BC=2835 DE=0301 HL=0130\r\n"     // bits 5, 3 from the operand
            "IYHL A=CD F=AA BC=2835 DE=CDCD HL=0130\r\n"
            "LDAR A=04 F=00 BC=2835 DE=CDCD HL=0130\r\n");   // four fetches since LD R,A
}

// The CPU test programs for the 8080 see a Z80 as real ones do.
TEST(Z80Programs, EightyEightyTestsSeeAZ80) {
  REQUIRE_PROGRAM(pre, "cputests/8080PRE.COM");
  EXPECT_EQ(testing::runZ80Program(*pre).output, testing::text("cputests/8080PRE.datasheet.txt"));
  REQUIRE_PROGRAM(cputest, "cputests/CPUTEST.COM");
  const auto run = testing::runZ80Program(*cputest);
  EXPECT_NE(run.output.find("CPU IS Z80"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("CPU TESTS OK"), std::string::npos) << run.output;
  // TST8080 checks the parity flag after arithmetic, where the Z80 shows overflow.
  REQUIRE_PROGRAM(tst, "cputests/TST8080.COM");
  EXPECT_NE(testing::runZ80Program(*tst).output.find("CPU HAS FAILED"), std::string::npos);
}

// A run of prefixes is one instruction per prefix, so the budget holds; every
// opcode byte is defined, none stops the run as illegal.
TEST(Z80Interpreter, PrefixChainsAndEveryOpcodeStayInTheBudget) {
  for (const std::uint8_t fill : {0xDD, 0xFD, 0xED, 0xCB, 0x00}) {
    const std::vector<std::uint8_t> program(0x1000, fill);
    const auto run = testing::runZ80Program(program, 5000);
    EXPECT_EQ(run.end, RunEnd::stepLimit) << int{fill};
    EXPECT_EQ(run.instructions, 5000u) << int{fill};
  }
}

// The same program cut into two budgets ends in the same state as one run.
TEST(Z80Interpreter, SplitBudgetGivesTheSameRun) {
  REQUIRE_OWN(com, "undocumented.com");
  const auto whole = testing::runZ80Program(*com, generousBudget);
  CpmMemory memory;
  testing::installSystemArea(memory);
  memory.load(programStart, *com);
  cpuz80::CpuZ80 cpu(memory);
  cpu.startProgram();
  testing::TestBdos bdos;
  std::uint64_t first = 1234;
  ASSERT_EQ(cpu.run(bdos, first), RunEnd::stepLimit);
  std::uint64_t rest = generousBudget - 1234;
  EXPECT_EQ(cpu.run(bdos, rest), RunEnd::serviceEnded);
  EXPECT_EQ(bdos.output, whole.output);
  EXPECT_EQ(cpu.state, whole.state);
}

}  // namespace
}  // namespace tol::cpu8080
