// The keys a CP/M program gets, between the host console and the DOS console functions.
//
// Input from a pipe or a file is handed over as a patient person types it: each key is
// held back until the program asks for input (a read that waits, or a poll loop that has
// gone idle, which IdleWait reports by waiting on the console), and then stays available,
// to polls too, until it has been read. A program that polls the console status while it
// computes (MBASIC between statements, DDT while it lists, Turbo Pascal while it compiles)
// thus sees no key there, as it would not while a person waits for its prompt; and of a
// script's "CR" for Turbo's menu the R waits for the menu after the compile. A Ctrl-C at
// the head of the held input is never held: it keeps its meaning. A program that polls
// forever without going idle gets the key after heldPollLimit polls.
//
// The stop key (Ctrl-\, which CP/M programs do not use) never reaches the program: it is
// taken out of the input wherever it is and remembered, and the emulator ends the program;
// a read that waits for a key while a program runs ends at it with no key.
//
// For the terminal a program was installed for, the keys of a host terminal's cursor and
// editing keys become the WordStar keys (a lone Esc is told from the start of such a key by
// a short wait), and the program's output goes through its ScreenTranslator.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/dos/cpmcalls/console_device.h"
#include "vandor/terminal_translation.h"

namespace tol::vandor {

inline constexpr std::uint8_t stopKey = 0x1C;  // Ctrl-backslash

class KeyFeed final : public dos::ConsoleDevice {
 public:
  static constexpr std::uint32_t heldPollLimit = 500000;
  static constexpr int escapeWaitMs = 25;  // for the rest of a key's sequence after Esc

  // typedAhead: the input is a pipe or a file, whose lines are held back as above.
  KeyFeed(dos::ConsoleDevice& host, bool typedAhead) : host_(host), typedAhead_(typedAhead) {}

  std::optional<std::uint8_t> PeekKey() override;
  std::optional<std::uint8_t> ReadKey() override;
  bool InputEnded() override;
  bool WaitForInput(int timeoutMs) override;
  void Write(std::span<const std::uint8_t> bytes) override;
  using ConsoleDevice::Write;

  // Takes in what the host has and reports whether the stop key has come since the last
  // call (it is forgotten then).
  bool TakeStop();
  // Whether the stop key has come, without forgetting it.
  bool StopPending() const { return stop_; }
  bool FromTerminal() const { return !typedAhead_; }

  // A program starts: a stop key that came before it is forgotten.
  void ProgramStarted() {
    stop_ = false;
    inProgram_ = true;
  }

  // The terminal the programs were installed for; keysFromTerminal: the input is a
  // terminal, whose key sequences are translated (in every setting but raw).
  void SetTerminal(CpmTerminal kind, bool keysFromTerminal);
  // A program has ended: attributes and cursor it changed go back to normal.
  void ProgramEnded();

 private:
  void TakeWaiting();  // everything the host has now, without waiting
  bool Take(std::uint8_t key);  // into the buffer; false for the stop key
  bool Held();          // the head of the buffer is held back
  void FlushSequence();  // a begun key sequence that is none: its bytes as they came

  dos::ConsoleDevice& host_;
  bool typedAhead_;
  bool open_ = false;  // the next key has been asked for
  bool stop_ = false;
  bool inProgram_ = false;  // between ProgramStarted() and ProgramEnded()
  std::uint32_t heldPolls_ = 0;
  std::deque<std::uint8_t> buffer_;
  bool translateKeys_ = false;
  std::string sequence_;  // the start of a key's escape sequence
  std::optional<ScreenTranslator> screen_;
};

}  // namespace tol::vandor
