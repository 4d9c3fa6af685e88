// Unit tests of the 8080 interpreter: flag rules in both flag modes, the
// opcode table, wrap-around at FFFFh, the trap and how a run ends.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/cpu8080/test_bdos.h"
#include "vandor/cpu/cpu8080.h"

namespace tol::cpu8080 {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t opHlt = 0x76;
constexpr std::uint8_t opOut = 0xD3;
constexpr std::uint8_t fixedOne = flag::alwaysOne;
constexpr std::uint8_t S = flag::sign;
constexpr std::uint8_t Z = flag::zero;
constexpr std::uint8_t AC = flag::auxCarry;
constexpr std::uint8_t P = flag::parity;
constexpr std::uint8_t CY = flag::carry;

// A fresh machine with code at 0100h followed by HLT; run() executes it.
struct Machine {
  explicit Machine(AuxCarryMode mode = AuxCarryMode::standard) : cpu(*memory, mode) {
    cpu.startProgram();
  }
  void load(const Bytes& code, std::uint16_t at = programStart) {
    memory->load(at, code);
    memory->write(static_cast<std::uint16_t>(at + code.size()), opHlt);
  }
  RunEnd run(std::uint64_t maxSteps = 10000) {
    std::uint64_t budget = maxSteps;
    return cpu.run(bdos, budget);
  }
  std::unique_ptr<CpmMemory> memory = std::make_unique<CpmMemory>();
  Cpu8080 cpu;
  testing::TestBdos bdos;
};

// ---- flag rules --------------------------------------------------------------

enum class Modes { both, standardOnly, datasheetOnly };

struct FlagCase {
  const char* name;
  Bytes code;           // run at 0100h, then HLT
  std::uint8_t a, f, b;  // A, F and the operand register B before
  std::uint8_t resultA;  // A after
  std::uint8_t resultF;  // F after
  Modes modes = Modes::both;
  std::optional<std::uint8_t> resultB = std::nullopt;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class FlagRules : public ::testing::TestWithParam<FlagCase> {};

void runFlagCase(const FlagCase& c, AuxCarryMode mode) {
  Machine m(mode);
  m.load(c.code);
  m.cpu.state.a = c.a;
  m.cpu.state.f = c.f;
  m.cpu.state.b = c.b;
  ASSERT_EQ(m.run(), RunEnd::halted);
  EXPECT_EQ(m.cpu.state.a, c.resultA) << c.name;
  EXPECT_EQ(m.cpu.state.f, c.resultF) << c.name << " F=" << std::hex << int{m.cpu.state.f};
  if (c.resultB) {
    EXPECT_EQ(m.cpu.state.b, *c.resultB) << c.name;
  }
}

TEST_P(FlagRules, ResultAndFlags) {
  const FlagCase& c = GetParam();
  if (c.modes != Modes::datasheetOnly) runFlagCase(c, AuxCarryMode::standard);
  if (c.modes != Modes::standardOnly) runFlagCase(c, AuxCarryMode::datasheet);
}

// Operand in B: ADD B 80h, ADC B 88h, SUB B 90h, SBB B 98h, ANA B A0h, XRA B A8h,
// ORA B B0h, CMP B B8h; INR B 04h, DCR B 05h.
const FlagCase flagCases[] = {
    {"ADD B low-nibble carry", {0x80}, 0x0F, 0x00, 0x01, 0x10, AC | fixedOne},
    {"ADD B carry out, zero", {0x80}, 0xFF, 0x00, 0x01, 0x00, Z | AC | P | fixedOne | CY},
    {"ADD B sign, odd parity", {0x80}, 0x40, 0x00, 0x40, 0x80, S | fixedOne},
    {"ADI immediate", {0xC6, 0x22}, 0x11, 0x00, 0x00, 0x33, P | fixedOne},
    {"ADC B with carry in", {0x88}, 0x0E, CY, 0x01, 0x10, AC | fixedOne},
    {"ADC B carry in makes 100h", {0x88}, 0xFF, CY, 0x00, 0x00, Z | AC | P | fixedOne | CY},
    {"ACI without carry in", {0xCE, 0x01}, 0x01, 0x00, 0x00, 0x02, fixedOne},
    {"SUB A", {0x97}, 0x3C, 0x00, 0x00, 0x00, Z | P | fixedOne, Modes::standardOnly},
    {"SUB A", {0x97}, 0x3C, 0x00, 0x00, 0x00, Z | AC | P | fixedOne, Modes::datasheetOnly},
    {"SUB B half borrow", {0x90}, 0x10, 0x00, 0x01, 0x0F, AC | P | fixedOne, Modes::standardOnly},
    {"SUB B half borrow", {0x90}, 0x10, 0x00, 0x01, 0x0F, P | fixedOne, Modes::datasheetOnly},
    {"SUB B borrow", {0x90}, 0x00, 0x00, 0x01, 0xFF, S | AC | P | fixedOne | CY, Modes::standardOnly},
    {"SUB B borrow", {0x90}, 0x00, 0x00, 0x01, 0xFF, S | P | fixedOne | CY, Modes::datasheetOnly},
    {"SUB B no borrow", {0x90}, 0x37, 0x00, 0x12, 0x25, fixedOne, Modes::standardOnly},
    {"SUB B no borrow", {0x90}, 0x37, 0x00, 0x12, 0x25, AC | fixedOne, Modes::datasheetOnly},
    {"SBB B with borrow in", {0x98}, 0x05, CY, 0x05, 0xFF, S | AC | P | fixedOne | CY, Modes::standardOnly},
    {"SBB B with borrow in", {0x98}, 0x05, CY, 0x05, 0xFF, S | P | fixedOne | CY, Modes::datasheetOnly},
    {"SBB B nibble borrow", {0x98}, 0x10, 0x00, 0x0F, 0x01, AC | fixedOne, Modes::standardOnly},
    {"SBB B nibble borrow", {0x98}, 0x10, 0x00, 0x0F, 0x01, fixedOne, Modes::datasheetOnly},
    {"SUI immediate", {0xD6, 0x01}, 0x01, 0x00, 0x00, 0x00, Z | P | fixedOne, Modes::standardOnly},
    {"SBI immediate", {0xDE, 0x00}, 0x00, CY, 0x00, 0xFF, S | AC | P | fixedOne | CY, Modes::standardOnly},
    {"CMP B equal", {0xB8}, 0x42, 0x00, 0x42, 0x42, Z | P | fixedOne, Modes::standardOnly},
    {"CMP B equal", {0xB8}, 0x42, 0x00, 0x42, 0x42, Z | AC | P | fixedOne, Modes::datasheetOnly},
    {"CMP B less", {0xB8}, 0x01, 0x00, 0x02, 0x01, S | AC | P | fixedOne | CY, Modes::standardOnly},
    {"CPI immediate greater", {0xFE, 0x01}, 0x02, CY, 0x00, 0x02, fixedOne, Modes::standardOnly},
    {"ANA B AC from bit 3 of the OR", {0xA0}, 0x08, CY, 0x00, 0x00, Z | AC | P | fixedOne},
    {"ANA B both bit 3 clear", {0xA0}, 0xF0, 0x00, 0x30, 0x30, P | fixedOne},
    {"ANA B operand bit 3", {0xA0}, 0xF0, 0x00, 0x3C, 0x30, AC | P | fixedOne},
    {"ANI immediate", {0xE6, 0x0F}, 0x8F, CY, 0x00, 0x0F, AC | P | fixedOne},
    {"XRA A clears AC and CY", {0xAF}, 0x5A, 0xD7, 0x00, 0x00, Z | P | fixedOne},
    {"XRI immediate", {0xEE, 0xFF}, 0x0F, AC | CY, 0x00, 0xF0, S | P | fixedOne},
    {"ORA B clears AC and CY", {0xB0}, 0x80, AC | CY, 0x01, 0x81, S | P | fixedOne},
    {"ORI immediate", {0xF6, 0x00}, 0x00, 0xFF, 0x00, 0x00, Z | P | fixedOne},
    {"INR B into 10h", {0x04}, 0x00, CY, 0x0F, 0x00, AC | fixedOne | CY, Modes::both, 0x10},
    {"INR B FFh wraps to 0, CY kept clear", {0x04}, 0x00, 0x00, 0xFF, 0x00, Z | AC | P | fixedOne, Modes::both, 0x00},
    {"INR B FFh wraps to 0, CY kept set", {0x04}, 0x00, CY, 0xFF, 0x00, Z | AC | P | fixedOne | CY, Modes::both, 0x00},
    {"INR B plain", {0x04}, 0x00, 0x00, 0x40, 0x00, P | fixedOne, Modes::both, 0x41},
    {"DCR B of 00h", {0x05}, 0x00, CY, 0x00, 0x00, S | AC | P | fixedOne | CY, Modes::standardOnly, 0xFF},
    {"DCR B of 00h", {0x05}, 0x00, CY, 0x00, 0x00, S | P | fixedOne | CY, Modes::datasheetOnly, 0xFF},
    {"DCR B to zero", {0x05}, 0x00, 0x00, 0x01, 0x00, Z | P | fixedOne, Modes::standardOnly, 0x00},
    {"DCR B to zero", {0x05}, 0x00, 0x00, 0x01, 0x00, Z | AC | P | fixedOne, Modes::datasheetOnly, 0x00},
    {"DCR B of 10h", {0x05}, 0x00, 0x00, 0x10, 0x00, AC | P | fixedOne, Modes::standardOnly, 0x0F},
    {"DCR B of 10h", {0x05}, 0x00, 0x00, 0x10, 0x00, P | fixedOne, Modes::datasheetOnly, 0x0F},
    // DAA after ADD: 19h + 28h = 41h with AC, then 47h.
    {"DAA after 19h+28h", {0x3E, 0x19, 0x80, 0x27}, 0x00, 0x00, 0x28, 0x47, AC | P | fixedOne, Modes::standardOnly},
    {"DAA after 19h+28h", {0x3E, 0x19, 0x80, 0x27}, 0x00, 0x00, 0x28, 0x47, P | fixedOne, Modes::datasheetOnly},
    {"DAA after 99h+01h", {0x3E, 0x99, 0x80, 0x27}, 0x00, 0x00, 0x01, 0x00, Z | AC | P | fixedOne | CY},
    {"DAA with CY set", {0x27}, 0x12, CY, 0x00, 0x72, P | fixedOne | CY},
    {"DAA nothing to adjust", {0x27}, 0x45, 0x00, 0x00, 0x45, fixedOne},
    {"RLC", {0x07}, 0x81, 0xFE, 0x00, 0x03, S | Z | AC | P | fixedOne | CY},
    {"RLC stores the fixed bits", {0x07}, 0x01, 0x28, 0x00, 0x02, fixedOne, Modes::standardOnly},
    {"RRC", {0x0F}, 0x01, 0x00, 0x00, 0x80, fixedOne | CY},
    {"RAL", {0x17}, 0x80, 0x00, 0x00, 0x00, fixedOne | CY},
    {"RAL carry enters bit 0", {0x17}, 0x01, CY, 0x00, 0x03, fixedOne},
    {"RAR carry enters bit 7", {0x1F}, 0x01, CY, 0x00, 0x80, fixedOne | CY},
    {"RAR", {0x1F}, 0x02, 0x00, 0x00, 0x01, fixedOne},
    {"STC leaves the other bits", {0x37}, 0x00, 0xFE, 0x00, 0x00, 0xFF},
    {"CMC", {0x3F}, 0x00, 0xFF, 0x00, 0x00, 0xFE},
    {"CMA changes no flag", {0x2F}, 0x0F, 0x00, 0x00, 0xF0, 0x00},
    // DAD H with HL = 8000h: carry out of bit 15, nothing else changes.
    {"DAD H carry only", {0x21, 0x00, 0x80, 0x29}, 0x00, 0x28, 0x00, 0x00, 0x29},
    {"IN gives FFh, flags kept", {0xDB, 0x10}, 0x00, 0x57, 0x00, 0xFF, 0x57},
    {"OUT to another port does nothing", {0xD3, 0x4A}, 0x12, 0x57, 0x00, 0x12, 0x57},
    // POP PSW of FFFFh (LXI H,FFFFh; PUSH H; POP PSW).
    {"POP PSW keeps all bits", {0x21, 0xFF, 0xFF, 0xE5, 0xF1}, 0x00, 0x00, 0x00, 0xFF, 0xFF, Modes::standardOnly},
    {"POP PSW then STC", {0x21, 0xFF, 0xFF, 0xE5, 0xF1, 0x37}, 0x00, 0x00, 0x00, 0xFF, 0xFF, Modes::standardOnly},
    {"POP PSW then INR A", {0x21, 0xFF, 0xFF, 0xE5, 0xF1, 0x3C}, 0x00, 0x00, 0x00, 0x00, Z | AC | P | fixedOne | CY, Modes::standardOnly},
    {"POP PSW has no fixed-bit storage", {0x21, 0xFF, 0xFF, 0xE5, 0xF1}, 0x00, 0x00, 0x00, 0xFF, 0xD7, Modes::datasheetOnly},
    {"POP PSW low bits", {0x21, 0x00, 0x12, 0xE5, 0xF1}, 0x00, 0xFF, 0x00, 0x12, 0x02, Modes::datasheetOnly},
};

INSTANTIATE_TEST_SUITE_P(Cpu8080, FlagRules, ::testing::ValuesIn(flagCases),
                         [](const ::testing::TestParamInfo<FlagCase>& info) {
                           std::string name = std::to_string(info.index) + "_" + info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// Every operand register and M reach the ALU: ADD r for r = B C D E H L M A.
TEST(Cpu8080Operands, AluReadsEveryRegisterAndMemory) {
  for (std::uint8_t field = 0; field < 8; ++field) {
    Machine m;
    // LXI B,0102h; LXI D,0304h; LXI H,0200h; MVI M,06h; MVI A,10h; ADD r
    m.load({0x01, 0x02, 0x01, 0x11, 0x04, 0x03, 0x21, 0x00, 0x02, 0x36, 0x06, 0x3E, 0x10,
            static_cast<std::uint8_t>(0x80 | field)});
    ASSERT_EQ(m.run(), RunEnd::halted);
    const std::uint8_t operand[] = {0x01, 0x02, 0x03, 0x04, 0x02, 0x00, 0x06, 0x10};
    EXPECT_EQ(m.cpu.state.a, static_cast<std::uint8_t>(0x10 + operand[field])) << int{field};
  }
}

// MOV d,s for all 63 non-HLT pairs moves the source into the destination.
TEST(Cpu8080Operands, MovEveryPair) {
  for (std::uint8_t dst = 0; dst < 8; ++dst) {
    for (std::uint8_t src = 0; src < 8; ++src) {
      if (dst == 6 && src == 6) continue;  // HLT
      Machine m;
      // LXI B,1122h; LXI D,3344h; LXI H,0300h; MVI M,77h; MVI A,88h; MOV d,s
      m.load({0x01, 0x22, 0x11, 0x11, 0x44, 0x33, 0x21, 0x00, 0x03, 0x36, 0x77, 0x3E, 0x88,
              static_cast<std::uint8_t>(0x40 | dst << 3 | src)});
      ASSERT_EQ(m.run(), RunEnd::halted);
      const CpuState& s = m.cpu.state;
      const std::uint8_t before[] = {0x11, 0x22, 0x33, 0x44, 0x03, 0x00, 0x77, 0x88};
      const std::uint8_t after[] = {s.b, s.c, s.d, s.e, s.h, s.l,
                                    m.memory->read(dst == 6 ? s.hl() : 0x0300), s.a};
      EXPECT_EQ(after[dst], before[src]) << "MOV " << int{dst} << "," << int{src};
    }
  }
}

// ---- opcode table ------------------------------------------------------------

TEST(Cpu8080Opcodes, UndefinedOpcodesStopTheProgram) {
  for (const std::uint8_t op : {0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0xCB, 0xD9, 0xDD, 0xED, 0xFD}) {
    Machine m;
    m.memory->write(programStart, op);
    EXPECT_EQ(m.run(), RunEnd::illegalOpcode) << std::hex << int{op};
    EXPECT_EQ(m.cpu.lastOpcode(), op);
    EXPECT_EQ(m.cpu.state.pc, programStart + 1);
  }
  EXPECT_EQ(illegalOpcodeMessage, "\a\r\nIllegal OP code detected\r\n");
  EXPECT_EQ(haltedMessage, "\r\n*Execution halted\r\n");
}

TEST(Cpu8080Opcodes, EveryOtherOpcodeExecutes) {
  for (int op = 0; op < 256; ++op) {
    if ((op & 0xC7) == 0 && op != 0) continue;  // 08h ... 38h
    if (op == 0xCB || op == 0xD9 || op == 0xDD || op == 0xED || op == 0xFD) continue;
    Machine m;
    testing::installSystemArea(*m.memory);
    m.memory->write(programStart, static_cast<std::uint8_t>(op));
    m.memory->write(programStart + 1, 0x00);  // operand bytes: port 0, address 0000h
    m.memory->write(programStart + 2, 0x00);
    const RunEnd end = m.run(1);
    EXPECT_EQ(end, op == opHlt ? RunEnd::halted : RunEnd::stepLimit) << std::hex << op;
  }
}

TEST(Cpu8080Opcodes, OperandLengthsAndConditions) {
  struct Case {
    std::uint8_t opcode;
    std::uint8_t flags;
    std::uint16_t pcAfter;
  };
  // JNZ/JZ/JNC/JC/JPO/JPE/JP/JM to 2000h, CNZ..CM likewise, RNZ..RM to the word at SP.
  const std::uint8_t conditionBit[] = {Z, Z, CY, CY, P, P, S, S};
  std::vector<Case> cases;
  for (std::uint8_t cc = 0; cc < 8; ++cc) {
    const bool wantsSet = cc % 2 == 1;
    for (const bool set : {false, true}) {
      const std::uint8_t f = set ? conditionBit[cc] : 0;
      const bool taken = set == wantsSet;
      const auto to = [taken](std::uint16_t yes, std::uint16_t no) { return taken ? yes : no; };
      cases.push_back({static_cast<std::uint8_t>(0xC2 | cc << 3), f, to(0x2000, 0x0103)});
      cases.push_back({static_cast<std::uint8_t>(0xC4 | cc << 3), f, to(0x2000, 0x0103)});
      cases.push_back({static_cast<std::uint8_t>(0xC0 | cc << 3), f, to(0x3000, 0x0101)});
    }
  }
  for (const Case& c : cases) {
    Machine m;
    m.memory->load(programStart, Bytes{c.opcode, 0x00, 0x20});
    m.memory->writeWord(initialStack, 0x3000);
    m.cpu.state.f = c.flags;
    std::uint64_t budget = 1;
    m.cpu.runToStop(budget);
    EXPECT_EQ(m.cpu.state.pc, c.pcAfter) << std::hex << int{c.opcode} << " f=" << int{c.flags};
  }
}

// ---- 16-bit transfers, stack and wrap-around -----------------------------------

TEST(Cpu8080Memory, WordsWrapAtFFFFh) {
  Machine m;
  m.memory->write(0xFFFF, 0x34);
  m.memory->write(0x0000, 0x12);
  m.load({0x2A, 0xFF, 0xFF});  // LHLD FFFFh
  ASSERT_EQ(m.run(), RunEnd::halted);
  EXPECT_EQ(m.cpu.state.hl(), 0x1234);

  Machine s;
  s.load({0x21, 0xCD, 0xAB, 0x22, 0xFF, 0xFF});  // LXI H,ABCDh; SHLD FFFFh
  ASSERT_EQ(s.run(), RunEnd::halted);
  EXPECT_EQ(s.memory->read(0xFFFF), 0xCD);
  EXPECT_EQ(s.memory->read(0x0000), 0xAB);
}

TEST(Cpu8080Memory, CallAtFFFDhPushesZero) {
  Machine m;
  m.memory->load(0xFFFD, Bytes{0xCD, 0x00, 0x02});  // CALL 0200h at FFFDh
  m.memory->write(0x0200, opHlt);
  m.cpu.state.pc = 0xFFFD;
  ASSERT_EQ(m.run(), RunEnd::halted);
  EXPECT_EQ(m.cpu.state.sp, initialStack - 2);
  EXPECT_EQ(m.memory->readWord(initialStack - 2), 0x0000);
}

TEST(Cpu8080Memory, StackWrapsAndXthlSwaps) {
  Machine m;
  // LXI SP,0001h; LXI B,BEEFh; PUSH B (bytes at 0000h and FFFFh); POP D
  m.load({0x31, 0x01, 0x00, 0x01, 0xEF, 0xBE, 0xC5, 0xD1});
  ASSERT_EQ(m.run(), RunEnd::halted);
  EXPECT_EQ(m.memory->read(0x0000), 0xBE);
  EXPECT_EQ(m.memory->read(0xFFFF), 0xEF);
  EXPECT_EQ(m.cpu.state.de(), 0xBEEF);
  EXPECT_EQ(m.cpu.state.sp, 0x0001);

  Machine x;
  // LXI SP,FFFFh; LXI H,1234h; XTHL with the word at FFFFh/0000h
  x.memory->write(0xFFFF, 0x78);
  x.memory->write(0x0000, 0x56);
  x.load({0x31, 0xFF, 0xFF, 0x21, 0x34, 0x12, 0xE3});
  ASSERT_EQ(x.run(), RunEnd::halted);
  EXPECT_EQ(x.cpu.state.hl(), 0x5678);
  EXPECT_EQ(x.memory->read(0xFFFF), 0x34);
  EXPECT_EQ(x.memory->read(0x0000), 0x12);
}

TEST(Cpu8080Memory, RegisterPairInstructions) {
  Machine m;
  // LXI D,FFFFh; INX D; LXI H,1000h; XCHG; DCX H; SPHL; INX SP; LXI B,0300h;
  // MVI A,5Ah; STAX B; CMA; LDAX B; STA 0400h; LDA 0300h
  m.load({0x11, 0xFF, 0xFF, 0x13, 0x21, 0x00, 0x10, 0xEB, 0x2B, 0xF9, 0x33, 0x01, 0x00, 0x03,
          0x3E, 0x5A, 0x02, 0x2F, 0x0A, 0x32, 0x00, 0x04, 0x3A, 0x00, 0x03});
  ASSERT_EQ(m.run(), RunEnd::halted);
  EXPECT_EQ(m.cpu.state.de(), 0x1000);
  EXPECT_EQ(m.cpu.state.hl(), 0xFFFF);
  EXPECT_EQ(m.cpu.state.sp, 0x0000);
  EXPECT_EQ(m.memory->read(0x0300), 0x5A);
  EXPECT_EQ(m.memory->read(0x0400), 0x5A);  // STA after LDAX
  EXPECT_EQ(m.cpu.state.a, 0x5A);            // LDA
}

TEST(Cpu8080Memory, DadAddsEveryPair) {
  struct Case {
    std::uint8_t opcode;
    std::uint16_t hlAfter;
    std::uint8_t fAfter;
  };
  // LXI B,1234h; LXI D,F000h; LXI SP,0100h; LXI H,1001h; DAD rp (F = 00h before)
  for (const Case c : {Case{0x09, 0x2235, 0x00}, Case{0x19, 0x0001, CY}, Case{0x29, 0x2002, 0x00},
                       Case{0x39, 0x1101, 0x00}}) {
    Machine m;
    m.load({0x01, 0x34, 0x12, 0x11, 0x00, 0xF0, 0x31, 0x00, 0x01, 0x21, 0x01, 0x10, c.opcode});
    ASSERT_EQ(m.run(), RunEnd::halted);
    EXPECT_EQ(m.cpu.state.hl(), c.hlAfter) << std::hex << int{c.opcode};
    EXPECT_EQ(m.cpu.state.f, c.fAfter) << std::hex << int{c.opcode};
  }
}

TEST(Cpu8080Memory, SelfModifyingCodeTakesEffectAtOnce) {
  Machine m;
  // MVI A,3Ch (INR A); STA 0106h; NOP; the NOP at 0106h becomes INR A.
  m.load({0x3E, 0x3C, 0x32, 0x06, 0x01, 0x00, 0x00});
  ASSERT_EQ(m.run(), RunEnd::halted);
  EXPECT_EQ(m.cpu.state.a, 0x3D);
}

TEST(Cpu8080Memory, RstAndPchl) {
  Machine m;
  m.memory->write(0x0028, 0xE9);              // RST 5 target: PCHL
  m.load({0x21, 0x00, 0x02, 0xEF});           // LXI H,0200h; RST 5
  m.memory->write(0x0200, opHlt);
  ASSERT_EQ(m.run(), RunEnd::halted);
  EXPECT_EQ(m.cpu.state.pc, 0x0201);
  EXPECT_EQ(m.memory->readWord(m.cpu.state.sp), 0x0104);
}

// ---- the trap and program ends ---------------------------------------------------

struct RecordingServices final : ServiceHandler {
  struct Call {
    std::uint16_t selector;
    CpuState state;
    std::uint16_t wordAtSp;
  };
  ServiceOutcome service(std::uint16_t selector, CpuState& cpu, CpmMemory& memory) override {
    calls.push_back({selector, cpu, memory.readWord(cpu.sp)});
    if (throwOnCall) throw std::runtime_error("abandoned");
    cpu.a = 0x99;  // results the service hands back
    cpu.h = 0x77;
    return outcome;
  }
  std::vector<Call> calls;
  ServiceOutcome outcome = ServiceOutcome::resume;
  bool throwOnCall = false;
};

TEST(Cpu8080Trap, BdosCallThroughTheStub) {
  Machine m;
  testing::installSystemArea(*m.memory);
  // LXI H,4321h; MVI C,2; CALL 0005h; HLT
  m.load({0x21, 0x21, 0x43, 0x0E, 0x02, 0xCD, 0x05, 0x00});
  RecordingServices services;
  std::uint64_t budget = 100;
  ASSERT_EQ(m.cpu.run(services, budget), RunEnd::halted);
  ASSERT_EQ(services.calls.size(), 1u);
  const auto& call = services.calls[0];
  EXPECT_EQ(call.selector, testing::bdosSelector);
  EXPECT_EQ(call.state.hl(), 0x4321);       // the program's HL, popped back
  EXPECT_EQ(call.state.c, 2);
  EXPECT_EQ(call.state.sp, initialStack - 2);
  EXPECT_EQ(call.wordAtSp, 0x0108);          // return address of the CALL
  EXPECT_EQ(m.cpu.state.pc, 0x0109);         // went on after the CALL, then HLT
  EXPECT_EQ(m.cpu.state.sp, initialStack);
  EXPECT_EQ(m.cpu.state.a, 0x99);
  EXPECT_EQ(m.cpu.state.h, 0x77);
  EXPECT_EQ(m.cpu.state.l, 0x21);
}

TEST(Cpu8080Trap, BiosEntrySelectsByVectorNumber) {
  Machine m;
  testing::installSystemArea(*m.memory);
  m.load({0xCD, 0x0C, 0xF2});  // CALL F20Ch (CONOUT)
  RecordingServices services;
  std::uint64_t budget = 100;
  ASSERT_EQ(m.cpu.run(services, budget), RunEnd::halted);
  ASSERT_EQ(services.calls.size(), 1u);
  EXPECT_EQ(services.calls[0].selector, 0x0004);
}

TEST(Cpu8080Trap, OwnOutWithChosenHl) {
  Machine m;
  // The program pushes a return address and its HL itself.
  // LXI D,010Dh; PUSH D; LXI D,5555h; PUSH D; LXI H,0ABCh; OUT 4Bh; HLT at 010Dh
  m.load({0x11, 0x0D, 0x01, 0xD5, 0x11, 0x55, 0x55, 0xD5, 0x21, 0xBC, 0x0A, opOut, TrapPort});
  RecordingServices services;
  std::uint64_t budget = 100;
  ASSERT_EQ(m.cpu.run(services, budget), RunEnd::halted);
  ASSERT_EQ(services.calls.size(), 1u);
  EXPECT_EQ(services.calls[0].selector, 0x0ABC);
  EXPECT_EQ(m.cpu.state.hl(), 0x7755);  // popped 5555h, then the service set H
  EXPECT_EQ(m.cpu.state.pc, 0x010E);
}

TEST(Cpu8080Trap, ServiceEndsTheProgram) {
  Machine m;
  testing::installSystemArea(*m.memory);
  m.load({0xCD, 0x05, 0x00});
  RecordingServices services;
  services.outcome = ServiceOutcome::endProgram;
  EXPECT_EQ(m.cpu.run(services), RunEnd::serviceEnded);
  EXPECT_EQ(services.calls.size(), 1u);
}

TEST(Cpu8080Trap, ExceptionFromServiceLeavesRun) {
  Machine m;
  testing::installSystemArea(*m.memory);
  m.load({0xCD, 0x05, 0x00});
  RecordingServices services;
  services.throwOnCall = true;
  EXPECT_THROW(m.cpu.run(services), std::runtime_error);
  EXPECT_EQ(m.cpu.state.sp, initialStack - 2);  // state as the trap left it
}

TEST(Cpu8080Trap, RetOnInitialStackReachesWarmBoot) {
  Machine m;
  testing::installSystemArea(*m.memory);
  m.memory->write(programStart, 0xC9);  // RET
  RecordingServices services;
  services.outcome = ServiceOutcome::endProgram;
  EXPECT_EQ(m.cpu.run(services), RunEnd::serviceEnded);
  ASSERT_EQ(services.calls.size(), 1u);
  EXPECT_EQ(services.calls[0].selector, 0x0001);  // WBOOT
}

TEST(Cpu8080Trap, StartProgramSetsTheRegisters) {
  Machine m;
  m.cpu.state = CpuState{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  m.memory->writeWord(initialStack, 0xFFFF);
  m.cpu.startProgram();
  CpuState expected;
  expected.sp = 0xFB00;
  expected.pc = 0x0100;
  EXPECT_EQ(m.cpu.state, expected);
  EXPECT_EQ(m.memory->readWord(initialStack), 0x0000);
}

TEST(Cpu8080Run, BudgetCountsInstructions) {
  Machine m;
  m.load({0x00, 0x00, 0x00});
  std::uint64_t budget = 2;
  EXPECT_EQ(m.cpu.runToStop(budget), StopReason::stepLimit);
  EXPECT_EQ(budget, 0u);
  EXPECT_EQ(m.cpu.state.pc, programStart + 2);
  budget = 10;
  EXPECT_EQ(m.cpu.runToStop(budget), StopReason::halted);
  EXPECT_EQ(budget, 8u);  // NOP and HLT
}

}  // namespace
}  // namespace tol::cpu8080
