// The end of a test's private tmux server. Every terminal test runs its own server on a
// socket of its own name (tmux -L NAME) and ends it when done; tmux leaves the socket
// file behind when its server ends, so the end removes that file too, and a test run
// leaves nothing in tmux's socket directory.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tol::test_support {

// The socket file of `tmux -L name` for this user ($TMUX_TMPDIR, else /tmp).
inline std::string TmuxSocketPath(const std::string& name) {
  const char* dir = std::getenv("TMUX_TMPDIR");
  const std::string base = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  return base + "/tmux-" + std::to_string(::getuid()) + "/" + name;
}

// Ends the server of that socket, if one runs, and removes the socket file.
inline void EndTmuxServer(const std::string& name) {
  if (name.empty()) return;
  const std::string command = "tmux -L '" + name + "' kill-server >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    // No server was running: the socket file may still be there from an earlier end.
  }
  ::unlink(TmuxSocketPath(name).c_str());
}

}  // namespace tol::test_support
