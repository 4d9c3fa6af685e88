// The disk-error prompt "(A)bort or (R)etry? " behind the host's critical-error handler.
#pragma once

#include <string_view>

#include "platform/dos/dos.h"
#include "platform/dos/cpmcalls/dos_console.h"
#include "vandor/break_state.h"

namespace tol::vandor {

// Text for a host device error code; codes without a text of their own share the last one.
std::string_view DiskErrorText(dos::CriticalCode code);

class CriticalErrorPrompt {
 public:
  CriticalErrorPrompt(dos::DosConsole& console, BreakState& state) : console_(console), state_(state) {}

  // Retry, or (for Abort and Ctrl-C) Fail with BreakState::abortRequested set: the failing
  // host call then returns and the emulator carries out the abort. Until it has, every
  // further error fails at once.
  dos::CriticalAction Ask(const dos::CriticalError& error);

 private:
  dos::DosConsole& console_;
  BreakState& state_;
};

}  // namespace tol::vandor
