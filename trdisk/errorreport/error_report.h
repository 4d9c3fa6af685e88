// ErrorReport: the Abort/Retry/Ignore/Fail window, the DOS critical-error handler and the
// floppy error prompt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/console/window_description.h"
#include "trdisk/errorreport/colour_set.h"
#include "trdisk/errorreport/fdc_status.h"

namespace tol::console {
class Console;
}
namespace tol::dos {
class Dos;
}

namespace tol::trdisk {

// Action codes of the DOS critical-error interface.
enum class CriticalAnswer : std::uint8_t { Ignore = 0, Retry = 1, Abort = 2, Fail = 3 };
// What the sector transfer acts on.
enum class FloppyAnswer : std::uint8_t { Retry = 1, Ignore = 2, Fail = 3 };

// DOS critical-error codes with texts of their own.
inline constexpr std::uint8_t critCodeWriteProtected = 0x00;
inline constexpr std::uint8_t critCodeDriveNotReady = 0x02;
inline constexpr std::uint8_t critCodePaperOut = 0x09;

// Longest message the window takes.
inline constexpr std::size_t kMessageCapacity = 81;

// Message window geometry.
inline constexpr int kMessageMinWidth = 30;
inline constexpr int kMessageTop = 14;
inline constexpr int kMessageBottom = 18;
inline constexpr char kAbortRetryLine[] = "Abort,Retry,Ignore,Fail?";

// Text for a floppy status ("" for a status outside the table).
std::string_view FloppyErrorText(FdcStatusCode status);
// Text for a DOS critical-error code.
std::string_view CriticalErrorText(std::uint8_t errorCode);
// The message of the floppy prompt, e.g. ' Drive "A", Sector 17: CRC read error'.
std::string FloppyErrorMessage(std::uint8_t drive, std::uint16_t sector, FdcStatusCode status);
// Inner width of the message window: the text's length + 2, at least 30, at most 77 (a
// wider window would leave the screen; the text is then cut at its inner edge).
int MessageInnerWidth(std::size_t messageLength);
// The message window for a text of the given length (also used by the file error window).
console::WindowSpec MessageWindowSpec(std::size_t messageLength, const ColourSet& colours);

class ErrorReport {
 public:
  // endProgram ends the program through its normal end with exit code 0 (termination
  // procedures run); it does not return. Default: tol::dos::Abort().
  ErrorReport(console::Console& console, const ColourSet& colours,
              std::function<void()> endProgram = {});

  // The message is cut at its first NUL and at 81 characters.
  CriticalAnswer AskAbortRetry(std::string_view message);
  template <std::size_t N>
  CriticalAnswer AskAbortRetry(const char (&message)[N]) {
    return AskAbortRetry(std::string_view(message, N));
  }

  // The DOS critical-error handler: error code (low byte of DI) in, action code (AL) out.
  // Abort never comes back: the program ends.
  std::uint8_t CriticalErrorHandler(std::uint8_t errorCode);
  // Puts CriticalErrorHandler on the DOS critical-error hook; while its window is open the
  // guard against re-entering DOS is lifted. The ErrorReport must outlive dos's use of it.
  void InstallCriticalErrorHandler(dos::Dos& dos);

  // drive 0..3, the first failing logical sector, the driver's status. Abort never comes
  // back: the program ends.
  FloppyAnswer FloppyErrorPrompt(std::uint8_t drive, std::uint16_t sector, FdcStatusCode status);

  console::Console& console() { return console_; }
  const ColourSet& colours() const { return colours_; }

 private:
  [[noreturn]] void EndProgram();

  console::Console& console_;
  ColourSet colours_;
  std::function<void()> endProgram_;
};

}  // namespace tol::trdisk
