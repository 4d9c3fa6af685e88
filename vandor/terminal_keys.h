// The keys of a terminal, read as they are typed by a thread of their own, so that the
// stop key is seen the moment it comes, whatever the program is doing. Every key is kept,
// in the order typed, the stop key too (KeyFeed takes it out); when it comes the thread
// rings the StopSignal. Output goes straight to the console device behind.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "platform/dos/cpmcalls/console_device.h"
#include "vandor/stop_signal.h"

namespace tol::vandor {

class TerminalKeys final : public dos::ConsoleDevice {
 public:
  // input: the terminal's descriptor (in raw mode); output: where the program's output goes.
  TerminalKeys(int input, dos::ConsoleDevice& output, StopSignal& stop);
  ~TerminalKeys() override;
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  // Ends the reading (before the terminal gets its settings back): the keys read so far
  // stay available, and then the input has ended.
  void Stop();

  std::optional<std::uint8_t> PeekKey() override;
  std::optional<std::uint8_t> ReadKey() override;
  bool InputEnded() override;
  bool WaitForInput(int timeoutMs) override;
  void Write(std::span<const std::uint8_t> bytes) override { output_.Write(bytes); }
  using ConsoleDevice::Write;

 private:
  void Read();  // the reading thread

  int input_;
  dos::ConsoleDevice& output_;
  StopSignal& stop_;
  int wake_[2] = {-1, -1};  // a byte here ends the reading thread
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::uint8_t> keys_;
  std::atomic<bool> waiting_{false};  // keys_ is not empty, or the input has ended
  bool ended_ = false;
  std::thread reader_;
};

}  // namespace tol::vandor
