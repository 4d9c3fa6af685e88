// What a Ctrl-C does at the moment (BreakTarget), the Ctrl-C kept for the next CONIN
// (BreakPending), and the other ways a program run has to stop from deep inside a service.
#pragma once

#include <cstdint>

namespace tol::vandor {

enum class BreakTarget : std::uint8_t {
  prompt,      // rebuild the system area, then the program end
  inProgram,   // the running BDOS call is abandoned and the program goes on at 0000h
  statusPoll,  // CONST gives FFh and keeps the Ctrl-C for the next CONIN
};

struct BreakState {
  BreakTarget target = BreakTarget::prompt;
  bool pending = false;           // BreakPending
  bool abortRequested = false;    // the disk-error prompt was answered Abort
  bool inputEnded = false;        // a service needed a key after the end of the input
};

}  // namespace tol::vandor
