// The fixed layout of the emulator's 64 KB: page zero, the BDOS entry stub, the BIOS jump
// vector with its stubs, and the initial stack.
#pragma once

#include <cstdint>

#include "vandor/cpu/cpm_memory.h"

namespace tol::vandor {

inline constexpr std::uint16_t warmBootJump = 0x0000;  // JMP BIOS base + 3
inline constexpr std::uint16_t iobyteAddress = 0x0003;
inline constexpr std::uint16_t currentDiskAddress = 0x0004;
inline constexpr std::uint16_t bdosJump = 0x0005;      // JMP BDOS entry
inline constexpr std::uint16_t bdosJumpTarget = 0x0006;  // the word programs read as the TPA top
inline constexpr std::uint16_t firstFcb = 0x005C;
inline constexpr std::uint16_t secondFcb = 0x006C;
inline constexpr std::uint16_t tailLength = 0x0080;
inline constexpr std::uint16_t tailText = 0x0081;
inline constexpr std::uint16_t defaultDma = 0x0080;
inline constexpr std::uint16_t perLineAreaEnd = 0x00FF;  // 005Ch-00FFh cleared per command line
inline constexpr std::uint16_t tpaStart = 0x0100;
inline constexpr std::uint16_t bdosEntry = 0xF106;
inline constexpr std::uint16_t biosBase = 0xF200;
inline constexpr std::uint16_t biosStubs = 0xF233;
inline constexpr std::uint16_t initialStack = 0xFB00;
// After the BIOS stubs: where a program's initial stack returns to, the command processor.
// A RET from the program ends it as CP/M's RET to its command processor does: page zero
// stays as the program left it (XSUB's hooks too), unlike the warm boot through 0000h.
inline constexpr std::uint16_t ccpReturnStub = 0xF299;
inline constexpr std::uint8_t ccpReturnSelector = 17;
// Above the initial stack: what BDOS 31 and 27 point at.
inline constexpr std::uint16_t diskParametersAddress = 0xFC00;
inline constexpr std::uint16_t allocationVectorAddress = 0xFC10;  // up to 512 bytes

inline constexpr std::uint8_t biosVectorCount = 17;
inline constexpr std::uint8_t biosStubLength = 6;
inline constexpr std::uint8_t biosEntryLength = 3;
inline constexpr std::uint16_t bdosSelector = 0xFF00;  // the BDOS stub's LXI H value

inline constexpr std::uint8_t opJmp = 0xC3;
inline constexpr std::uint8_t opPushH = 0xE5;
inline constexpr std::uint8_t opLxiH = 0x21;
inline constexpr std::uint8_t opOut = 0xD3;

// Bytes a program may load: up to the BDOS entry.
inline constexpr std::uint16_t maxProgramBytes = bdosEntry - tpaStart;  // F006h

// Writes the jumps at 0000h and 0005h, the BDOS stub, the BIOS vector with its stubs and
// the stub a program returns to.
void rebuildSystemArea(cpu8080::CpmMemory& memory);

}  // namespace tol::vandor
