#include "vandor/system_area.h"

#include "vandor/cpu/cpu8080.h"

namespace tol::vandor {

namespace {
void WriteStub(cpu8080::CpmMemory& memory, std::uint16_t at, std::uint16_t selector) {
  memory.write(at, opPushH);
  memory.write(static_cast<std::uint16_t>(at + 1), opLxiH);
  memory.writeWord(static_cast<std::uint16_t>(at + 2), selector);
  memory.write(static_cast<std::uint16_t>(at + 4), opOut);
  memory.write(static_cast<std::uint16_t>(at + 5), cpu8080::TrapPort);
}
}  // namespace

void rebuildSystemArea(cpu8080::CpmMemory& memory) {
  memory.write(warmBootJump, opJmp);
  memory.writeWord(warmBootJump + 1, biosBase + biosEntryLength);
  memory.write(bdosJump, opJmp);
  memory.writeWord(bdosJumpTarget, bdosEntry);
  WriteStub(memory, bdosEntry, bdosSelector);
  for (std::uint8_t n = 0; n < biosVectorCount; ++n) {
    const auto entry = static_cast<std::uint16_t>(biosBase + biosEntryLength * n);
    const auto stub = static_cast<std::uint16_t>(biosStubs + biosStubLength * n);
    memory.write(entry, opJmp);
    memory.writeWord(static_cast<std::uint16_t>(entry + 1), stub);
    WriteStub(memory, stub, n);
  }
  WriteStub(memory, ccpReturnStub, ccpReturnSelector);
}

}  // namespace tol::vandor
