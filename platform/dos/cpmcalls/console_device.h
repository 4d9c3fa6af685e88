// The console device behind DOS's standard input and output: bytes to the terminal or a
// pipe, keys byte by byte from the keyboard or a pipe.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tol::dos {

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;

  // The next key if one is waiting, without taking it; never blocks.
  virtual std::optional<std::uint8_t> PeekKey() = 0;
  // Takes the next key, waiting for one; nothing once the input has ended.
  virtual std::optional<std::uint8_t> ReadKey() = 0;
  // True once the input has ended and every key before the end has been taken.
  virtual bool InputEnded() = 0;
  // Waits up to timeoutMs for input (returns at once when a key is waiting or the input has
  // ended); true when a key is waiting. A device that cannot wait returns at once.
  virtual bool WaitForInput(int timeoutMs) {
    (void)timeoutMs;
    return PeekKey().has_value();
  }
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
  void Write(std::uint8_t byte) { Write(std::span<const std::uint8_t>(&byte, 1)); }
};

// Standard input and output of the process (or any two descriptors). On a terminal the
// input is switched to raw mode (no echo, no line editing, no signals from keys, no output
// processing) until Restore() or destruction; a pipe is read as it is, except that a line
// end (LF, or CR LF) becomes the CR that the Enter key gives.
class HostConsole final : public ConsoleDevice {
 public:
  explicit HostConsole(int inputFd = 0, int outputFd = 1);
  ~HostConsole() override;
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;

  // Raw mode on a terminal input; does nothing for a pipe or a file.
  void EnterRawMode();
  // Gives the terminal its saved settings back; safe to call more than once.
  void Restore();
  bool InputIsTerminal() const { return inputTerminal_; }

  std::optional<std::uint8_t> PeekKey() override;
  std::optional<std::uint8_t> ReadKey() override;
  bool InputEnded() override;
  bool WaitForInput(int timeoutMs) override;
  void Write(std::span<const std::uint8_t> bytes) override;
  using ConsoleDevice::Write;

 private:
  bool Fill(int timeoutMs);  // reads what is there (waiting up to timeoutMs, -1 = forever)
  bool CheckedJustNow();     // a look without waiting found nothing a moment ago

  int in_;
  int out_;
  bool inputTerminal_ = false;
  bool raw_ = false;
  bool ended_ = false;
  bool lastWasCr_ = false;
  std::deque<std::uint8_t> pending_;
  std::int64_t lastEmptyLookNs_ = 0;
  struct Saved;
  Saved* saved_ = nullptr;  // terminal settings found at EnterRawMode
};

// A console for tests: keys from a text given in advance, output collected in a string.
class ScriptConsole final : public ConsoleDevice {
 public:
  explicit ScriptConsole(std::string_view keys = {}) { Type(keys); }
  void Type(std::string_view keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }
  const std::string& Output() const { return output_; }
  void ClearOutput() { output_.clear(); }

  std::optional<std::uint8_t> PeekKey() override;
  std::optional<std::uint8_t> ReadKey() override;
  bool InputEnded() override { return keys_.empty(); }
  void Write(std::span<const std::uint8_t> bytes) override;
  using ConsoleDevice::Write;

 private:
  std::deque<char> keys_;
  std::string output_;
};

}  // namespace tol::dos
