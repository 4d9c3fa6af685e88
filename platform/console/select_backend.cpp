#include "platform/console/select_backend.h"

#include <unistd.h>

#include "platform/console/stream_backend.h"
#include "platform/console/terminal_backend.h"

namespace tol::console {

namespace {
constexpr int kStdin = STDIN_FILENO;
constexpr int kStdout = STDOUT_FILENO;
}  // namespace

std::string FullScreenRefusal() { return TerminalBackend::Refusal(kStdin, kStdout); }

std::unique_ptr<Backend> SelectBackend(ConsoleKind kind) {
  TerminalMode mode = kind == ConsoleKind::fullScreen ? TerminalMode::fullScreen : TerminalMode::lines;
  if (auto terminal = TerminalBackend::Open(mode, kStdin, kStdout)) return terminal;
  return std::make_unique<StreamBackend>(kStdin, kStdout);
}

}  // namespace tol::console
