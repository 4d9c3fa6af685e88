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
//
// The helpers, the handlers that are the same on the Z80 (register moves,
// loads of an immediate byte, increments and decrements, the ALU rows) and the
// dispatch itself come from dispatch_scaffold.h.

#include "vandor/cpu/interpreter.h"

#include <array>
#include <bit>
#include <cstdint>

#include "vandor/cpu/dispatch_scaffold.h"

namespace tol::cpu8080 {

namespace {

using namespace dispatch;

constexpr std::uint32_t nibbleCarry = 0x10;  // bit 4 of a ^ b ^ result: carry or borrow into bit 4
constexpr std::uint32_t andAuxSource = 0x08;  // AND: AC is bit 3 of (a OR b)
// Fixed bits of every flag byte an instruction writes: bit 1 set, bits 3 and 5 clear.
constexpr std::uint32_t fixedFlags = flag::alwaysOne;
constexpr std::uint32_t flagStorage =
    flag::sign | flag::zero | flag::auxCarry | flag::parity | flag::carry;
// Rotates write CY only, but like every flag-writing instruction but STC, CMC
// and DAD they store the fixed bits.
constexpr std::uint32_t rotateKeeps = flag::sign | flag::zero | flag::auxCarry | flag::parity;
constexpr std::uint32_t notCarry = byteMask & ~std::uint32_t{flag::carry};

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
[[gnu::aligned(loopAlignment)]]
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
  const void* OpcodeTable[256] = OPCODE_TABLE_LABELS;

  // Nothing but the dispatch at an opcode fetch.
#define ON_FETCH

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

  LOAD_PAIR_BLOCK  // LXI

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

  PAIR_STEP_BLOCK  // INX, DCX

  BYTE_STEP_BLOCK(inrFlags, dcrFlags)  // INR, DCR
  LOAD_IMM8_BLOCK  // MVI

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
  MOVE_BLOCK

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

  PUSH_POP_BLOCK  // PUSH B, D, H, PSW; POP B, D, H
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
  HL_TRANSFER_BLOCK  // PCHL, XCHG, SPHL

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
