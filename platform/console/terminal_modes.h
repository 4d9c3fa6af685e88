// The terminal's modes (termios) and the signals that must give the terminal back.
//
// One TerminalModes per driven terminal, and only one at a time: signal handlers take no
// context, so the installed object is reached through one pointer. On a terminating
// signal the handler writes the restore bytes (normal screen, cursor, attributes) while
// the full screen is up, puts the saved modes back and passes the signal on as it was
// handled before (a signal the program was started with ignored stays ignored). On
// exit() the exit hook runs. SIGWINCH wakes the input wait through a pipe.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tol::console {

class TerminalModes {
 public:
  // Saves the modes of inputFd; outputFd gets the restore bytes after a signal.
  TerminalModes(int inputFd, int outputFd);
  ~TerminalModes();
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  // True while another terminal is being driven.
  static bool AnotherActive();

  // Installs the signal handlers and the exit hook. restoreBytes: what gives the screen
  // back from inside a signal handler; onExit: run once by exit() before the modes are
  // put back, unless Release came first.
  void Install(std::string restoreBytes, std::function<void()> onExit);
  // Puts the saved modes back and the previous handlers; safe to call more than once.
  void Release();

  // Keys one by one without echo, signals kept (console text between windows).
  void UseLineModes();
  // The modes the program was started with.
  void UseOriginalModes();

  // Whether the restore bytes must be sent after a signal.
  void SetFullScreenUp(bool up);
  // A signal handler has given the terminal back already (nothing more may be sent).
  static bool RestoredBySignal();

  // Readable after SIGWINCH; -1 when there is no wake pipe.
  int WakeFd() const;
  // Empties the wake pipe.
  void DrainWake();

  struct State;  // reached from the signal handlers

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tol::console
