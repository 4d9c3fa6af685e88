#include "trdisk/errorreport/error_report.h"

#include <algorithm>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_frame.h"

namespace tol::trdisk {
namespace {

// The widest window that fits: X1 = (80 - w) div 2 and X2 = X1 + w + 1 <= 79.
constexpr int kMaxInnerWidth = console::kScreenColumns - 3;
constexpr int kMessageRow = 1;  // row of the message inside the window
constexpr int kQuestionRow = 2;
constexpr int kQuestionColumn = 2;
constexpr int kDriveLetterBase = 'A';

// Drive "X", Sector n: text
constexpr std::string_view kDrivePrefix = " Drive \"";
constexpr std::string_view kSectorPrefix = "\", Sector ";
constexpr std::string_view kTextPrefix = ": ";

std::string_view CutMessage(std::string_view message) {
  auto nul = message.find('\0');
  if (nul != std::string_view::npos) message = message.substr(0, nul);
  return message.substr(0, std::min(message.size(), kMessageCapacity));
}

void AppendCut(std::string& out, std::string_view piece) {
  if (out.size() >= kMessageCapacity) return;
  out.append(piece.substr(0, kMessageCapacity - out.size()));
}

}  // namespace

std::string_view FloppyErrorText(FdcStatusCode status) {
  switch (status) {
    case fdcAddressMark: return "Can not locate address mark";
    case fdcWriteProtect: return "Floppy write protected";
    case fdcSectorNotFound: return "Sector not found";
    case fdcDmaOverrun: return "DMA overrun error";
    case fdcDmaBoundary: return "DMA attempted across 64K boundary";
    case fdcCrc: return "CRC read error";
    case fdcController: return "Floppy controller failure";
    case fdcSeek: return "Seek operation failed";
    case fdcTimeout: return "Floppy drive not ready";
    default: return "";
  }
}

std::string_view CriticalErrorText(std::uint8_t errorCode) {
  switch (errorCode) {
    case critCodeWriteProtected: return "Disk write protected";
    case critCodeDriveNotReady: return "Drive not ready";
    case critCodePaperOut: return "Printer out of paper";
    default: return "Disk error";
  }
}

std::string FloppyErrorMessage(std::uint8_t drive, std::uint16_t sector, FdcStatusCode status) {
  std::string message;
  AppendCut(message, kDrivePrefix);
  const char letter = static_cast<char>(kDriveLetterBase + drive);
  AppendCut(message, std::string_view(&letter, 1));
  AppendCut(message, kSectorPrefix);
  AppendCut(message, std::to_string(sector));
  AppendCut(message, kTextPrefix);
  AppendCut(message, FloppyErrorText(status));
  return message;
}

int MessageInnerWidth(std::size_t messageLength) {
  const int len = static_cast<int>(std::min(messageLength, kMessageCapacity));
  return std::min(std::max(len + 2, kMessageMinWidth), kMaxInnerWidth);
}

console::WindowSpec MessageWindowSpec(std::size_t messageLength, const ColourSet& colours) {
  const int w = MessageInnerWidth(messageLength);
  const int x1 = std::max(0, (console::kScreenColumns - w) / 2);
  return console::FramedWindow(static_cast<std::uint16_t>(x1), kMessageTop, static_cast<std::uint16_t>(x1 + w + 1),
                               kMessageBottom, colours.messageFore, colours.messageBack, console::doubleLineFrame,
                               true, true);
}

ErrorReport::ErrorReport(console::Console& console, const ColourSet& colours, std::function<void()> endProgram)
    : console_(console), colours_(colours), endProgram_(std::move(endProgram)) {}

void ErrorReport::EndProgram() {
  if (endProgram_) endProgram_();
  dos::Abort();
}

CriticalAnswer ErrorReport::AskAbortRetry(std::string_view message) {
  message = CutMessage(message);
  // A message too long for the screen is cut at the window's inner edge.
  const int w = MessageInnerWidth(message.size());
  message = message.substr(0, std::min(message.size(), static_cast<std::size_t>(w)));
  const int len = static_cast<int>(message.size());
  // The prompt comes in the middle of someone else's output (a DOS call, a transfer):
  // that output goes on in its own window afterwards, which need not be the top one.
  const console::WindowHandle interrupted = console_.CurrentWindow();
  console::WindowHandle window =
      console_.OpenWindow(console::CentredOn(console_.Size(), MessageWindowSpec(message.size(), colours_)));
  console_.MoveCursor((w - len) / 2, kMessageRow);
  console_.WriteText(message);
  console_.MoveCursor(kQuestionColumn, kQuestionRow);
  console_.WriteText(kAbortRetryLine);
  while (console_.KeyWaiting()) console_.ReadKey();
  CriticalAnswer answer = CriticalAnswer::Abort;
  bool answered = false;
  while (!answered) {
    std::uint8_t key = console_.ReadKey();
    if (console_.InputEnded()) break;  // nobody left to answer: the program ends
    if (key == console::keyExtended) {
      console_.ReadKey();  // function and cursor keys are read whole and ignored
      continue;
    }
    answered = true;
    switch (key) {
      case 'A': case 'a': answer = CriticalAnswer::Abort; break;
      case 'R': case 'r': answer = CriticalAnswer::Retry; break;
      case 'I': case 'i': answer = CriticalAnswer::Ignore; break;
      case 'F': case 'f': answer = CriticalAnswer::Fail; break;
      default: answered = false; break;
    }
  }
  console_.CloseWindow(window);
  if (console_.IsOpen(interrupted)) console_.SelectWindow(interrupted);
  return answer;
}

std::uint8_t ErrorReport::CriticalErrorHandler(std::uint8_t errorCode) {
  CriticalAnswer answer = AskAbortRetry(CriticalErrorText(errorCode));
  if (answer == CriticalAnswer::Abort) EndProgram();
  return static_cast<std::uint8_t>(answer);
}

void ErrorReport::InstallCriticalErrorHandler(dos::Dos& dos) {
  dos.SetCriticalErrorHandler([this, &dos](const dos::CriticalError& error) {
    dos::Dos::GuardLift lift(dos);
    return static_cast<dos::CriticalAction>(CriticalErrorHandler(error.code));
  });
}

FloppyAnswer ErrorReport::FloppyErrorPrompt(std::uint8_t drive, std::uint16_t sector, FdcStatusCode status) {
  switch (AskAbortRetry(FloppyErrorMessage(drive, sector, status))) {
    case CriticalAnswer::Ignore: return FloppyAnswer::Ignore;
    case CriticalAnswer::Retry: return FloppyAnswer::Retry;
    case CriticalAnswer::Fail: return FloppyAnswer::Fail;
    case CriticalAnswer::Abort: break;
  }
  EndProgram();
}

}  // namespace tol::trdisk
