// DOS's numbered console functions 01h-0Bh with its Ctrl-C checking, the break state
// (33h) and the Ctrl-C handler slot (interrupt 23h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/console/keys.h"
#include "platform/dos/cpmcalls/console_device.h"
#include "platform/dos/cpmcalls/fcb.h"

namespace tol::dos {

// The console functions read the same keys as the screen programs.
using console::keyBackspace;
using console::keyCtrlC;
using console::keyDelete;
using console::keyEnter;
using console::keyEscape;
using console::keyLineFeed;
using console::keyTab;
inline constexpr std::uint8_t charBell = 0x07;
inline constexpr std::uint8_t directInputRequest = 0xFF;  // 06h with DL = FFh reads
inline constexpr std::uint8_t stringTerminator = '$';     // end of a 09h string

// How a console function ended.
enum class ConsoleStatus : std::uint8_t {
  ok,
  broken,      // Ctrl-C was seen and the Ctrl-C handler abandoned the function
  inputEnded,  // the function needed a key and the input has ended for good
};

struct ConsoleResult {
  std::uint8_t value = 0;  // AL
  ConsoleStatus status = ConsoleStatus::ok;
  bool ok() const { return status == ConsoleStatus::ok; }
};

// What the Ctrl-C handler tells DOS: run the interrupted function again from its start,
// or abandon it (the caller sees ConsoleStatus::broken and carries the abort out).
enum class BreakAnswer : std::uint8_t { restart, abandon };

class DosConsole {
 public:
  using BreakHandler = std::function<BreakAnswer()>;

  // Once the input has ended, a program that polls the status this often in a row with
  // nothing else happening on the console waits for a key that can never come.
  static constexpr std::uint32_t endedPollLimit = 1000000;

  explicit DosConsole(ConsoleDevice& device) : device_(device) {}

  // Interrupt 23h. Without a handler a Ctrl-C abandons the function.
  void SetBreakHandler(BreakHandler handler) { breakHandler_ = std::move(handler); }

  ConsoleResult ReadWithEcho();                  // 01h
  ConsoleResult Output(std::uint8_t ch);         // 02h
  ConsoleResult AuxInput();                      // 03h: no auxiliary device, gives 1Ah
  ConsoleResult AuxOutput(std::uint8_t ch);      // 04h: no auxiliary device, discarded
  ConsoleResult PrinterOutput(std::uint8_t ch);  // 05h: no printer, discarded
  ConsoleResult DirectIo(std::uint8_t dl);       // 06h; value 0 when no key (ZF set)
  bool DirectInputEmpty() const { return directEmpty_; }  // ZF after 06h with DL = FFh
  ConsoleResult RawInput();                      // 07h
  ConsoleResult InputNoEcho();                   // 08h
  ConsoleResult PrintString(MemRef text);        // 09h, string ended by '$'
  // 0Ah: buffer byte 0 = maximum including the CR, byte 1 := count, then the line and CR.
  ConsoleResult BufferedInput(MemRef buffer);
  ConsoleResult Status();                        // 0Bh: FFh when a key waits, else 00h
  // 0Bh for a caller that hands a Ctrl-C on to a program which echoes it itself: the
  // Ctrl-C handler runs, but "^C" is not printed.
  ConsoleResult StatusWithoutEcho();

  // 33h
  bool BreakChecking() const { return breakChecking_; }
  void SetBreakChecking(bool on) { breakChecking_ = on; }

  // Writes text with the processing of 02h but without Ctrl-C checks (messages of the
  // system itself).
  void WriteText(std::string_view text);

  ConsoleDevice& Device() { return device_; }

 private:
  ConsoleStatus CheckBreak();         // takes a waiting Ctrl-C
  ConsoleStatus Break(bool echo = true);  // "^C" CR LF and the handler
  ConsoleResult StatusCheck(bool echo);
  void Emit(std::string& out, std::uint8_t ch);  // with tab expansion and column tracking
  void Send(const std::string& out);
  void Put(std::uint8_t ch);
  ConsoleResult ReadKeyForInput(bool checkBreak);
  void NoteActivity() { idlePolls_ = 0; }
  bool IdlePoll();                    // true when a poll loop has to end

  ConsoleDevice& device_;
  BreakHandler breakHandler_;
  bool breakChecking_ = false;
  bool directEmpty_ = false;
  unsigned column_ = 0;
  std::uint32_t idlePolls_ = 0;
};

}  // namespace tol::dos
