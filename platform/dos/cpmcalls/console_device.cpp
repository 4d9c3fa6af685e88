#include "platform/dos/cpmcalls/console_device.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console/keys.h"

namespace tol::dos {

namespace {
constexpr std::size_t readChunk = 4096;
// A program that polls the console asks hundreds of thousands of times a second; within
// this time after a look found nothing, another look without waiting is answered from
// that one instead of by a system call. A key is seen at most this much later.
constexpr std::int64_t emptyLookReuseNs = 50000;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

struct HostConsole::Saved {
  termios settings{};
};

HostConsole::HostConsole(int inputFd, int outputFd)
    : in_(inputFd), out_(outputFd), inputTerminal_(isatty(inputFd) == 1) {}

HostConsole::~HostConsole() {
  Restore();
  delete saved_;
}

void HostConsole::EnterRawMode() {
  if (!inputTerminal_ || raw_) return;
  if (!saved_) saved_ = new Saved;
  if (tcgetattr(in_, &saved_->settings) != 0) return;
  termios raw = saved_->settings;
  // Keys byte by byte, as typed: no line editing, echo, signal keys, flow control or
  // CR/LF translation; output bytes go to the terminal unchanged.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(in_, TCSADRAIN, &raw) == 0) raw_ = true;
}

void HostConsole::Restore() {
  if (!raw_ || !saved_) return;
  tcsetattr(in_, TCSADRAIN, &saved_->settings);
  raw_ = false;
}

bool HostConsole::CheckedJustNow() { return NowNs() - lastEmptyLookNs_ < emptyLookReuseNs; }

bool HostConsole::Fill(int timeoutMs) {
  if (ended_) return false;
  if (timeoutMs == 0 && CheckedJustNow()) return false;
  pollfd p{in_, POLLIN, 0};
  const int ready = poll(&p, 1, timeoutMs);
  if (ready < 0) return false;  // interrupted: the caller asks again
  if (ready == 0) {
    if (timeoutMs == 0) lastEmptyLookNs_ = NowNs();
    return false;
  }
  std::uint8_t buffer[readChunk];
  const ssize_t n = read(in_, buffer, sizeof buffer);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return false;
    ended_ = true;
    return false;
  }
  if (n == 0) {
    ended_ = true;
    return false;
  }
  for (ssize_t i = 0; i < n; ++i) {
    std::uint8_t b = buffer[i];
    if (!inputTerminal_) {
      // A script's line end is the Enter key's CR; CR LF counts once.
      if (b == console::keyLineFeed) {
        if (lastWasCr_) {
          lastWasCr_ = false;
          continue;
        }
        b = console::keyEnter;
      } else {
        lastWasCr_ = b == console::keyEnter;
      }
    }
    pending_.push_back(b);
  }
  return true;
}

std::optional<std::uint8_t> HostConsole::PeekKey() {
  if (pending_.empty()) Fill(0);
  if (pending_.empty()) return std::nullopt;
  return pending_.front();
}

std::optional<std::uint8_t> HostConsole::ReadKey() {
  while (pending_.empty() && !ended_) Fill(-1);
  if (pending_.empty()) return std::nullopt;
  const std::uint8_t b = pending_.front();
  pending_.pop_front();
  return b;
}

bool HostConsole::WaitForInput(int timeoutMs) {
  if (pending_.empty()) Fill(timeoutMs);
  return !pending_.empty();
}

bool HostConsole::InputEnded() {
  if (pending_.empty() && !ended_) Fill(0);
  return pending_.empty() && ended_;
}

void HostConsole::Write(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(out_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // output gone (closed pipe): the program goes on without it
    }
    done += static_cast<std::size_t>(n);
  }
}

std::optional<std::uint8_t> ScriptConsole::PeekKey() {
  if (keys_.empty()) return std::nullopt;
  return static_cast<std::uint8_t>(keys_.front());
}

std::optional<std::uint8_t> ScriptConsole::ReadKey() {
  if (keys_.empty()) return std::nullopt;
  const auto b = static_cast<std::uint8_t>(keys_.front());
  keys_.pop_front();
  return b;
}

void ScriptConsole::Write(std::span<const std::uint8_t> bytes) {
  output_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace tol::dos
