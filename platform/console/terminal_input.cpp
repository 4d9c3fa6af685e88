#include "platform/console/terminal_input.h"

#include <cerrno>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>  // tigetstr; its capability macros are not used below
#undef lines
#undef columns

namespace tol::console {
namespace {

constexpr std::size_t kReadChunk = 256;
constexpr int kMsPerSecond = 1000;
constexpr long kNsPerMs = 1000000L;

long NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * kMsPerSecond + t.tv_nsec / kNsPerMs;
}

// Terminal-description key strings that add to the built-in table.
struct CapabilityKey {
  const char* name;
  Key key;
};
const CapabilityKey kCapabilityKeys[] = {
    {"kf1", ExtendedKey(scanF1)},          {"kf2", ExtendedKey(scanF1 + 1)},
    {"kf3", ExtendedKey(scanF1 + 2)},      {"kf4", ExtendedKey(scanF1 + 3)},
    {"kf5", ExtendedKey(scanF1 + 4)},      {"kf6", ExtendedKey(scanF1 + 5)},
    {"kf7", ExtendedKey(scanF1 + 6)},      {"kf8", ExtendedKey(scanF1 + 7)},
    {"kf9", ExtendedKey(scanF1 + 8)},      {"kf10", ExtendedKey(scanF10)},
    {"khome", ExtendedKey(scanHome)},      {"kend", ExtendedKey(scanEnd)},
    {"kpp", ExtendedKey(scanPgUp)},        {"knp", ExtendedKey(scanPgDn)},
    {"kich1", ExtendedKey(scanIns)},       {"kdch1", ExtendedKey(scanDel)},
    {"kcuu1", ExtendedKey(scanUp)},        {"kcud1", ExtendedKey(scanDown)},
    {"kcub1", ExtendedKey(scanLeft)},      {"kcuf1", ExtendedKey(scanRight)},
    {"kcbt", ExtendedKey(scanShiftTab)},
};

}  // namespace

void TerminalInput::LoadCapabilityKeys() {
  for (const auto& k : kCapabilityKeys) {
    char* value = tigetstr(k.name);
    if (!value || value == reinterpret_cast<char*>(-1) || value[0] == '\0') continue;
    // A lone Esc or a plain character is no extended key.
    if (value[0] != '\x1b' || value[1] == '\0') continue;
    decoder_.AddSequence(value, k.key);
  }
}

void TerminalInput::SetWake(int wakeFd, std::function<void()> onWake) {
  wakeFd_ = wakeFd;
  onWake_ = std::move(onWake);
}

// Moves decodable keys from the byte buffer to the key queue.
void TerminalInput::Decode(bool final) {
  while (!bytes_.empty()) {
    auto r = decoder_.DecodeWith(bytes_, !final);
    if (r.status == KeyDecoder::Status::incomplete) return;
    if (r.status == KeyDecoder::Status::key) keys_.push_back(r.key);
    bytes_.erase(0, r.consumed);
  }
}

// Waits up to timeoutMs (-1 = for ever) for input bytes; false on a time-out or the end.
bool TerminalInput::WaitForBytes(int timeoutMs) {
  const long start = NowMs();
  auto wake = [&] {
    if (onWake_) onWake_();
  };
  while (true) {
    pollfd fds[2] = {{in_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int left = timeoutMs;
    if (timeoutMs > 0) {
      left = static_cast<int>(timeoutMs - (NowMs() - start));
      if (left < 0) left = 0;
    }
    int n = poll(fds, wakeFd_ >= 0 ? 2 : 1, left);
    if (n < 0) {
      if (errno == EINTR) {
        wake();
        if (timeoutMs < 0) return false;  // the caller looks whether it should stop waiting
        continue;
      }
      return false;
    }
    if (n == 0) return false;
    if (wakeFd_ >= 0 && (fds[1].revents & POLLIN)) {
      wake();
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        if (timeoutMs < 0) return false;
        continue;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[kReadChunk];
      ssize_t got = ::read(in_, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        ended_ = true;
        return false;
      }
      bytes_.append(buffer, static_cast<std::size_t>(got));
      return true;
    }
  }
}

bool TerminalInput::KeyWaiting() {
  if (!keys_.empty()) return true;
  if (ended_) return false;
  while (WaitForBytes(0)) {
  }
  Decode(false);
  if (keys_.empty() && !bytes_.empty()) {
    // An Esc that may start a sequence: give the rest its moment.
    if (WaitForBytes(kEscapeDelayMs)) Decode(false);
    Decode(true);
  }
  return !keys_.empty();
}

std::optional<Key> TerminalInput::ReadKey(const std::function<bool()>& stop) {
  while (keys_.empty()) {
    if (ended_ || stop()) return std::nullopt;
    if (bytes_.empty()) {
      WaitForBytes(-1);
      Decode(false);
      continue;
    }
    if (WaitForBytes(kEscapeDelayMs)) {
      Decode(false);
    } else {
      Decode(true);
    }
  }
  Key k = keys_.front();
  keys_.pop_front();
  return k;
}

}  // namespace tol::console
