#include "vandor/critical_error.h"

#include <array>
#include <string>

#include "platform/cp437/cp437.h"

namespace tol::vandor {

namespace {
constexpr std::array<std::string_view, 13> diskErrorTexts = {
    "Write protect error", "Unknown device", "Drive not ready", "Unknown command",
    "Data error",          "Internal error", "Seek error",      "Unknown media",
    "Sector not found",    "Printer out",    "Write fault",     "Read fault",
    "General disk error"};
}  // namespace

std::string_view DiskErrorText(dos::CriticalCode code) {
  return diskErrorTexts[code < diskErrorTexts.size() ? code : diskErrorTexts.size() - 1];
}

dos::CriticalAction CriticalErrorPrompt::Ask(const dos::CriticalError& error) {
  // After an Abort the rest of the abandoned operation (the other files of a wildcard
  // delete, the close after a failed write) fails without asking again.
  if (state_.abortRequested) return dos::CriticalAction::fail;
  std::string text(DiskErrorText(error.code));
  text += " on drive ";
  text.push_back(static_cast<char>('A' + error.drive));
  text += ":\r\n(A)bort or (R)etry? ";
  console_.WriteText(text);
  for (;;) {
    const dos::ConsoleResult key = console_.RawInput();
    if (key.status == dos::ConsoleStatus::inputEnded) {
      state_.inputEnded = true;
      state_.abortRequested = true;
      return dos::CriticalAction::fail;
    }
    if (key.value == dos::keyCtrlC) {
      console_.WriteText("^C\r\n");
      state_.abortRequested = true;
      return dos::CriticalAction::fail;
    }
    const std::uint8_t answer = cp437::AsciiUpper(key.value);
    if (answer == 'A' || answer == 'R') {
      console_.DirectIo(answer);
      console_.WriteText("\r\n");
      if (answer == 'R') return dos::CriticalAction::retry;
      state_.abortRequested = true;
      return dos::CriticalAction::fail;
    }
    console_.DirectIo(dos::charBell);
  }
}

}  // namespace tol::vandor
