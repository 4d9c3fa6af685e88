#include "vandor/key_feed.h"

#include "platform/console/keys.h"

namespace tol::vandor {

namespace {
constexpr std::uint8_t esc = 0x1B;
}

void KeyFeed::SetTerminal(CpmTerminal kind, bool keysFromTerminal) {
  translateKeys_ = keysFromTerminal && kind != CpmTerminal::raw;
  if (kind == CpmTerminal::ansi || kind == CpmTerminal::raw) {
    screen_.reset();
  } else {
    screen_.emplace(kind);
  }
}

void KeyFeed::Write(std::span<const std::uint8_t> bytes) {
  if (!screen_) {
    host_.Write(bytes);
    return;
  }
  std::string out;
  for (const std::uint8_t b : bytes) screen_->Put(b, out);
  host_.Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
}

void KeyFeed::ProgramEnded() {
  inProgram_ = false;
  if (!screen_) return;
  const std::string reset = screen_->Reset();
  if (!reset.empty()) {
    host_.Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(reset.data()), reset.size()));
  }
}

void KeyFeed::FlushSequence() {
  buffer_.insert(buffer_.end(), sequence_.begin(), sequence_.end());
  sequence_.clear();
}

bool KeyFeed::Take(std::uint8_t key) {
  if (key == stopKey) {
    stop_ = true;
    return false;
  }
  if (!translateKeys_) {
    buffer_.push_back(key);
    return true;
  }
  if (sequence_.empty()) {
    if (key == esc) {
      sequence_.push_back(static_cast<char>(key));
    } else {
      buffer_.push_back(key);
    }
    return true;
  }
  sequence_.push_back(static_cast<char>(key));
  if (const auto keys = KeySequences::Mapped(sequence_)) {
    buffer_.insert(buffer_.end(), keys->begin(), keys->end());
    sequence_.clear();
  } else if (!KeySequences::Prefix(sequence_)) {
    FlushSequence();
  }
  return true;
}

void KeyFeed::TakeWaiting() {
  for (;;) {
    while (host_.PeekKey()) {
      if (const auto key = host_.ReadKey()) Take(*key);
    }
    if (sequence_.empty()) return;
    // Esc and nothing after it for a moment: the Esc key itself.
    if (!host_.WaitForInput(escapeWaitMs)) {
      FlushSequence();
      return;
    }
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
    // The stop key ends a program's read: the program is ended after the call.
    if (stop_ && inProgram_) return std::nullopt;
    if (!sequence_.empty()) {
      TakeWaiting();
      continue;
    }
    const auto key = host_.ReadKey();
    if (!key) return std::nullopt;
    Take(*key);
  }
  const std::uint8_t key = buffer_.front();
  buffer_.pop_front();
  if (!breakKey) {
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
