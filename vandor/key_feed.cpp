#include "vandor/key_feed.h"

#include "platform/console/keys.h"

namespace tol::vandor {

bool KeyFeed::Take(std::uint8_t key) {
  if (key == stopKey) {
    stop_ = true;
    return false;
  }
  buffer_.push_back(key);
  return true;
}

void KeyFeed::TakeWaiting() {
  while (host_.PeekKey()) {
    if (const auto key = host_.ReadKey()) Take(*key);
  }
}

bool KeyFeed::TakeStop() {
  TakeWaiting();
  const bool stop = stop_;
  stop_ = false;
  return stop;
}

bool KeyFeed::Held() {
  if (!typedAhead_ || open_ || buffer_.empty()) return false;
  if (buffer_.front() == console::keyCtrlC) return false;
  if (++heldPolls_ >= heldPollLimit) open_ = true;
  return !open_;
}

std::optional<std::uint8_t> KeyFeed::PeekKey() {
  if (buffer_.empty()) TakeWaiting();
  if (buffer_.empty() || Held()) return std::nullopt;
  return buffer_.front();
}

std::optional<std::uint8_t> KeyFeed::ReadKey() {
  // A read that waits asks for the next line, unless what it takes is a Ctrl-C.
  const bool breakKey = !buffer_.empty() && buffer_.front() == console::keyCtrlC;
  if (!breakKey) open_ = true;
  while (buffer_.empty()) {
    const auto key = host_.ReadKey();
    if (!key) return std::nullopt;
    Take(*key);
  }
  const std::uint8_t key = buffer_.front();
  buffer_.pop_front();
  if (key == console::keyEnter && !breakKey) {
    open_ = false;
    heldPolls_ = 0;
  }
  return key;
}

bool KeyFeed::InputEnded() {
  if (!buffer_.empty()) return false;
  TakeWaiting();
  return buffer_.empty() && host_.InputEnded();
}

bool KeyFeed::WaitForInput(int timeoutMs) {
  // Called by a poll loop that has gone idle: the program waits for a key.
  open_ = true;
  if (buffer_.empty()) {
    host_.WaitForInput(timeoutMs);
    TakeWaiting();
  }
  return !buffer_.empty();
}

}  // namespace tol::vandor
