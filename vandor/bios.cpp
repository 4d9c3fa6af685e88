#include "vandor/bios.h"

#include <cstdio>
#include <string>

#include "vandor/system_area.h"

namespace tol::vandor {

namespace {
constexpr std::uint8_t keyWaiting = 0xFF;
constexpr std::uint8_t sevenBits = 0x7F;
constexpr std::uint8_t readerEndOfFile = 0x1A;

std::string Hex2(std::uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}
}  // namespace

cpu8080::ServiceOutcome Bios::Call(std::uint8_t vector, cpu8080::CpuState& cpu) {
  using cpu8080::ServiceOutcome;
  switch (vector) {
    case biosBoot:
    case biosWarmBoot:
      rebuildSystemArea(memory_);
      return ServiceOutcome::endProgram;
    case biosConst: {
      state_.target = BreakTarget::statusPoll;
      // The Ctrl-C goes to the program as its next key, and the program echoes it: the
      // host does not (one "^C", as on CP/M).
      dos::ConsoleResult r = console_.StatusWithoutEcho();
      if (r.ok() && r.value == 0 && idle_.EmptyPoll()) r = console_.StatusWithoutEcho();
      state_.target = BreakTarget::inProgram;
      if (r.status == dos::ConsoleStatus::broken) {
        cpu.a = keyWaiting;
        state_.pending = true;
        return ServiceOutcome::resume;
      }
      if (r.status == dos::ConsoleStatus::inputEnded) {
        state_.inputEnded = true;
        return ServiceOutcome::endProgram;
      }
      cpu.a = r.value == 0 ? 0 : keyWaiting;
      return ServiceOutcome::resume;
    }
    case biosConin: {
      if (state_.pending) {
        state_.pending = false;
        cpu.a = dos::keyCtrlC;
        return ServiceOutcome::resume;
      }
      const dos::ConsoleResult r = console_.RawInput();
      if (r.status == dos::ConsoleStatus::inputEnded) {
        state_.inputEnded = true;
        return ServiceOutcome::endProgram;
      }
      cpu.a = r.value & sevenBits;
      return ServiceOutcome::resume;
    }
    case biosConout:
      console_.DirectIo(cpu.c);
      return ServiceOutcome::resume;
    case ccpReturnSelector:
      // The program returned to the command processor: it ends, page zero as it is.
      return ServiceOutcome::endProgram;
    case biosList:
      list_.Put(cpu.c);
      return ServiceOutcome::resume;
    case biosPunch:
      return ServiceOutcome::resume;
    case biosReader:
      cpu.a = readerEndOfFile;
      return ServiceOutcome::resume;
    case biosListStatus:
      cpu.a = keyWaiting;  // always ready
      return ServiceOutcome::resume;
    default:
      // The disk entries, and the numbers past the vector that only OUT 4Bh can reach.
      console_.WriteText("\a\r\n*Warning: Unimplemented BIOS call requested\r\nVector number is " + Hex2(vector) +
                         "\r\n");
      return ServiceOutcome::resume;
  }
}

}  // namespace tol::vandor
