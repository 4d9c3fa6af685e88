// What the 8080 and the Z80 dispatch loops share (internal to tol_cpu8080 and
// tol_cpuz80): constants, the memory and 16-bit helpers, and the macros of the
// handlers that are the same on both processors, the 40h-7Fh move block among
// them. Each loop keeps its own handlers for everything else.
//
// The macros expand inside a loop function and name its locals, so every loop
// that includes this header keeps these names:
//   mem                            the 64 KB memory (std::uint8_t*)
//   a f bc de hl sp pc             registers, zero-extended in std::uint64_t
//   left, reason                   the budget left, why the loop stops
//   Bounded                        template parameter: whether there is a budget
//   stop                           the label that writes the registers back
//   OpcodeTable                    the 256 handler addresses (OPCODE_TABLE_LABELS)
//   flag                           the processor's flag bits (S, Z, P and C sit at
//                                  the same bits on both)
// and defines ON_FETCH before its first NEXT: what every opcode fetch does
// besides the dispatch (nothing on the 8080; the Z80 counts R).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tol::cpu8080::dispatch {

inline constexpr std::uint32_t byteMask = 0xFF;
inline constexpr std::uint32_t wordMask = 0xFFFF;
inline constexpr std::uint32_t lowNibble = 0x0F;
inline constexpr std::uint32_t bit7 = 0x80;
inline constexpr int borrowBit = 63;            // a - b - c in 64 bits: a borrow sets the top bit
inline constexpr std::uint32_t inValue = 0xFF;  // IN reads FFh from every port
inline constexpr std::uint32_t daaLowAdjust = 0x06;
inline constexpr std::uint32_t daaHighAdjust = 0x60;
inline constexpr std::uint32_t daaLowLimit = 0x09;
inline constexpr std::uint32_t daaHighLimit = 0x99;

// Each loop function starts on this boundary ([[gnu::aligned(loopAlignment)]]).
// Where the handlers lie relative to the branch predictor's index bits moves a
// loop's speed by several per cent (the same Z80 loop 16 bytes further on ran
// ZEXDOC 4 % slower), so that must not depend on what the linker puts before it.
inline constexpr int loopAlignment = 64;

// The helpers have internal linkage: each loop's compilation makes its own
// inlining decisions for them, as for functions of its own file.
namespace {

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
// only: clang mis-allocates the tied "+r" operand in the computed-goto
// dispatch (the add lands on a stale copy of PC, so the CPU tests loop
// forever), so clang compiles the plain C++ form.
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

}  // namespace

}  // namespace tol::cpu8080::dispatch

// ---- the dispatch --------------------------------------------------------------

// The initialiser of OpcodeTable: the label op_XY for opcode XYh.
#define TOL_ROW(h)                                                                       \
  &&op_##h##0, &&op_##h##1, &&op_##h##2, &&op_##h##3, &&op_##h##4, &&op_##h##5,          \
      &&op_##h##6, &&op_##h##7, &&op_##h##8, &&op_##h##9, &&op_##h##A, &&op_##h##B,      \
      &&op_##h##C, &&op_##h##D, &&op_##h##E, &&op_##h##F
#define OPCODE_TABLE_LABELS                                                                \
  {TOL_ROW(0), TOL_ROW(1), TOL_ROW(2), TOL_ROW(3), TOL_ROW(4), TOL_ROW(5), TOL_ROW(6), TOL_ROW(7), \
   TOL_ROW(8), TOL_ROW(9), TOL_ROW(A), TOL_ROW(B), TOL_ROW(C), TOL_ROW(D), TOL_ROW(E), TOL_ROW(F)}

// The end of every handler: count the instruction against the budget, fetch
// the next opcode and jump to its handler.
#define NEXT                                                    \
  do {                                                          \
    if constexpr (Bounded) {                                    \
      if (left == 0) goto stop; /* reason is still stepLimit */ \
      --left;                                                   \
    }                                                           \
    ON_FETCH                                                    \
    const std::uint64_t opcode = mem[pc];                       \
    wrapAdd<1>(pc);                                             \
    goto* OpcodeTable[opcode];                                  \
  } while (0)

#define FETCH8(dst)   \
  do {                \
    (dst) = mem[pc];  \
    wrapAdd<1>(pc);   \
  } while (0)
#define READ16(addr) readWord(mem, (addr))
#define FETCH16(dst)      \
  do {                    \
    (dst) = READ16(pc);   \
    wrapAdd<2>(pc);       \
  } while (0)
#define PUSH16(v)             \
  do {                        \
    wrapAdd<-2>(sp);          \
    writeWord(mem, sp, (v));  \
  } while (0)
#define POP16(dst)        \
  do {                    \
    (dst) = READ16(sp);   \
    wrapAdd<2>(sp);       \
  } while (0)

// ---- registers by name (M is the byte at HL) -------------------------------------

#define GET_B (bc >> 8)
#define GET_C (bc & byteMask)
#define GET_D (de >> 8)
#define GET_E (de & byteMask)
#define GET_H (hl >> 8)
#define GET_L (hl & byteMask)
#define GET_M std::uint64_t{mem[hl]}
#define GET_A a
#define SET_B(v) bc = (bc & byteMask) | ((v) << 8)
#define SET_C(v) bc = (bc & ~std::uint64_t{byteMask}) | (v)
#define SET_D(v) de = (de & byteMask) | ((v) << 8)
#define SET_E(v) de = (de & ~std::uint64_t{byteMask}) | (v)
#define SET_H(v) hl = (hl & byteMask) | ((v) << 8)
#define SET_L(v) hl = (hl & ~std::uint64_t{byteMask}) | (v)
#define SET_M(v) mem[hl] = static_cast<std::uint8_t>(v)
#define SET_A(v) a = (v)

// The branch conditions (cc of the conditional jumps, calls and returns).
#define IF_NZ ((f & flag::zero) == 0)
#define IF_Z ((f & flag::zero) != 0)
#define IF_NC ((f & flag::carry) == 0)
#define IF_C ((f & flag::carry) != 0)
#define IF_PO ((f & flag::parity) == 0)
#define IF_PE ((f & flag::parity) != 0)
#define IF_P ((f & flag::sign) == 0)
#define IF_M ((f & flag::sign) != 0)

// ---- handlers ------------------------------------------------------------------

// Eight handlers of one operation on A over the source field B C D E H L M A.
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
// The same operation on the byte after the opcode.
#define ALU_IMM(label, OP)    \
  label : {                   \
    std::uint64_t v;          \
    FETCH8(v);                \
    OP(v);                    \
  }                           \
  NEXT;

// Loading a register with the byte after the opcode.
#define LOAD_IMM8(label, SET)    \
  label : {                      \
    std::uint64_t v;             \
    FETCH8(v);                   \
    SET(v);                      \
  }                              \
  NEXT;

// Increment and decrement of a byte: a register half steps its pair in place;
// table holds the flags after the step by its result, all but carry, which
// stays.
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
#define INC8(label, GET, SET, table)                 \
  label : {                                          \
    const std::uint64_t r = (GET + 1) & byteMask;    \
    SET(r);                                          \
    f = (f & flag::carry) | table[r];                \
  }                                                  \
  NEXT;
#define DEC8(label, GET, SET, table)                 \
  label : {                                          \
    const std::uint64_t r = (GET - 1) & byteMask;    \
    SET(r);                                          \
    f = (f & flag::carry) | table[r];                \
  }                                                  \
  NEXT;

// The handlers of the register pairs (8080 name / Z80 name).
// LXI rp / LD rp,nn.
#define LOAD_PAIR_BLOCK \
  op_01 : FETCH16(bc);  \
  NEXT;                 \
  op_11 : FETCH16(de);  \
  NEXT;                 \
  op_21 : FETCH16(hl);  \
  NEXT;                 \
  op_31 : FETCH16(sp);  \
  NEXT;
// INX rp, DCX rp / INC rp, DEC rp: no flags.
#define PAIR_STEP_BLOCK       \
  op_03 : wrapAdd<1>(bc);     \
  NEXT;                       \
  op_13 : wrapAdd<1>(de);     \
  NEXT;                       \
  op_23 : wrapAdd<1>(hl);     \
  NEXT;                       \
  op_33 : wrapAdd<1>(sp);     \
  NEXT;                       \
  op_0B : wrapAdd<-1>(bc);    \
  NEXT;                       \
  op_1B : wrapAdd<-1>(de);    \
  NEXT;                       \
  op_2B : wrapAdd<-1>(hl);    \
  NEXT;                       \
  op_3B : wrapAdd<-1>(sp);    \
  NEXT;
// PUSH and POP of BC, DE, HL (and PUSH of A with F; each loop pops F by its
// own rules).
#define PUSH_POP_BLOCK          \
  op_C5 : PUSH16(bc);           \
  NEXT;                         \
  op_D5 : PUSH16(de);           \
  NEXT;                         \
  op_E5 : PUSH16(hl);           \
  NEXT;                         \
  op_F5 : PUSH16((a << 8) | f); \
  NEXT;                         \
  op_C1 : POP16(bc);            \
  NEXT;                         \
  op_D1 : POP16(de);            \
  NEXT;                         \
  op_E1 : POP16(hl);            \
  NEXT;
// PCHL / JP (HL), XCHG / EX DE,HL, SPHL / LD SP,HL.
#define HL_TRANSFER_BLOCK         \
  op_E9 : pc = hl;                \
  NEXT;                           \
  op_EB : {                       \
    const std::uint64_t t = de;   \
    de = hl;                      \
    hl = t;                       \
  }                               \
  NEXT;                           \
  op_F9 : sp = hl;                \
  NEXT;

// INR r, DCR r / INC r, DEC r over B C D E H L M A, with the flag tables of
// the increment and of the decrement.
#define BYTE_STEP_BLOCK(incTable, decTable)  \
  STEP_HIGH(op_04, bc, 1, incTable)          \
  STEP_LOW(op_0C, bc, 1, incTable)           \
  STEP_HIGH(op_14, de, 1, incTable)          \
  STEP_LOW(op_1C, de, 1, incTable)           \
  STEP_HIGH(op_24, hl, 1, incTable)          \
  STEP_LOW(op_2C, hl, 1, incTable)           \
  INC8(op_34, GET_M, SET_M, incTable)        \
  INC8(op_3C, GET_A, SET_A, incTable)        \
  STEP_HIGH(op_05, bc, -1, decTable)         \
  STEP_LOW(op_0D, bc, -1, decTable)          \
  STEP_HIGH(op_15, de, -1, decTable)         \
  STEP_LOW(op_1D, de, -1, decTable)          \
  STEP_HIGH(op_25, hl, -1, decTable)         \
  STEP_LOW(op_2D, hl, -1, decTable)          \
  DEC8(op_35, GET_M, SET_M, decTable)        \
  DEC8(op_3D, GET_A, SET_A, decTable)
// MVI r / LD r,n over B C D E H L M A.
#define LOAD_IMM8_BLOCK      \
  LOAD_IMM8(op_06, SET_B)    \
  LOAD_IMM8(op_0E, SET_C)    \
  LOAD_IMM8(op_16, SET_D)    \
  LOAD_IMM8(op_1E, SET_E)    \
  LOAD_IMM8(op_26, SET_H)    \
  LOAD_IMM8(op_2E, SET_L)    \
  LOAD_IMM8(op_36, SET_M)    \
  LOAD_IMM8(op_3E, SET_A)

// MOV d,s (LD r,r') for one destination.
#define MOV_ONE(label, SET, GET) \
  label : {                      \
    const std::uint64_t v = GET; \
    SET(v);                      \
  }                              \
  NEXT;

// 40h-7Fh: every move between B C D E H L M A. The loop's no-operation
// handler carries the labels of the seven moves of a register to itself (40h,
// 49h, 52h, 5Bh, 64h, 6Dh, 7Fh); 76h, where M to M would be, halts.
#define MOVE_BLOCK                 \
  MOV_ONE(op_41, SET_B, GET_C)     \
  MOV_ONE(op_42, SET_B, GET_D)     \
  MOV_ONE(op_43, SET_B, GET_E)     \
  MOV_ONE(op_44, SET_B, GET_H)     \
  MOV_ONE(op_45, SET_B, GET_L)     \
  MOV_ONE(op_46, SET_B, GET_M)     \
  MOV_ONE(op_47, SET_B, GET_A)     \
  MOV_ONE(op_48, SET_C, GET_B)     \
  MOV_ONE(op_4A, SET_C, GET_D)     \
  MOV_ONE(op_4B, SET_C, GET_E)     \
  MOV_ONE(op_4C, SET_C, GET_H)     \
  MOV_ONE(op_4D, SET_C, GET_L)     \
  MOV_ONE(op_4E, SET_C, GET_M)     \
  MOV_ONE(op_4F, SET_C, GET_A)     \
  MOV_ONE(op_50, SET_D, GET_B)     \
  MOV_ONE(op_51, SET_D, GET_C)     \
  MOV_ONE(op_53, SET_D, GET_E)     \
  MOV_ONE(op_54, SET_D, GET_H)     \
  MOV_ONE(op_55, SET_D, GET_L)     \
  MOV_ONE(op_56, SET_D, GET_M)     \
  MOV_ONE(op_57, SET_D, GET_A)     \
  MOV_ONE(op_58, SET_E, GET_B)     \
  MOV_ONE(op_59, SET_E, GET_C)     \
  MOV_ONE(op_5A, SET_E, GET_D)     \
  MOV_ONE(op_5C, SET_E, GET_H)     \
  MOV_ONE(op_5D, SET_E, GET_L)     \
  MOV_ONE(op_5E, SET_E, GET_M)     \
  MOV_ONE(op_5F, SET_E, GET_A)     \
  MOV_ONE(op_60, SET_H, GET_B)     \
  MOV_ONE(op_61, SET_H, GET_C)     \
  MOV_ONE(op_62, SET_H, GET_D)     \
  MOV_ONE(op_63, SET_H, GET_E)     \
  MOV_ONE(op_65, SET_H, GET_L)     \
  MOV_ONE(op_66, SET_H, GET_M)     \
  MOV_ONE(op_67, SET_H, GET_A)     \
  MOV_ONE(op_68, SET_L, GET_B)     \
  MOV_ONE(op_69, SET_L, GET_C)     \
  MOV_ONE(op_6A, SET_L, GET_D)     \
  MOV_ONE(op_6B, SET_L, GET_E)     \
  MOV_ONE(op_6C, SET_L, GET_H)     \
  MOV_ONE(op_6E, SET_L, GET_M)     \
  MOV_ONE(op_6F, SET_L, GET_A)     \
  MOV_ONE(op_70, SET_M, GET_B)     \
  MOV_ONE(op_71, SET_M, GET_C)     \
  MOV_ONE(op_72, SET_M, GET_D)     \
  MOV_ONE(op_73, SET_M, GET_E)     \
  MOV_ONE(op_74, SET_M, GET_H)     \
  MOV_ONE(op_75, SET_M, GET_L)     \
  MOV_ONE(op_77, SET_M, GET_A)     \
  MOV_ONE(op_78, SET_A, GET_B)     \
  MOV_ONE(op_79, SET_A, GET_C)     \
  MOV_ONE(op_7A, SET_A, GET_D)     \
  MOV_ONE(op_7B, SET_A, GET_E)     \
  MOV_ONE(op_7C, SET_A, GET_H)     \
  MOV_ONE(op_7D, SET_A, GET_L)     \
  MOV_ONE(op_7E, SET_A, GET_M)     \
  op_76:                           \
  reason = StopReason::halted;     \
  goto stop;
