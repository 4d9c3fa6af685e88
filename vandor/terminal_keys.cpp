#include "vandor/terminal_keys.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "vandor/key_feed.h"

namespace tol::vandor {

namespace {
constexpr std::size_t readChunk = 4096;
}

TerminalKeys::TerminalKeys(int input, dos::ConsoleDevice& output, StopSignal& stop)
    : input_(input), output_(output), stop_(stop) {
  if (pipe2(wake_, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  // Every signal, the stop signal and the terminating ones among them, goes to the
  // other threads: the reader's mask blocks them all.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  reader_ = std::thread([this] { Read(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TerminalKeys::~TerminalKeys() {
  Stop();
  for (const int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

void TerminalKeys::Stop() {
  if (!reader_.joinable()) return;
  const char end = 0;
  while (write(wake_[1], &end, 1) < 0 && errno == EINTR) {
  }
  reader_.join();
}

void TerminalKeys::Read() {
  std::uint8_t buffer[readChunk];
  for (;;) {
    pollfd fds[2] = {{input_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if (fds[0].revents == 0) continue;
    const ssize_t n = read(input_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // hung up
    bool stopKeyCame = false;
    {
      const std::lock_guard lock(mutex_);
      for (ssize_t i = 0; i < n; ++i) {
        keys_.push_back(buffer[i]);
        stopKeyCame = stopKeyCame || buffer[i] == stopKey;
      }
      waiting_ = true;
    }
    arrived_.notify_all();
    // After the key is in keys_: whoever answers the ring finds it there.
    if (stopKeyCame) stop_.Ring();
  }
  {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    waiting_ = true;
  }
  arrived_.notify_all();
}

std::optional<std::uint8_t> TerminalKeys::PeekKey() {
  // Programs poll hundreds of thousands of times a second: no lock while nothing came.
  if (!waiting_) return std::nullopt;
  const std::lock_guard lock(mutex_);
  if (keys_.empty()) return std::nullopt;
  return keys_.front();
}

std::optional<std::uint8_t> TerminalKeys::ReadKey() {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [this] { return !keys_.empty() || ended_; });
  if (keys_.empty()) return std::nullopt;
  const std::uint8_t key = keys_.front();
  keys_.pop_front();
  waiting_ = !keys_.empty() || ended_;
  return key;
}

bool TerminalKeys::InputEnded() {
  const std::lock_guard lock(mutex_);
  return keys_.empty() && ended_;
}

bool TerminalKeys::WaitForInput(int timeoutMs) {
  std::unique_lock lock(mutex_);
  const auto came = [this] { return !keys_.empty() || ended_; };
  if (timeoutMs < 0) {
    arrived_.wait(lock, came);
  } else {
    arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), came);
  }
  return !keys_.empty();
}

}  // namespace tol::vandor
