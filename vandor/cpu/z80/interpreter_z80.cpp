// The Z80 dispatch loop.
//
// Built like the 8080 loop: every hot register in a 64-bit local (bytes below
// 100h, pairs below 10000h), the opcode at PC dispatched through a 256-entry
// table of label addresses (computed goto), flags written at once from
// precomputed tables, each handler dispatching the next opcode itself.
// F is kept in the Z80 layout (S Z Y H X P/V N C) at all times.
//
// The prefixes: CB, ED and the index prefixes DD/FD decode their second byte
// in a switch. DD and FD share one handler body working on the local xy (a
// copy of IX or IY, written back by the handlers that change it); an opcode
// that does not use HL under an index prefix runs as the unprefixed
// instruction. A prefix followed by another prefix counts as an instruction of
// its own, so that a run of prefixes cannot escape the instruction budget.
//
// Undocumented behaviour is as the chip's: IXH/IXL/IYH/IYL, SLL, the register
// copies of the DDCB/FDCB rotates and bit operations, flag bits 3 and 5, the
// address latch WZ (its high byte shows in the flags after BIT n,(HL)), the
// ED opcodes without an instruction as two-byte no-ops.
//
// The helpers, the handlers that are the same on the 8080 (register moves,
// loads of an immediate byte, increments and decrements, the ALU rows) and the
// dispatch itself come from dispatch_scaffold.h.

#include <array>
#include <bit>
#include <cstdint>

#include "vandor/cpu/dispatch_scaffold.h"
#include "vandor/cpu/z80/cpu_z80.h"

namespace tol::cpuz80 {

namespace {

using namespace cpu8080::dispatch;
using cpu8080::StopReason;
using cpu8080::TrapPort;
namespace fl = flag;

constexpr std::uint32_t xyFlags = fl::bit5 | fl::bit3;
// Flags that survive the instructions writing only some of them.
constexpr std::uint32_t szp = fl::sign | fl::zero | fl::parity;
constexpr std::uint32_t szc = fl::sign | fl::zero | fl::carry;
constexpr std::uint32_t overflowShift16 = 13;    // bit 15 down to P/V
constexpr std::uint32_t refreshCount = 0x7F;     // R counts in its low seven bits

inline std::uint64_t displaced(std::uint64_t base, std::uint8_t offset) {
  return (base + static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(offset)))) &
         wordMask;
}

// 8-bit addition and subtraction: x = a ^ operand ^ result holds in bit k the
// carry (borrow) into bit k, so bits 4, 7 and 8 of x give H, the carry into the
// sign bit and C; P/V (overflow) is the carry into bit 7 differing from C. In
// 64 bits a borrow leaves bit 8 of the difference set, so this holds for
// subtraction as for addition. carryIndex picks those bits out of x for one
// lookup of H, P/V and C together.
constexpr std::uint32_t carryShift = 4;
constexpr std::uint32_t carryBits = 0x1F;        // x bits 4-8
constexpr std::uint32_t carryIntoSign = 0x08;    // x bit 7 in the index
constexpr std::uint32_t carryOut = 0x10;         // x bit 8 in the index
constexpr std::uint32_t hvcSize = carryBits + 1;

inline std::uint64_t carryIndex(std::uint64_t x) { return (x >> carryShift) & carryBits; }

struct FlagTables {
  std::array<std::uint8_t, 256> sz53{};   // S, Z, bits 5 and 3 of a result byte
  std::array<std::uint8_t, 256> sz53p{};  // and P/V as its parity
  std::array<std::uint8_t, 256> sz{};     // S and Z alone (CP takes bits 5 and 3 from the operand)
  std::array<std::uint8_t, 256> inc{};    // flags after INC giving this result (C excluded)
  std::array<std::uint8_t, 256> dec{};    // flags after DEC giving this result (C excluded)
  std::array<std::uint8_t, hvcSize> addHvc{};  // H, P/V and C after ADD/ADC, by carryIndex
  std::array<std::uint8_t, hvcSize> subHvc{};  // H, P/V, C and N after SUB/SBC/CP/NEG
};

constexpr FlagTables makeFlagTables() {
  FlagTables t{};
  for (std::uint32_t r = 0; r < 256; ++r) {
    std::uint32_t ones = 0;
    for (std::uint32_t bit = 0; bit < 8; ++bit) ones += (r >> bit) & 1;
    std::uint32_t v = r & (fl::sign | xyFlags);
    if (r == 0) v |= fl::zero;
    t.sz53[r] = static_cast<std::uint8_t>(v);
    t.sz53p[r] = static_cast<std::uint8_t>(v | (ones % 2 == 0 ? fl::parity : 0));
    t.inc[r] = static_cast<std::uint8_t>(v | ((r & lowNibble) == 0 ? fl::halfCarry : 0) |
                                         (r == 0x80 ? fl::parity : 0));
    t.dec[r] = static_cast<std::uint8_t>(v | fl::subtract |
                                         ((r & lowNibble) == lowNibble ? fl::halfCarry : 0) |
                                         (r == 0x7F ? fl::parity : 0));
    t.sz[r] = static_cast<std::uint8_t>(v & ~xyFlags);
  }
  for (std::uint32_t i = 0; i < hvcSize; ++i) {
    const std::uint32_t carry = (i & carryOut) != 0 ? fl::carry : 0;
    const std::uint32_t overflow = ((i & carryIntoSign) != 0) != (carry != 0) ? fl::parity : 0;
    const std::uint32_t half = (i & 1) != 0 ? fl::halfCarry : 0;
    t.addHvc[i] = static_cast<std::uint8_t>(half | overflow | carry);
    t.subHvc[i] = static_cast<std::uint8_t>(half | overflow | carry | fl::subtract);
  }
  return t;
}

constexpr FlagTables flagTables = makeFlagTables();

// The rotates and shifts of the CB group (operation = bits 3-5 of the
// opcode): the result, and F as they leave it.
inline std::uint64_t rotateShift(std::uint64_t operation, std::uint64_t v, std::uint64_t& f,
                                 const std::uint8_t* sz53p) {
  std::uint64_t r = 0;
  std::uint64_t c = 0;
  switch (operation) {
    case 0: c = v >> 7; r = ((v << 1) | c) & byteMask; break;                 // RLC
    case 1: c = v & 1; r = (v >> 1) | (c << 7); break;                         // RRC
    case 2: c = v >> 7; r = ((v << 1) | (f & fl::carry)) & byteMask; break;   // RL
    case 3: c = v & 1; r = (v >> 1) | ((f & fl::carry) << 7); break;           // RR
    case 4: c = v >> 7; r = (v << 1) & byteMask; break;                        // SLA
    case 5: c = v & 1; r = (v >> 1) | (v & bit7); break;                       // SRA
    case 6: c = v >> 7; r = ((v << 1) | 1) & byteMask; break;                  // SLL
    default: c = v & 1; r = v >> 1; break;                                     // SRL
  }
  f = sz53p[r] | c;
  return r;
}

// Any CB operation but BIT on v: rotates and shifts (with their flags), RES, SET.
inline std::uint64_t cbResult(std::uint64_t op, std::uint64_t v, std::uint64_t& f,
                              const std::uint8_t* sz53p) {
  const std::uint64_t bit = std::uint64_t{1} << ((op >> 3) & 7);
  switch (op >> 6) {
    case 0: return rotateShift((op >> 3) & 7, v, f, sz53p);
    case 2: return v & ~bit;
    default: return v | bit;
  }
}

// F after BIT: Z and P/V say the bit is 0, S is bit 7 when tested, H set, C kept;
// bits 5 and 3 come from xy (the operand, or the address latch for memory).
inline std::uint64_t bitFlags(std::uint64_t op, std::uint64_t v, std::uint64_t f, std::uint64_t xy,
                              const std::uint8_t* sz53p) {
  const std::uint64_t tested = v & (std::uint64_t{1} << ((op >> 3) & 7));
  return (f & fl::carry) | fl::halfCarry | (sz53p[tested] & szp) | (xy & xyFlags);
}

template <bool Bounded>
[[gnu::aligned(loopAlignment)]]
StopReason loop(CpuStateZ80& state, std::uint8_t* const mem, std::uint16_t& selector,
                std::uint64_t& budget) {
  FlagTables local = flagTables;
  const std::uint8_t* const sz53 = local.sz53.data();
  const std::uint8_t* const sz53p = local.sz53p.data();
  const std::uint8_t* const incFlags = local.inc.data();
  const std::uint8_t* const decFlags = local.dec.data();
  const std::uint8_t* const szFlags = local.sz.data();
  const std::uint8_t* const addHvc = local.addHvc.data();
  const std::uint8_t* const subHvc = local.subHvc.data();

  std::uint64_t a = state.main.a;
  std::uint64_t f = state.main.f;
  std::uint64_t bc = state.main.bc();
  std::uint64_t de = state.main.de();
  std::uint64_t hl = state.main.hl();
  std::uint64_t sp = state.main.sp;
  std::uint64_t pc = state.main.pc;
  std::uint64_t ix = state.ix;
  std::uint64_t iy = state.iy;
  std::uint64_t wz = state.wz;
  std::uint64_t refresh = state.r;  // bit 7 is kept in rHigh
  std::uint64_t rHigh = state.r & bit7;
  std::uint64_t xy = 0;        // IX or IY under an index prefix
  bool indexIsIy = false;      // which one xy came from
  std::uint64_t left = budget;
  StopReason reason = StopReason::stepLimit;

  const void* OpcodeTable[256] = OPCODE_TABLE_LABELS;

  // Every opcode fetch counts in R.
#define ON_FETCH ++refresh;

#define STORE_XY          \
  do {                    \
    if (indexIsIy) {      \
      iy = xy;            \
    } else {              \
      ix = xy;            \
    }                     \
  } while (0)

  // A register by its 3-bit field (B C D E H L - A; 6 is never passed), with H
  // and L standing for the bytes of the 16-bit value hv.
#define GET_REG(dst, n, hv)                              \
  do {                                                   \
    switch (n) {                                         \
      case 0: (dst) = GET_B; break;                      \
      case 1: (dst) = GET_C; break;                      \
      case 2: (dst) = GET_D; break;                      \
      case 3: (dst) = GET_E; break;                      \
      case 4: (dst) = (hv) >> 8; break;                  \
      case 5: (dst) = (hv) & byteMask; break;            \
      default: (dst) = a; break;                         \
    }                                                    \
  } while (0)
#define SET_REG(n, hv, v)                                         \
  do {                                                            \
    const std::uint64_t value_ = (v);                             \
    switch (n) {                                                  \
      case 0: SET_B(value_); break;                               \
      case 1: SET_C(value_); break;                               \
      case 2: SET_D(value_); break;                               \
      case 3: SET_E(value_); break;                               \
      case 4: (hv) = ((hv) & byteMask) | (value_ << 8); break;    \
      case 5: (hv) = ((hv) & ~std::uint64_t{byteMask}) | value_; break; \
      case 6: break;                                              \
      default: a = value_; break;                                 \
    }                                                             \
  } while (0)

  // Arithmetic and logic on A.
#define ALU_ADD(v, cin)                                                                    \
  do {                                                                                     \
    const std::uint64_t operand = (v);                                                     \
    const std::uint64_t sum = a + operand + (cin);                                         \
    f = sz53[sum & byteMask] | addHvc[carryIndex(a ^ operand ^ sum)];                     \
    a = sum & byteMask;                                                                    \
  } while (0)
#define ALU_SUB(v, cin)                                                                    \
  do {                                                                                     \
    const std::uint64_t operand = (v);                                                     \
    const std::uint64_t diff = a - operand - (cin);                                        \
    f = sz53[diff & byteMask] | subHvc[carryIndex(a ^ operand ^ diff)];                   \
    a = diff & byteMask;                                                                   \
  } while (0)
  // CP takes bits 5 and 3 from the operand, not from the difference.
#define DO_CP(v)                                                                           \
  do {                                                                                     \
    const std::uint64_t operand = (v);                                                     \
    const std::uint64_t diff = a - operand;                                                \
    f = szFlags[diff & byteMask] | (operand & xyFlags) |                                   \
        subHvc[carryIndex(a ^ operand ^ diff)];                                           \
  } while (0)
#define DO_ADD(v) ALU_ADD(v, 0)
#define DO_ADC(v) ALU_ADD(v, f & fl::carry)
#define DO_SUB(v) ALU_SUB(v, 0)
#define DO_SBC(v) ALU_SUB(v, f & fl::carry)
#define DO_AND(v)                      \
  do {                                 \
    a &= (v);                          \
    f = sz53p[a] | fl::halfCarry;      \
  } while (0)
#define DO_XOR(v)    \
  do {               \
    a ^= (v);        \
    f = sz53p[a];    \
  } while (0)
#define DO_OR(v)     \
  do {               \
    a |= (v);        \
    f = sz53p[a];    \
  } while (0)
  // The operation of bits 3-5 of an 80h-BFh opcode.
#define ALU_BY_FIELD(op, v)                         \
  do {                                              \
    const std::uint64_t src_ = (v);                 \
    switch (((op) >> 3) & 7) {                      \
      case 0: DO_ADD(src_); break;                  \
      case 1: DO_ADC(src_); break;                  \
      case 2: DO_SUB(src_); break;                  \
      case 3: DO_SBC(src_); break;                  \
      case 4: DO_AND(src_); break;                  \
      case 5: DO_XOR(src_); break;                  \
      case 6: DO_OR(src_); break;                   \
      default: DO_CP(src_); break;                  \
    }                                               \
  } while (0)

  // 16-bit arithmetic; WZ is the first operand plus one.
#define ADD16(dst, v)                                                                         \
  do {                                                                                        \
    const std::uint64_t operand = (v);                                                        \
    const std::uint64_t sum = (dst) + operand;                                                \
    wz = ((dst) + 1) & wordMask;                                                              \
    f = (f & szp) | ((sum >> 8) & xyFlags) | (((dst) ^ operand ^ sum) >> 8 & fl::halfCarry) | \
        (sum >> 16);                                                                          \
    (dst) = sum & wordMask;                                                                   \
  } while (0)

  // Jumps and calls load WZ with the target whether taken or not.
#define JPCC(label, cond)                    \
  label:                                     \
  wz = READ16(pc);                           \
  if (cond) {                                \
    pc = wz;                                 \
  } else {                                   \
    wrapAdd<2>(pc);                          \
  }                                          \
  NEXT;
#define CALLCC(label, cond)                  \
  label:                                     \
  wz = READ16(pc);                           \
  wrapAdd<2>(pc);                            \
  if (cond) {                                \
    PUSH16(pc);                              \
    pc = wz;                                 \
  }                                          \
  NEXT;
#define RETCC(label, cond) \
  label:                   \
  if (cond) {              \
    POP16(pc);             \
    wz = pc;               \
  }                        \
  NEXT;
#define JRCC(label, cond)                    \
  label:                                     \
  if (cond) {                                \
    pc = displaced(pc + 1, mem[pc]);         \
    wz = pc;                                 \
  } else {                                   \
    wrapAdd<1>(pc);                          \
  }                                          \
  NEXT;
#define RST(label, n)    \
  label:                 \
  PUSH16(pc);            \
  pc = (n) * 8;          \
  wz = pc;               \
  NEXT;

  NEXT;

  // ---- 00h-3Fh ---------------------------------------------------------------
op_00:
op_40:
op_49:
op_52:
op_5B:
op_64:
op_6D:
op_7F:
  NEXT;  // NOP, LD r,r

  LOAD_PAIR_BLOCK  // LD rp,nn

op_02:  // LD (BC),A
  mem[bc] = static_cast<std::uint8_t>(a);
  wz = ((bc + 1) & byteMask) | (a << 8);
  NEXT;
op_12:  // LD (DE),A
  mem[de] = static_cast<std::uint8_t>(a);
  wz = ((de + 1) & byteMask) | (a << 8);
  NEXT;
op_0A:  // LD A,(BC)
  a = mem[bc];
  wz = (bc + 1) & wordMask;
  NEXT;
op_1A:  // LD A,(DE)
  a = mem[de];
  wz = (de + 1) & wordMask;
  NEXT;

op_22: {  // LD (nn),HL
  std::uint64_t addr;
  FETCH16(addr);
  writeWord(mem, addr, hl);
  wz = (addr + 1) & wordMask;
}
  NEXT;
op_2A: {  // LD HL,(nn)
  std::uint64_t addr;
  FETCH16(addr);
  hl = READ16(addr);
  wz = (addr + 1) & wordMask;
}
  NEXT;
op_32: {  // LD (nn),A
  std::uint64_t addr;
  FETCH16(addr);
  mem[addr] = static_cast<std::uint8_t>(a);
  wz = ((addr + 1) & byteMask) | (a << 8);
}
  NEXT;
op_3A: {  // LD A,(nn)
  std::uint64_t addr;
  FETCH16(addr);
  a = mem[addr];
  wz = (addr + 1) & wordMask;
}
  NEXT;

  PAIR_STEP_BLOCK  // INC rp, DEC rp

  BYTE_STEP_BLOCK(incFlags, decFlags)  // INC r, DEC r
  LOAD_IMM8_BLOCK  // LD r,n

op_07: {  // RLCA
  a = std::rotl(static_cast<std::uint8_t>(a), 1);
  f = (f & szp) | (a & (xyFlags | fl::carry));
}
  NEXT;
op_0F: {  // RRCA
  const std::uint64_t c = a & fl::carry;
  a = std::rotr(static_cast<std::uint8_t>(a), 1);
  f = (f & szp) | (a & xyFlags) | c;
}
  NEXT;
op_17: {  // RLA
  const std::uint64_t c = a >> 7;
  a = ((a << 1) | (f & fl::carry)) & byteMask;
  f = (f & szp) | (a & xyFlags) | c;
}
  NEXT;
op_1F: {  // RRA
  const std::uint64_t c = a & fl::carry;
  a = (a >> 1) | ((f & fl::carry) << 7);
  f = (f & szp) | (a & xyFlags) | c;
}
  NEXT;

op_08: {  // EX AF,AF'
  const std::uint64_t other = state.af2;
  state.af2 = static_cast<std::uint16_t>(a << 8 | f);
  a = other >> 8;
  f = other & byteMask;
}
  NEXT;
op_D9: {  // EXX
  const std::uint64_t b2 = state.bc2;
  const std::uint64_t d2 = state.de2;
  const std::uint64_t h2 = state.hl2;
  state.bc2 = static_cast<std::uint16_t>(bc);
  state.de2 = static_cast<std::uint16_t>(de);
  state.hl2 = static_cast<std::uint16_t>(hl);
  bc = b2;
  de = d2;
  hl = h2;
}
  NEXT;

op_09:  // ADD HL,BC
  ADD16(hl, bc);
  NEXT;
op_19:  // ADD HL,DE
  ADD16(hl, de);
  NEXT;
op_29:  // ADD HL,HL
  ADD16(hl, hl);
  NEXT;
op_39:  // ADD HL,SP
  ADD16(hl, sp);
  NEXT;

op_10:  // DJNZ e
  wrapAdd<-0x100>(bc);
  if ((bc >> 8) != 0) {
    pc = displaced(pc + 1, mem[pc]);
    wz = pc;
  } else {
    wrapAdd<1>(pc);
  }
  NEXT;
op_18:  // JR e
  pc = displaced(pc + 1, mem[pc]);
  wz = pc;
  NEXT;
  JRCC(op_20, IF_NZ)
  JRCC(op_28, IF_Z)
  JRCC(op_30, IF_NC)
  JRCC(op_38, IF_C)

op_27: {  // DAA
  std::uint64_t adjust = 0;
  std::uint64_t c = f & fl::carry;
  if ((f & fl::halfCarry) != 0 || (a & lowNibble) > daaLowLimit) adjust = daaLowAdjust;
  if (c != 0 || a > daaHighLimit) {
    adjust |= daaHighAdjust;
    c = fl::carry;
  }
  std::uint64_t h;
  if ((f & fl::subtract) != 0) {
    h = ((f & fl::halfCarry) != 0 && (a & lowNibble) < daaLowAdjust) ? fl::halfCarry : 0;
    a = (a - adjust) & byteMask;
  } else {
    h = (a & lowNibble) > daaLowLimit ? fl::halfCarry : 0;
    a = (a + adjust) & byteMask;
  }
  f = sz53p[a] | h | (f & fl::subtract) | c;
}
  NEXT;
op_2F:  // CPL
  a ^= byteMask;
  f = (f & (szp | fl::carry)) | fl::halfCarry | fl::subtract | (a & xyFlags);
  NEXT;
op_37:  // SCF
  f = (f & szp) | fl::carry | (a & xyFlags);
  NEXT;
op_3F:  // CCF: H takes the old carry
  f = ((f & (szp | fl::carry)) | ((f & fl::carry) << 4) | (a & xyFlags)) ^ fl::carry;
  NEXT;

  // ---- 40h-7Fh: LD r,r' and HALT -------------------------------------------
  MOVE_BLOCK

  // ---- 80h-BFh: arithmetic and logic on a register -------------------------
  ALU_LOW(8, DO_ADD)
  ALU_HIGH(8, DO_ADC)
  ALU_LOW(9, DO_SUB)
  ALU_HIGH(9, DO_SBC)
  ALU_LOW(A, DO_AND)
  ALU_HIGH(A, DO_XOR)
  ALU_LOW(B, DO_OR)
  ALU_HIGH(B, DO_CP)

  // ---- C0h-FFh ---------------------------------------------------------------
  ALU_IMM(op_C6, DO_ADD)
  ALU_IMM(op_CE, DO_ADC)
  ALU_IMM(op_D6, DO_SUB)
  ALU_IMM(op_DE, DO_SBC)
  ALU_IMM(op_E6, DO_AND)
  ALU_IMM(op_EE, DO_XOR)
  ALU_IMM(op_F6, DO_OR)
  ALU_IMM(op_FE, DO_CP)

op_C3:  // JP nn
  pc = READ16(pc);
  wz = pc;
  NEXT;
  JPCC(op_C2, IF_NZ)
  JPCC(op_CA, IF_Z)
  JPCC(op_D2, IF_NC)
  JPCC(op_DA, IF_C)
  JPCC(op_E2, IF_PO)
  JPCC(op_EA, IF_PE)
  JPCC(op_F2, IF_P)
  JPCC(op_FA, IF_M)

op_CD: {  // CALL nn
  const std::uint64_t target = READ16(pc);
  wrapAdd<2>(pc);
  PUSH16(pc);
  pc = target;
  wz = target;
}
  NEXT;
  CALLCC(op_C4, IF_NZ)
  CALLCC(op_CC, IF_Z)
  CALLCC(op_D4, IF_NC)
  CALLCC(op_DC, IF_C)
  CALLCC(op_E4, IF_PO)
  CALLCC(op_EC, IF_PE)
  CALLCC(op_F4, IF_P)
  CALLCC(op_FC, IF_M)

op_C9:  // RET
  POP16(pc);
  wz = pc;
  NEXT;
  RETCC(op_C0, IF_NZ)
  RETCC(op_C8, IF_Z)
  RETCC(op_D0, IF_NC)
  RETCC(op_D8, IF_C)
  RETCC(op_E0, IF_PO)
  RETCC(op_E8, IF_PE)
  RETCC(op_F0, IF_P)
  RETCC(op_F8, IF_M)

  RST(op_C7, 0)
  RST(op_CF, 1)
  RST(op_D7, 2)
  RST(op_DF, 3)
  RST(op_E7, 4)
  RST(op_EF, 5)
  RST(op_F7, 6)
  RST(op_FF, 7)

  PUSH_POP_BLOCK  // PUSH BC, DE, HL, AF; POP BC, DE, HL
op_F1: {  // POP AF
  std::uint64_t af;
  POP16(af);
  a = af >> 8;
  f = af & byteMask;
}
  NEXT;

op_E3: {  // EX (SP),HL
  const std::uint64_t top = READ16(sp);
  writeWord(mem, sp, hl);
  hl = top;
  wz = top;
}
  NEXT;
  HL_TRANSFER_BLOCK  // JP (HL), EX DE,HL, LD SP,HL

op_D3: {  // OUT (n),A: only the trap port does anything
  std::uint64_t port;
  FETCH8(port);
  wz = ((port + 1) & byteMask) | (a << 8);
  if (port == TrapPort) {
    selector = static_cast<std::uint16_t>(hl);
    POP16(hl);
    reason = StopReason::trap;
    goto stop;
  }
}
  NEXT;
op_DB: {  // IN A,(n)
  std::uint64_t port;
  FETCH8(port);
  wz = (((a << 8) | port) + 1) & wordMask;
  a = inValue;
}
  NEXT;
op_F3:  // DI
  state.iff1 = 0;
  state.iff2 = 0;
  NEXT;
op_FB:  // EI
  state.iff1 = 1;
  state.iff2 = 1;
  NEXT;

  // ---- CB: rotates, shifts and bit operations ------------------------------
op_CB: {
  ++refresh;
  std::uint64_t op;
  FETCH8(op);
  const std::uint64_t n = op & 7;
  std::uint64_t v;
  if (n == 6) {
    v = mem[hl];
  } else {
    GET_REG(v, n, hl);
  }
  if ((op >> 6) == 1) {  // BIT n: bits 5 and 3 from the operand, or from WZ for (HL)
    f = bitFlags(op, v, f, n == 6 ? (wz >> 8) : v, sz53p);
    NEXT;
  }
  const std::uint64_t r = cbResult(op, v, f, sz53p);
  if (n == 6) {
    mem[hl] = static_cast<std::uint8_t>(r);
  } else {
    SET_REG(n, hl, r);
  }
}
  NEXT;

  // ---- DD and FD: IX and IY ------------------------------------------------
op_DD:
  xy = ix;
  indexIsIy = false;
  goto indexed;
op_FD:
  xy = iy;
  indexIsIy = true;
  goto indexed;
indexed: {
  const std::uint64_t op = mem[pc];
  switch (op) {
    case 0xDD:
    case 0xFD:
    case 0xED:
      NEXT;  // this prefix was all of the instruction: the next one starts at op
    default:
      break;
  }
  ++refresh;
  wrapAdd<1>(pc);
  switch (op) {
    case 0x09: ADD16(xy, bc); STORE_XY; NEXT;
    case 0x19: ADD16(xy, de); STORE_XY; NEXT;
    case 0x29: ADD16(xy, xy); STORE_XY; NEXT;
    case 0x39: ADD16(xy, sp); STORE_XY; NEXT;
    case 0x21: FETCH16(xy); STORE_XY; NEXT;
    case 0x22: {
      std::uint64_t addr;
      FETCH16(addr);
      writeWord(mem, addr, xy);
      wz = (addr + 1) & wordMask;
      NEXT;
    }
    case 0x2A: {
      std::uint64_t addr;
      FETCH16(addr);
      xy = READ16(addr);
      wz = (addr + 1) & wordMask;
      STORE_XY;
      NEXT;
    }
    case 0x23: wrapAdd<1>(xy); STORE_XY; NEXT;
    case 0x2B: wrapAdd<-1>(xy); STORE_XY; NEXT;
    case 0x24: wrapAdd<0x100>(xy); f = (f & fl::carry) | incFlags[xy >> 8]; STORE_XY; NEXT;
    case 0x25: wrapAdd<-0x100>(xy); f = (f & fl::carry) | decFlags[xy >> 8]; STORE_XY; NEXT;
    case 0x2C: lowByteAdd<1>(xy); f = (f & fl::carry) | incFlags[xy & byteMask]; STORE_XY; NEXT;
    case 0x2D: lowByteAdd<-1>(xy); f = (f & fl::carry) | decFlags[xy & byteMask]; STORE_XY; NEXT;
    case 0x26: {
      std::uint64_t v;
      FETCH8(v);
      xy = (xy & byteMask) | (v << 8);
      STORE_XY;
      NEXT;
    }
    case 0x2E: {
      std::uint64_t v;
      FETCH8(v);
      xy = (xy & ~std::uint64_t{byteMask}) | v;
      STORE_XY;
      NEXT;
    }
    case 0x34: {
      const std::uint64_t addr = displaced(xy, mem[pc]);
      wrapAdd<1>(pc);
      wz = addr;
      const std::uint64_t r = (mem[addr] + 1u) & byteMask;
      mem[addr] = static_cast<std::uint8_t>(r);
      f = (f & fl::carry) | incFlags[r];
      NEXT;
    }
    case 0x35: {
      const std::uint64_t addr = displaced(xy, mem[pc]);
      wrapAdd<1>(pc);
      wz = addr;
      const std::uint64_t r = (mem[addr] - 1u) & byteMask;
      mem[addr] = static_cast<std::uint8_t>(r);
      f = (f & fl::carry) | decFlags[r];
      NEXT;
    }
    case 0x36: {
      const std::uint64_t addr = displaced(xy, mem[pc]);
      wz = addr;
      mem[addr] = mem[(pc + 1) & wordMask];
      wrapAdd<2>(pc);
      NEXT;
    }
    case 0xCB: {  // DDCB d op / FDCB d op
      const std::uint64_t addr = displaced(xy, mem[pc]);
      const std::uint64_t cbOp = mem[(pc + 1) & wordMask];
      wrapAdd<2>(pc);
      wz = addr;
      const std::uint64_t v = mem[addr];
      if ((cbOp >> 6) == 1) {
        f = bitFlags(cbOp, v, f, addr >> 8, sz53p);
        NEXT;
      }
      const std::uint64_t r = cbResult(cbOp, v, f, sz53p);
      mem[addr] = static_cast<std::uint8_t>(r);
      SET_REG(cbOp & 7, hl, r);  // the undocumented copy into a register (not for 6)
      NEXT;
    }
    case 0xE1: POP16(xy); STORE_XY; NEXT;
    case 0xE5: PUSH16(xy); NEXT;
    case 0xE3: {
      const std::uint64_t top = READ16(sp);
      writeWord(mem, sp, xy);
      xy = top;
      wz = top;
      STORE_XY;
      NEXT;
    }
    case 0xE9: pc = xy; NEXT;
    case 0xF9: sp = xy; NEXT;
    default: break;
  }
  if (op >= 0x40 && op < 0xC0 && op != 0x76) {
    const std::uint64_t src = op & 7;
    if (op < 0x80) {  // LD: with (IX+d) the other operand is a plain register
      const std::uint64_t dst = (op >> 3) & 7;
      if (src == 6) {
        const std::uint64_t addr = displaced(xy, mem[pc]);
        wrapAdd<1>(pc);
        wz = addr;
        SET_REG(dst, hl, std::uint64_t{mem[addr]});
        NEXT;
      }
      if (dst == 6) {
        const std::uint64_t addr = displaced(xy, mem[pc]);
        wrapAdd<1>(pc);
        wz = addr;
        std::uint64_t v;
        GET_REG(v, src, hl);
        mem[addr] = static_cast<std::uint8_t>(v);
        NEXT;
      }
      if (src == 4 || src == 5 || dst == 4 || dst == 5) {
        std::uint64_t v;
        GET_REG(v, src, xy);
        SET_REG(dst, xy, v);
        STORE_XY;
        NEXT;
      }
    } else {
      std::uint64_t v = 0;
      if (src == 6) {
        const std::uint64_t addr = displaced(xy, mem[pc]);
        wrapAdd<1>(pc);
        wz = addr;
        v = mem[addr];
        ALU_BY_FIELD(op, v);
        NEXT;
      }
      if (src == 4 || src == 5) {
        GET_REG(v, src, xy);
        ALU_BY_FIELD(op, v);
        NEXT;
      }
    }
  }
  // No HL in it: the unprefixed instruction.
  goto* OpcodeTable[op];
}

  // ---- ED ------------------------------------------------------------------
op_ED: {
  ++refresh;
  std::uint64_t op;
  FETCH8(op);
  switch (op) {
    case 0x40: case 0x48: case 0x50: case 0x58: case 0x60: case 0x68: case 0x70: case 0x78: {
      // IN r,(C); 70h sets the flags only
      const std::uint64_t v = inValue;
      wz = (bc + 1) & wordMask;
      f = (f & fl::carry) | sz53p[v];
      SET_REG((op >> 3) & 7, hl, v);
      NEXT;
    }
    case 0x41: case 0x49: case 0x51: case 0x59: case 0x61: case 0x69: case 0x71: case 0x79:
      wz = (bc + 1) & wordMask;  // OUT (C),r: no device answers
      NEXT;
    case 0x42: case 0x52: case 0x62: case 0x72:
    case 0x4A: case 0x5A: case 0x6A: case 0x7A: {  // SBC HL,rp / ADC HL,rp
      std::uint64_t operand;
      switch ((op >> 4) & 3) {
        case 0: operand = bc; break;
        case 1: operand = de; break;
        case 2: operand = hl; break;
        default: operand = sp; break;
      }
      const std::uint64_t c = f & fl::carry;
      wz = (hl + 1) & wordMask;
      std::uint64_t r;
      if ((op & 8) == 0) {
        r = hl - operand - c;
        f = ((r >> 8) & (fl::sign | xyFlags)) | ((r & wordMask) == 0 ? fl::zero : 0) |
            (((hl ^ operand ^ r) >> 8) & fl::halfCarry) |
            (((hl ^ operand) & (hl ^ r) & 0x8000) >> overflowShift16) | fl::subtract |
            (r >> borrowBit);
      } else {
        r = hl + operand + c;
        f = ((r >> 8) & (fl::sign | xyFlags)) | ((r & wordMask) == 0 ? fl::zero : 0) |
            (((hl ^ operand ^ r) >> 8) & fl::halfCarry) |
            (((hl ^ r) & (operand ^ r) & 0x8000) >> overflowShift16) | ((r >> 16) & fl::carry);
      }
      hl = r & wordMask;
      NEXT;
    }
    case 0x43: case 0x53: case 0x63: case 0x73: {  // LD (nn),rp
      std::uint64_t addr;
      FETCH16(addr);
      std::uint64_t v;
      switch ((op >> 4) & 3) {
        case 0: v = bc; break;
        case 1: v = de; break;
        case 2: v = hl; break;
        default: v = sp; break;
      }
      writeWord(mem, addr, v);
      wz = (addr + 1) & wordMask;
      NEXT;
    }
    case 0x4B: case 0x5B: case 0x6B: case 0x7B: {  // LD rp,(nn)
      std::uint64_t addr;
      FETCH16(addr);
      const std::uint64_t v = READ16(addr);
      switch ((op >> 4) & 3) {
        case 0: bc = v; break;
        case 1: de = v; break;
        case 2: hl = v; break;
        default: sp = v; break;
      }
      wz = (addr + 1) & wordMask;
      NEXT;
    }
    case 0x44: case 0x4C: case 0x54: case 0x5C: case 0x64: case 0x6C: case 0x74: case 0x7C: {  // NEG
      const std::uint64_t v = a;
      a = 0;
      DO_SUB(v);
      NEXT;
    }
    case 0x45: case 0x55: case 0x65: case 0x75:  // RETN
    case 0x4D: case 0x5D: case 0x6D: case 0x7D:  // RETI
      POP16(pc);
      wz = pc;
      state.iff1 = state.iff2;
      NEXT;
    case 0x46: case 0x4E: case 0x66: case 0x6E: state.im = 0; NEXT;
    case 0x56: case 0x76: state.im = 1; NEXT;
    case 0x5E: case 0x7E: state.im = 2; NEXT;
    case 0x47: state.i = static_cast<std::uint8_t>(a); NEXT;  // LD I,A
    case 0x4F:  // LD R,A
      refresh = a;
      rHigh = a & bit7;
      NEXT;
    case 0x57:  // LD A,I
    case 0x5F:  // LD A,R
      a = op == 0x57 ? std::uint64_t{state.i} : ((refresh & refreshCount) | rHigh);
      f = (f & fl::carry) | sz53[a] | (state.iff2 != 0 ? fl::parity : 0);
      NEXT;
    case 0x67: {  // RRD
      const std::uint64_t v = mem[hl];
      mem[hl] = static_cast<std::uint8_t>((a << 4) | (v >> 4));
      a = (a & 0xF0) | (v & lowNibble);
      f = (f & fl::carry) | sz53p[a];
      wz = (hl + 1) & wordMask;
      NEXT;
    }
    case 0x6F: {  // RLD
      const std::uint64_t v = mem[hl];
      mem[hl] = static_cast<std::uint8_t>((v << 4) | (a & lowNibble));
      a = (a & 0xF0) | (v >> 4);
      f = (f & fl::carry) | sz53p[a];
      wz = (hl + 1) & wordMask;
      NEXT;
    }
    case 0xA0: case 0xA8: case 0xB0: case 0xB8: {  // LDI, LDD, LDIR, LDDR
      const std::uint64_t v = mem[hl];
      mem[de] = static_cast<std::uint8_t>(v);
      if ((op & 8) == 0) {
        wrapAdd<1>(hl);
        wrapAdd<1>(de);
      } else {
        wrapAdd<-1>(hl);
        wrapAdd<-1>(de);
      }
      wrapAdd<-1>(bc);
      // Bits 3 and 1 of A + the byte give flag bits 3 and 5.
      const std::uint64_t n = v + a;
      f = (f & szc) | (bc != 0 ? fl::parity : 0) | (n & fl::bit3) | ((n << 4) & fl::bit5);
      if ((op & 0x10) != 0 && bc != 0) {
        wrapAdd<-2>(pc);
        wz = (pc + 1) & wordMask;
      }
      NEXT;
    }
    case 0xA1: case 0xA9: case 0xB1: case 0xB9: {  // CPI, CPD, CPIR, CPDR
      const std::uint64_t v = mem[hl];
      const std::uint64_t diff = (a - v) & byteMask;
      const std::uint64_t h = (a ^ v ^ diff) & fl::halfCarry;
      if ((op & 8) == 0) {
        wrapAdd<1>(hl);
        wrapAdd<1>(wz);
      } else {
        wrapAdd<-1>(hl);
        wrapAdd<-1>(wz);
      }
      wrapAdd<-1>(bc);
      const std::uint64_t n = diff - (h >> 4);
      f = (f & fl::carry) | fl::subtract | (sz53[diff] & (fl::sign | fl::zero)) | h |
          (bc != 0 ? fl::parity : 0) | (n & fl::bit3) | ((n << 4) & fl::bit5);
      if ((op & 0x10) != 0 && bc != 0 && diff != 0) {
        wrapAdd<-2>(pc);
        wz = (pc + 1) & wordMask;
      }
      NEXT;
    }
    case 0xA2: case 0xAA: case 0xB2: case 0xBA: {  // INI, IND, INIR, INDR
      const std::uint64_t v = inValue;
      const bool up = (op & 8) == 0;
      wz = (up ? bc + 1 : bc - 1) & wordMask;
      const std::uint64_t k = v + ((up ? (bc & byteMask) + 1 : (bc & byteMask) - 1) & byteMask);
      wrapAdd<-0x100>(bc);
      mem[hl] = static_cast<std::uint8_t>(v);
      if (up) {
        wrapAdd<1>(hl);
      } else {
        wrapAdd<-1>(hl);
      }
      const std::uint64_t b = bc >> 8;
      f = sz53[b] | ((v >> 6) & fl::subtract) | (k > byteMask ? fl::halfCarry | fl::carry : 0) |
          (sz53p[(k & 7) ^ b] & fl::parity);
      if ((op & 0x10) != 0 && b != 0) wrapAdd<-2>(pc);
      NEXT;
    }
    case 0xA3: case 0xAB: case 0xB3: case 0xBB: {  // OUTI, OUTD, OTIR, OTDR
      const std::uint64_t v = mem[hl];
      const bool up = (op & 8) == 0;
      wrapAdd<-0x100>(bc);
      wz = (up ? bc + 1 : bc - 1) & wordMask;
      if (up) {
        wrapAdd<1>(hl);
      } else {
        wrapAdd<-1>(hl);
      }
      const std::uint64_t k = v + (hl & byteMask);
      const std::uint64_t b = bc >> 8;
      f = sz53[b] | ((v >> 6) & fl::subtract) | (k > byteMask ? fl::halfCarry | fl::carry : 0) |
          (sz53p[(k & 7) ^ b] & fl::parity);
      if ((op & 0x10) != 0 && b != 0) wrapAdd<-2>(pc);
      NEXT;
    }
    default:
      NEXT;  // no instruction: the two bytes do nothing
  }
}

stop:
  state.main.a = static_cast<std::uint8_t>(a);
  state.main.f = static_cast<std::uint8_t>(f);
  state.main.setBc(static_cast<std::uint16_t>(bc));
  state.main.setDe(static_cast<std::uint16_t>(de));
  state.main.setHl(static_cast<std::uint16_t>(hl));
  state.main.sp = static_cast<std::uint16_t>(sp);
  state.main.pc = static_cast<std::uint16_t>(pc);
  state.ix = static_cast<std::uint16_t>(ix);
  state.iy = static_cast<std::uint16_t>(iy);
  state.wz = static_cast<std::uint16_t>(wz);
  state.r = static_cast<std::uint8_t>((refresh & refreshCount) | rHigh);
  if constexpr (Bounded) budget = left;
  return reason;
}

}  // namespace

StopReason executeZ80(CpuStateZ80& state, std::uint8_t* memory, std::uint16_t& selector) {
  std::uint64_t unused = 0;
  return loop<false>(state, memory, selector, unused);
}

StopReason executeZ80Bounded(CpuStateZ80& state, std::uint8_t* memory, std::uint16_t& selector,
                             std::uint64_t& budget) {
  return loop<true>(state, memory, selector, budget);
}

}  // namespace tol::cpuz80
