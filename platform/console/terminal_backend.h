// Back end for a real terminal through ncursesw.
//
// fullScreen: the alternate screen from the start; cells drawn with damage tracking.
// lines: console text is written to the normal screen as plain text; while a window is
// open and the program waits for a key, the screen (the last 25 lines of console text
// with the windows over them) is shown full screen, and the normal screen comes back
// when the last window closes.
//
// The terminal is put back on Shutdown, on exit() and on a terminating signal
// (terminal_modes.h); keys are read and decoded by terminal_input.h.
#pragma once

#include <memory>
#include <string>

#include "platform/console/backend.h"

namespace tol::console {

enum class TerminalMode { fullScreen, lines };

class TerminalBackend : public Backend {
 public:
  // Nothing when standard input and output are not a usable terminal.
  static std::unique_ptr<TerminalBackend> Open(TerminalMode mode, int inputFd = 0, int outputFd = 1);

  // Why a screen cannot be drawn on the terminal that input and output are: TERM unset,
  // dumb, unknown, or a type without cursor addressing. Empty when it can, and when input
  // or output is no terminal at all (pipes and files get plain text).
  static std::string Refusal(int inputFd = 0, int outputFd = 1);
  ~TerminalBackend() override;

  void Present(const ScreenView& view) override;
  bool KeyWaiting() override;
  std::optional<Key> ReadKey() override;
  void ConsoleText(std::string_view bytes) override;
  void Delay(unsigned milliseconds) override;
  bool ColourDisplay() const override;
  ScreenSize DisplaySize() const override;
  void ReportResizes(bool on) override;
  bool TakeResize() override;
  void Suspend() override;
  void Resume() override;
  void Shutdown() override;

  struct State;  // curses, modes and input state

 private:
  explicit TerminalBackend(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tol::console
