// Keys from a terminal: bytes read from the input and decoded into DOS keys with the
// built-in table and the key strings of the terminal's description; a lone Esc is told
// from the start of a sequence by the escape delay.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/console/keys.h"

namespace tol::console {

class TerminalInput {
 public:
  // Escape delay: how long a lone Esc waits for the rest of a sequence.
  static constexpr int kEscapeDelayMs = 35;

  explicit TerminalInput(int inputFd) : in_(inputFd) {}

  // Adds the key strings of the terminal description set up last (setupterm).
  void LoadCapabilityKeys();

  // wakeFd becomes readable when the window size changes; onWake then runs during a wait.
  void SetWake(int wakeFd, std::function<void()> onWake);

  // A key can be read without waiting (waits the escape delay after a lone Esc).
  bool KeyWaiting();
  // Waits for the next key; nothing once the input has ended or stop() says so.
  std::optional<Key> ReadKey(const std::function<bool()>& stop);

 private:
  void Decode(bool final);
  bool WaitForBytes(int timeoutMs);

  int in_;
  int wakeFd_ = -1;
  std::function<void()> onWake_;
  std::string bytes_;    // read and not yet decoded
  std::deque<Key> keys_;
  KeyDecoder decoder_;
  bool ended_ = false;
};

}  // namespace tol::console
