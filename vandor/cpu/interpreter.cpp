// The 8080 dispatch loop.
//
// Every register lives in a local of the loop; the loop fetches the opcode at
// PC, advances PC and jumps through the 256-entry OpcodeTable of label
// addresses (computed goto). Each handler fetches its own operands, writes the
// flags it changes at once from precomputed tables and dispatches the next
// opcode itself, so the branch predictor sees one indirect jump per handler.
// F stays in the 8080 PSW layout at all times.
//
// Registers are held zero-extended in 64-bit locals (bytes below 100h, pairs
// and addresses below 10000h): that saves the compiler partial-register
// moves and zero extensions before every memory index. Every 16-bit result
// is wrapped to 16 bits (masked with wordMask, or by a 16-bit host add), so
// memory indices never leave the 64 KB array.

#include "vandor/cpu/interpreter.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace tol::cpu8080 {

namespace {

constexpr std::uint32_t byteMask = 0xFF;
constexpr std::uint32_t wordMask = 0xFFFF;
constexpr std::uint32_t lowNibble = 0x0F;
constexpr std::uint32_t bit7 = 0x80;
constexpr std::uint32_t nibbleCarry = 0x10;  // bit 4 of a ^ b ^ result: carry or borrow into bit 4
constexpr std::uint32_t andAuxSource = 0x08;  // AND: AC is bit 3 of (a OR b)
constexpr std::uint32_t daaLowAdjust = 0x06;
constexpr std::uint32_t daaHighAdjust = 0x60;
constexpr std::uint32_t daaLowLimit = 0x09;
constexpr std::uint32_t daaHighLimit = 0x99;
constexpr std::uint32_t inValue = 0xFF;  // IN reads FFh from every port
// Fixed bits of every flag byte an instruction writes: bit 1 set, bits 3 and 5 clear.
constexpr std::uint32_t fixedFlags = flag::alwaysOne;
constexpr std::uint32_t flagStorage =
    flag::sign | flag::zero | flag::auxCarry | flag::parity | flag::carry;
// Rotates write CY only, but like every flag-writing instruction but STC, CMC
// and DAD they store the fixed bits.
constexpr std::uint32_t rotateKeeps = flag::sign | flag::zero | flag::auxCarry | flag::parity;
// a - b - c computed in 64 bits: a borrow leaves the top bit set.
constexpr int borrowBit = 63;
constexpr std::uint32_t notCarry = byteMask & ~std::uint32_t{flag::carry};

// Little-endian words in the 64 KB memory. The fast path is one unaligned
// host access; only a word at FFFFh needs its high byte from 0000h.
inline std::uint64_t readWord(const std::uint8_t* mem, std::uint64_t addr) {
  if constexpr (std::endian::native == std::endian::little) {
    if (addr != wordMask) [[likely]] {
      std::uint16_t v;
      std::memcpy(&v, mem + addr, sizeof v);
      return v;
    }
  }
  return mem[addr] | std::uint64_t{mem[(addr + 1) & wordMask]} << 8;
}

inline void writeWord(std::uint8_t* mem, std::uint64_t addr, std::uint64_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    if (addr != wordMask) [[likely]] {
      const auto v = static_cast<std::uint16_t>(value);
      std::memcpy(mem + addr, &v, sizeof v);
      return;
    }
  }
  mem[addr] = static_cast<std::uint8_t>(value);
  mem[(addr + 1) & wordMask] = static_cast<std::uint8_t>(value >> 8);
}

// x := (x + N) mod 10000h for a value held zero-extended below 10000h. On
// x86-64 one 16-bit add does it: it wraps by itself and leaves the upper
// bits 0, which the compiler cannot see from C++ and would mask again. g++
// only: in clang's dispatch loop these asm statements gave wrong results (the
// CPU tests loop forever), so clang compiles the plain C++ form.
template <int N>
inline void wrapAdd(std::uint64_t& x) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  asm("addw %1, %w0" : "+r"(x) : "i"(N) : "cc");
#else
  x = (x + N) & wordMask;
#endif
}

// Adds N to the low byte of a pair, leaving the high byte alone: one 8-bit
// add on x86-64.
template <int N>
inline void lowByteAdd(std::uint64_t& pair) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  asm("addb %1, %b0" : "+r"(pair) : "i"(N) : "cc");
#else
  pair = (pair & ~std::uint64_t{byteMask}) | ((pair + N) & byteMask);
#endif
}

struct FlagTables {
  std::array<std::uint8_t, 256> szp{};  // S, Z, P and the fixed bits of a result byte
  std::array<std::uint8_t, 256> inr{};  // flags after INR giving this result (CY excluded)
  std::array<std::uint8_t, 256> dcr{};  // flags after DCR giving this result (CY excluded)
};

constexpr FlagTables makeFlagTables(AuxCarryMode mode) {
  FlagTables t{};
  for (std::uint32_t r = 0; r < 256; ++r) {
    std::uint32_t ones = 0;
    for (std::uint32_t bit = 0; bit < 8; ++bit) ones += (r >> bit) & 1;
    std::uint32_t v = fixedFlags;
    if (r & bit7) v |= flag::sign;
    if (r == 0) v |= flag::zero;
    if (ones % 2 == 0) v |= flag::parity;
    t.szp[r] = static_cast<std::uint8_t>(v);
    // INR: a carry into bit 4 happened exactly when the result's low nibble is 0.
    t.inr[r] = static_cast<std::uint8_t>(v | ((r & lowNibble) == 0 ? flag::auxCarry : 0));
    // DCR: the result's low nibble is 1111b exactly when the operand's was 0.
    const bool borrowed = (r & lowNibble) == lowNibble;
    const bool dcrAux = mode == AuxCarryMode::standard ? borrowed : !borrowed;
    t.dcr[r] = static_cast<std::uint8_t>(v | (dcrAux ? flag::auxCarry : 0));
  }
  return t;
}

constexpr FlagTables standardTables = makeFlagTables(AuxCarryMode::standard);
constexpr FlagTables datasheetTables = makeFlagTables(AuxCarryMode::datasheet);

template <AuxCarryMode Mode>
constexpr const FlagTables& tablesFor() {
  if constexpr (Mode == AuxCarryMode::standard) {
    return standardTables;
  } else {
    return datasheetTables;
  }
}

// The one loop, instantiated per flag mode and with or without a budget.
template <AuxCarryMode Mode, bool Bounded>
StopReason loop(CpuState& state, std::uint8_t* const mem, std::uint16_t& selector,
                std::uint64_t& budget) {
  // Local copies: the stack frame is addressed through the stack pointer, so
  // lookups need no extra base register.
  FlagTables local = tablesFor<Mode>();
  const std::uint8_t* const szp = local.szp.data();
  const std::uint8_t* const inrFlags = local.inr.data();
  const std::uint8_t* const dcrFlags = local.dcr.data();
  // The data sheet's subtraction adds the complement: its AC is the inverse
  // of the half borrow.
  constexpr std::uint64_t subAuxFlip = Mode == AuxCarryMode::datasheet ? flag::auxCarry : 0;

  std::uint64_t a = state.a;
  std::uint64_t f = state.f;
  std::uint64_t bc = state.bc();
  std::uint64_t de = state.de();
  std::uint64_t hl = state.hl();
  std::uint64_t sp = state.sp;
  std::uint64_t pc = state.pc;
  std::uint64_t left = budget;
  StopReason reason = StopReason::stepLimit;

  // The OpcodeTable: one handler per opcode. 00h and the seven MOV r,r share
  // the no-operation handler; the twelve undefined opcodes share one handler.
  // Like the flag tables it lives in the stack frame (copied in at each entry,
  // about 3 KB per trap), so the dispatch jump reads it relative to
  // the stack pointer without a register of its own.
#define TOL_ROW(h)                                                                       \
  &&op_##h##0, &&op_##h##1, &&op_##h##2, &&op_##h##3, &&op_##h##4, &&op_##h##5,          \
      &&op_##h##6, &&op_##h##7, &&op_##h##8, &&op_##h##9, &&op_##h##A, &&op_##h##B,      \
      &&op_##h##C, &&op_##h##D, &&op_##h##E, &&op_##h##F
  const void* OpcodeTable[256] = {
      TOL_ROW(0), TOL_ROW(1), TOL_ROW(2), TOL_ROW(3), TOL_ROW(4), TOL_ROW(5), TOL_ROW(6), TOL_ROW(7),
      TOL_ROW(8), TOL_ROW(9), TOL_ROW(A), TOL_ROW(B), TOL_ROW(C), TOL_ROW(D), TOL_ROW(E), TOL_ROW(F)};
#undef TOL_ROW

  // ---- helpers -------------------------------------------------------------
#define NEXT                                                   \
  do {                                                         \
    if constexpr (Bounded) {                                   \
      if (left == 0) goto stop; /* reason is still stepLimit */ \
      --left;                                                  \
    }                                                          \
    const std::uint64_t opcode = mem[pc];                      \
    wrapAdd<1>(pc);                                            \
    goto* OpcodeTable[opcode];                                 \
  } while (0)

#define FETCH8(dst)                \
  do {                             \
    (dst) = mem[pc];               \
    wrapAdd<1>(pc);                \
  } while (0)
#define READ16(addr) readWord(mem, (addr))
#define FETCH16(dst)                \
  do {                              \
    (dst) = READ16(pc);             \
    wrapAdd<2>(pc);                 \
  } while (0)
#define PUSH16(v)                 \
  do {                            \
    wrapAdd<-2>(sp);              \
    writeWord(mem, sp, (v));      \
  } while (0)
#define POP16(dst)              \
  do {                          \
    (dst) = READ16(sp);         \
    wrapAdd<2>(sp);             \
  } while (0)

  // Register reads and writes by name (M is the byte at HL).
#define GET_B (bc >> 8)
#define GET_C (bc & byteMask)
#define GET_D (de >> 8)
#define GET_E (de & byteMask)
#define GET_H (hl >> 8)
#define GET_L (hl & byteMask)
#define GET_M std::uint64_t{mem[hl]}
#define GET_A a
#define SET_B(v) bc = (bc & byteMask) | ((v) << 8)
#define SET_C(v) bc = (bc & ~byteMask) | (v)
#define SET_D(v) de = (de & byteMask) | ((v) << 8)
#define SET_E(v) de = (de & ~byteMask) | (v)
#define SET_H(v) hl = (hl & byteMask) | ((v) << 8)
#define SET_L(v) hl = (hl & ~byteMask) | (v)
#define SET_M(v) mem[hl] = static_cast<std::uint8_t>(v)
#define SET_A(v) a = (v)

  // Arithmetic and logic on A (addition, subtraction, AND and OR rules).
#define ALU_ADD(v, cin)                                         \
  do {                                                          \
    const std::uint64_t operand = (v);                          \
    const std::uint64_t sum = a + operand + (cin);              \
    f = szp[sum & byteMask] | ((a ^ operand ^ sum) & nibbleCarry) | (sum >> 8); \
    a = sum & byteMask;                                         \
  } while (0)
#define ALU_SUB_FLAGS(v, cin, store)                                                   \
  do {                                                                                 \
    const std::uint64_t operand = (v);                                                 \
    const std::uint64_t diff = a - operand - (cin);                                    \
    f = szp[diff & byteMask] | (((a ^ operand ^ diff) & nibbleCarry) ^ subAuxFlip) |   \
        (diff >> borrowBit);                                                           \
    if (store) a = diff & byteMask;                                                    \
  } while (0)
#define DO_ADD(v) ALU_ADD(v, 0)
#define DO_ADC(v) ALU_ADD(v, f & flag::carry)
#define DO_SUB(v) ALU_SUB_FLAGS(v, 0, true)
#define DO_SBB(v) ALU_SUB_FLAGS(v, f & flag::carry, true)
#define DO_CMP(v) ALU_SUB_FLAGS(v, 0, false)
#define DO_ANA(v)                                                    \
  do {                                                               \
    const std::uint64_t operand = (v);                               \
    f = szp[a & operand] | (((a | operand) & andAuxSource) << 1);    \
    a &= operand;                                                    \
  } while (0)
#define DO_XRA(v)      \
  do {                 \
    a ^= (v);          \
    f = szp[a];        \
  } while (0)
#define DO_ORA(v)      \
  do {                 \
    a |= (v);          \
    f = szp[a];        \
  } while (0)

  // Eight handlers of one operation over the source field B C D E H L M A.
#define ALU_LOW(h, OP)                          \
  op_##h##0 : OP(GET_B); NEXT;                  \
  op_##h##1 : OP(GET_C); NEXT;                  \
  op_##h##2 : OP(GET_D); NEXT;                  \
  op_##h##3 : OP(GET_E); NEXT;                  \
  op_##h##4 : OP(GET_H); NEXT;                  \
  op_##h##5 : OP(GET_L); NEXT;                  \
  op_##h##6 : OP(GET_M); NEXT;                  \
  op_##h##7 : OP(GET_A); NEXT;
#define ALU_HIGH(h, OP)                         \
  op_##h##8 : OP(GET_B); NEXT;                  \
  op_##h##9 : OP(GET_C); NEXT;                  \
  op_##h##A : OP(GET_D); NEXT;                  \
  op_##h##B : OP(GET_E); NEXT;                  \
  op_##h##C : OP(GET_H); NEXT;                  \
  op_##h##D : OP(GET_L); NEXT;                  \
  op_##h##E : OP(GET_M); NEXT;                  \
  op_##h##F : OP(GET_A); NEXT;

  // MOV d,s for one destination; the opcode where s = d is the no-op handler.
#define MOV_ONE(label, SET, GET) \
  label : {                      \
    const std::uint64_t v = GET; \
    SET(v);                      \
  }                              \
  NEXT;

  // INR and DCR of a register half step the pair in place.
#define STEP_HIGH(label, pair, n, table)             \
  label : {                                          \
    wrapAdd<(n) * 0x100>(pair);                      \
    f = (f & flag::carry) | table[pair >> 8];        \
  }                                                  \
  NEXT;
#define STEP_LOW(label, pair, n, table)              \
  label : {                                          \
    lowByteAdd<(n)>(pair);                           \
    f = (f & flag::carry) | table[pair & byteMask];  \
  }                                                  \
  NEXT;
#define INR(label, GET, SET)                         \
  label : {                                          \
    const std::uint64_t r = (GET + 1) & byteMask;    \
    SET(r);                                          \
    f = (f & flag::carry) | inrFlags[r];             \
  }                                                  \
  NEXT;
#define DCR(label, GET, SET)                         \
  label : {                                          \
    const std::uint64_t r = (GET - 1) & byteMask;    \
    SET(r);                                          \
    f = (f & flag::carry) | dcrFlags[r];             \
  }                                                  \
  NEXT;
#define MVI(label, SET)          \
  label : {                      \
    std::uint64_t v;             \
    FETCH8(v);                   \
    SET(v);                      \
  }                              \
  NEXT;

// Each way out of a conditional instruction dispatches on its own, so the
// host predicts the next opcode separately for the taken and the untaken case.
#define JCC(label, cond)                     \
  label:                                     \
  if (cond) {                                \
    pc = READ16(pc);                         \
    NEXT;                                    \
  }                                          \
  wrapAdd<2>(pc);                            \
  NEXT;
#define CCC(label, cond)                     \
  label:                                     \
  if (cond) {                                \
    const std::uint64_t target = READ16(pc); \
    wrapAdd<2>(pc);                          \
    PUSH16(pc);                              \
    pc = target;                             \
    NEXT;                                    \
  }                                          \
  wrapAdd<2>(pc);                            \
  NEXT;
#define RCC(label, cond) \
  label:                 \
  if (cond) {            \
    POP16(pc);           \
    NEXT;                \
  }                      \
  NEXT;
#define RST(label, n)    \
  label:                 \
  PUSH16(pc);            \
  pc = (n) * 8;          \
  NEXT;

#define IF_NZ ((f & flag::zero) == 0)
#define IF_Z ((f & flag::zero) != 0)
#define IF_NC ((f & flag::carry) == 0)
#define IF_C ((f & flag::carry) != 0)
#define IF_PO ((f & flag::parity) == 0)
#define IF_PE ((f & flag::parity) != 0)
#define IF_P ((f & flag::sign) == 0)
#define IF_M ((f & flag::sign) != 0)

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
  NEXT;  // NOP, MOV r,r

op_08:
op_10:
op_18:
op_20:
op_28:
op_30:
op_38:
op_CB:
op_D9:
op_DD:
op_ED:
op_FD:
  reason = StopReason::illegalOpcode;
  goto stop;

op_01:  // LXI B
  FETCH16(bc);
  NEXT;
op_11:  // LXI D
  FETCH16(de);
  NEXT;
op_21:  // LXI H
  FETCH16(hl);
  NEXT;
op_31:  // LXI SP
  FETCH16(sp);
  NEXT;

op_02:  // STAX B
  mem[bc] = static_cast<std::uint8_t>(a);
  NEXT;
op_12:  // STAX D
  mem[de] = static_cast<std::uint8_t>(a);
  NEXT;
op_0A:  // LDAX B
  a = mem[bc];
  NEXT;
op_1A:  // LDAX D
  a = mem[de];
  NEXT;

op_22: {  // SHLD a16
  std::uint64_t addr;
  FETCH16(addr);
  writeWord(mem, addr, hl);
}
  NEXT;
op_2A: {  // LHLD a16
  std::uint64_t addr;
  FETCH16(addr);
  hl = READ16(addr);
}
  NEXT;
op_32: {  // STA a16
  std::uint64_t addr;
  FETCH16(addr);
  mem[addr] = static_cast<std::uint8_t>(a);
}
  NEXT;
op_3A: {  // LDA a16
  std::uint64_t addr;
  FETCH16(addr);
  a = mem[addr];
}
  NEXT;

op_03:  // INX B
  wrapAdd<1>(bc);
  NEXT;
op_13:  // INX D
  wrapAdd<1>(de);
  NEXT;
op_23:  // INX H
  wrapAdd<1>(hl);
  NEXT;
op_33:  // INX SP
  wrapAdd<1>(sp);
  NEXT;
op_0B:  // DCX B
  wrapAdd<-1>(bc);
  NEXT;
op_1B:  // DCX D
  wrapAdd<-1>(de);
  NEXT;
op_2B:  // DCX H
  wrapAdd<-1>(hl);
  NEXT;
op_3B:  // DCX SP
  wrapAdd<-1>(sp);
  NEXT;

  STEP_HIGH(op_04, bc, 1, inrFlags)
  STEP_LOW(op_0C, bc, 1, inrFlags)
  STEP_HIGH(op_14, de, 1, inrFlags)
  STEP_LOW(op_1C, de, 1, inrFlags)
  STEP_HIGH(op_24, hl, 1, inrFlags)
  STEP_LOW(op_2C, hl, 1, inrFlags)
  INR(op_34, GET_M, SET_M)
  INR(op_3C, GET_A, SET_A)
  STEP_HIGH(op_05, bc, -1, dcrFlags)
  STEP_LOW(op_0D, bc, -1, dcrFlags)
  STEP_HIGH(op_15, de, -1, dcrFlags)
  STEP_LOW(op_1D, de, -1, dcrFlags)
  STEP_HIGH(op_25, hl, -1, dcrFlags)
  STEP_LOW(op_2D, hl, -1, dcrFlags)
  DCR(op_35, GET_M, SET_M)
  DCR(op_3D, GET_A, SET_A)
  MVI(op_06, SET_B)
  MVI(op_0E, SET_C)
  MVI(op_16, SET_D)
  MVI(op_1E, SET_E)
  MVI(op_26, SET_H)
  MVI(op_2E, SET_L)
  MVI(op_36, SET_M)
  MVI(op_3E, SET_A)

op_07: {  // RLC
  const std::uint8_t r = std::rotl(static_cast<std::uint8_t>(a), 1);
  a = r;
  f = (f & rotateKeeps) | fixedFlags | (r & flag::carry);
}
  NEXT;
op_0F: {  // RRC
  const std::uint8_t r = std::rotr(static_cast<std::uint8_t>(a), 1);
  a = r;
  f = (f & rotateKeeps) | fixedFlags | (r >> 7);
}
  NEXT;
op_17: {  // RAL
  const std::uint64_t cy = a >> 7;
  a = ((a << 1) | (f & flag::carry)) & byteMask;
  f = (f & rotateKeeps) | fixedFlags | cy;
}
  NEXT;
op_1F: {  // RAR
  const std::uint64_t cy = a & flag::carry;
  a = (a >> 1) | ((f & flag::carry) << 7);
  f = (f & rotateKeeps) | fixedFlags | cy;
}
  NEXT;

#define DAD(label, rp)                        \
  label : {                                   \
    const std::uint64_t sum = hl + (rp);      \
    hl = sum & wordMask;                      \
    f = (f & notCarry) | (sum >> 16);         \
  }                                           \
  NEXT;
  DAD(op_09, bc)
  DAD(op_19, de)
  DAD(op_29, hl)
  DAD(op_39, sp)

op_27: {  // DAA
  std::uint64_t result = a;
  std::uint64_t aux = 0;
  std::uint64_t cy = 0;
  if ((a & lowNibble) > daaLowLimit || (f & flag::auxCarry) != 0) {
    if constexpr (Mode == AuxCarryMode::datasheet) {
      aux = ((a & lowNibble) + daaLowAdjust) & nibbleCarry;
    } else {
      aux = flag::auxCarry;
    }
    result = (result + daaLowAdjust) & byteMask;
  }
  if (a > daaHighLimit || (f & flag::carry) != 0) {
    result = (result + daaHighAdjust) & byteMask;
    cy = flag::carry;
  }
  a = result;
  f = szp[a] | aux | cy;
}
  NEXT;

op_2F:  // CMA
  a ^= byteMask;
  NEXT;
op_37:  // STC
  f |= flag::carry;
  NEXT;
op_3F:  // CMC
  f ^= flag::carry;
  NEXT;

  // ---- 40h-7Fh: MOV d,s and HLT ------------------------------------------------
  MOV_ONE(op_41, SET_B, GET_C)
  MOV_ONE(op_42, SET_B, GET_D)
  MOV_ONE(op_43, SET_B, GET_E)
  MOV_ONE(op_44, SET_B, GET_H)
  MOV_ONE(op_45, SET_B, GET_L)
  MOV_ONE(op_46, SET_B, GET_M)
  MOV_ONE(op_47, SET_B, GET_A)
  MOV_ONE(op_48, SET_C, GET_B)
  MOV_ONE(op_4A, SET_C, GET_D)
  MOV_ONE(op_4B, SET_C, GET_E)
  MOV_ONE(op_4C, SET_C, GET_H)
  MOV_ONE(op_4D, SET_C, GET_L)
  MOV_ONE(op_4E, SET_C, GET_M)
  MOV_ONE(op_4F, SET_C, GET_A)
  MOV_ONE(op_50, SET_D, GET_B)
  MOV_ONE(op_51, SET_D, GET_C)
  MOV_ONE(op_53, SET_D, GET_E)
  MOV_ONE(op_54, SET_D, GET_H)
  MOV_ONE(op_55, SET_D, GET_L)
  MOV_ONE(op_56, SET_D, GET_M)
  MOV_ONE(op_57, SET_D, GET_A)
  MOV_ONE(op_58, SET_E, GET_B)
  MOV_ONE(op_59, SET_E, GET_C)
  MOV_ONE(op_5A, SET_E, GET_D)
  MOV_ONE(op_5C, SET_E, GET_H)
  MOV_ONE(op_5D, SET_E, GET_L)
  MOV_ONE(op_5E, SET_E, GET_M)
  MOV_ONE(op_5F, SET_E, GET_A)
  MOV_ONE(op_60, SET_H, GET_B)
  MOV_ONE(op_61, SET_H, GET_C)
  MOV_ONE(op_62, SET_H, GET_D)
  MOV_ONE(op_63, SET_H, GET_E)
  MOV_ONE(op_65, SET_H, GET_L)
  MOV_ONE(op_66, SET_H, GET_M)
  MOV_ONE(op_67, SET_H, GET_A)
  MOV_ONE(op_68, SET_L, GET_B)
  MOV_ONE(op_69, SET_L, GET_C)
  MOV_ONE(op_6A, SET_L, GET_D)
  MOV_ONE(op_6B, SET_L, GET_E)
  MOV_ONE(op_6C, SET_L, GET_H)
  MOV_ONE(op_6E, SET_L, GET_M)
  MOV_ONE(op_6F, SET_L, GET_A)
  MOV_ONE(op_70, SET_M, GET_B)
  MOV_ONE(op_71, SET_M, GET_C)
  MOV_ONE(op_72, SET_M, GET_D)
  MOV_ONE(op_73, SET_M, GET_E)
  MOV_ONE(op_74, SET_M, GET_H)
  MOV_ONE(op_75, SET_M, GET_L)
  MOV_ONE(op_77, SET_M, GET_A)
  MOV_ONE(op_78, SET_A, GET_B)
  MOV_ONE(op_79, SET_A, GET_C)
  MOV_ONE(op_7A, SET_A, GET_D)
  MOV_ONE(op_7B, SET_A, GET_E)
  MOV_ONE(op_7C, SET_A, GET_H)
  MOV_ONE(op_7D, SET_A, GET_L)
  MOV_ONE(op_7E, SET_A, GET_M)

op_76:  // HLT
  reason = StopReason::halted;
  goto stop;

  // ---- 80h-BFh: arithmetic and logic on a register -------------------------
  ALU_LOW(8, DO_ADD)
  ALU_HIGH(8, DO_ADC)
  ALU_LOW(9, DO_SUB)
  ALU_HIGH(9, DO_SBB)
  ALU_LOW(A, DO_ANA)
  ALU_HIGH(A, DO_XRA)
  ALU_LOW(B, DO_ORA)
  ALU_HIGH(B, DO_CMP)

  // ---- C0h-FFh ---------------------------------------------------------------
#define ALU_IMM(label, OP)    \
  label : {                   \
    std::uint64_t v;          \
    FETCH8(v);                \
    OP(v);                    \
  }                           \
  NEXT;
  ALU_IMM(op_C6, DO_ADD)
  ALU_IMM(op_CE, DO_ADC)
  ALU_IMM(op_D6, DO_SUB)
  ALU_IMM(op_DE, DO_SBB)
  ALU_IMM(op_E6, DO_ANA)
  ALU_IMM(op_EE, DO_XRA)
  ALU_IMM(op_F6, DO_ORA)
  ALU_IMM(op_FE, DO_CMP)

op_C3:  // JMP
  pc = READ16(pc);
  NEXT;
  JCC(op_C2, IF_NZ)
  JCC(op_CA, IF_Z)
  JCC(op_D2, IF_NC)
  JCC(op_DA, IF_C)
  JCC(op_E2, IF_PO)
  JCC(op_EA, IF_PE)
  JCC(op_F2, IF_P)
  JCC(op_FA, IF_M)

op_CD: {  // CALL
  const std::uint64_t target = READ16(pc);
  wrapAdd<2>(pc);
  PUSH16(pc);
  pc = target;
}
  NEXT;
  CCC(op_C4, IF_NZ)
  CCC(op_CC, IF_Z)
  CCC(op_D4, IF_NC)
  CCC(op_DC, IF_C)
  CCC(op_E4, IF_PO)
  CCC(op_EC, IF_PE)
  CCC(op_F4, IF_P)
  CCC(op_FC, IF_M)

op_C9:  // RET
  POP16(pc);
  NEXT;
  RCC(op_C0, IF_NZ)
  RCC(op_C8, IF_Z)
  RCC(op_D0, IF_NC)
  RCC(op_D8, IF_C)
  RCC(op_E0, IF_PO)
  RCC(op_E8, IF_PE)
  RCC(op_F0, IF_P)
  RCC(op_F8, IF_M)

  RST(op_C7, 0)
  RST(op_CF, 1)
  RST(op_D7, 2)
  RST(op_DF, 3)
  RST(op_E7, 4)
  RST(op_EF, 5)
  RST(op_F7, 6)
  RST(op_FF, 7)

op_C5:  // PUSH B
  PUSH16(bc);
  NEXT;
op_D5:  // PUSH D
  PUSH16(de);
  NEXT;
op_E5:  // PUSH H
  PUSH16(hl);
  NEXT;
op_F5:  // PUSH PSW
  PUSH16((a << 8) | f);
  NEXT;
op_C1:  // POP B
  POP16(bc);
  NEXT;
op_D1:  // POP D
  POP16(de);
  NEXT;
op_E1:  // POP H
  POP16(hl);
  NEXT;
op_F1: {  // POP PSW
  std::uint64_t psw;
  POP16(psw);
  a = psw >> 8;
  if constexpr (Mode == AuxCarryMode::datasheet) {
    // The silicon has no storage for the three fixed bits.
    f = (psw & flagStorage) | fixedFlags;
  } else {
    f = psw & byteMask;  // exactly as popped
  }
}
  NEXT;

op_E3: {  // XTHL
  const std::uint64_t top = READ16(sp);
  writeWord(mem, sp, hl);
  hl = top;
}
  NEXT;
op_E9:  // PCHL
  pc = hl;
  NEXT;
op_EB: {  // XCHG
  const std::uint64_t t = de;
  de = hl;
  hl = t;
}
  NEXT;
op_F9:  // SPHL
  sp = hl;
  NEXT;

op_D3: {  // OUT d8: only TrapPort does anything
  std::uint64_t port;
  FETCH8(port);
  if (port == TrapPort) {
    selector = static_cast<std::uint16_t>(hl);
    POP16(hl);
    reason = StopReason::trap;
    goto stop;
  }
}
  NEXT;
op_DB:  // IN d8
  wrapAdd<1>(pc);
  a = inValue;
  NEXT;
op_F3:  // DI
op_FB:  // EI
  NEXT;

stop:
  state.a = static_cast<std::uint8_t>(a);
  state.f = static_cast<std::uint8_t>(f);
  state.setBc(static_cast<std::uint16_t>(bc));
  state.setDe(static_cast<std::uint16_t>(de));
  state.setHl(static_cast<std::uint16_t>(hl));
  state.sp = static_cast<std::uint16_t>(sp);
  state.pc = static_cast<std::uint16_t>(pc);
  if constexpr (Bounded) budget = left;
  return reason;

#undef NEXT
#undef FETCH8
#undef READ16
#undef FETCH16
#undef PUSH16
#undef POP16
}

}  // namespace

template <AuxCarryMode Mode>
StopReason execute(CpuState& state, std::uint8_t* memory, std::uint16_t& selector) {
  std::uint64_t unused = 0;
  return loop<Mode, false>(state, memory, selector, unused);
}

template <AuxCarryMode Mode>
StopReason executeBounded(CpuState& state, std::uint8_t* memory, std::uint16_t& selector,
                          std::uint64_t& budget) {
  return loop<Mode, true>(state, memory, selector, budget);
}

template StopReason execute<AuxCarryMode::standard>(CpuState&, std::uint8_t*, std::uint16_t&);
template StopReason execute<AuxCarryMode::datasheet>(CpuState&, std::uint8_t*, std::uint16_t&);
template StopReason executeBounded<AuxCarryMode::standard>(CpuState&, std::uint8_t*,
                                                           std::uint16_t&, std::uint64_t&);
template StopReason executeBounded<AuxCarryMode::datasheet>(CpuState&, std::uint8_t*,
                                                            std::uint16_t&, std::uint64_t&);

}  // namespace tol::cpu8080
