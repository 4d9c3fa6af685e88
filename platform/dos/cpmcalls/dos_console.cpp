#include "platform/dos/cpmcalls/dos_console.h"

#include <string>

namespace tol::dos {

namespace {
constexpr unsigned tabWidth = 8;
constexpr std::uint8_t auxEndOfFile = 0x1A;  // what reading a device with no data gives
constexpr std::uint8_t firstPrintable = 0x20;
constexpr std::uint8_t controlEchoOffset = 0x40;  // ^A for 01h and so on
constexpr std::size_t bufferMaxOffset = 0;
constexpr std::size_t bufferCountOffset = 1;
constexpr std::size_t bufferTextOffset = 2;
constexpr std::uint8_t statusWaiting = 0xFF;
}  // namespace

void DosConsole::Emit(std::string& out, std::uint8_t ch) {
  if (ch == keyTab) {
    do {
      out.push_back(' ');
      ++column_;
    } while (column_ % tabWidth != 0);
    return;
  }
  out.push_back(static_cast<char>(ch));
  if (ch == keyEnter) {
    column_ = 0;
  } else if (ch == keyBackspace) {
    if (column_ > 0) --column_;
  } else if (ch >= firstPrintable) {
    ++column_;
  }
}

void DosConsole::Send(const std::string& out) {
  device_.Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
}

void DosConsole::Put(std::uint8_t ch) {
  std::string out;
  Emit(out, ch);
  Send(out);
}

void DosConsole::WriteText(std::string_view text) {
  NoteActivity();
  std::string out;
  for (const char c : text) Emit(out, static_cast<std::uint8_t>(c));
  Send(out);
}

ConsoleStatus DosConsole::Break(bool echo) {
  if (echo) {
    WriteText("^C\r\n");
  } else {
    NoteActivity();
  }
  if (breakHandler_ && breakHandler_() == BreakAnswer::restart) return ConsoleStatus::ok;
  return ConsoleStatus::broken;
}

ConsoleStatus DosConsole::CheckBreak() {
  const auto key = device_.PeekKey();
  if (!key || *key != keyCtrlC) return ConsoleStatus::ok;
  device_.ReadKey();
  NoteActivity();
  return Break();
}

bool DosConsole::IdlePoll() {
  if (!device_.InputEnded()) return false;
  return ++idlePolls_ >= endedPollLimit;
}

ConsoleResult DosConsole::ReadKeyForInput(bool checkBreak) {
  for (;;) {
    const auto key = device_.ReadKey();
    if (!key) return {0, ConsoleStatus::inputEnded};
    NoteActivity();
    if (checkBreak && *key == keyCtrlC) {
      if (Break() == ConsoleStatus::broken) return {0, ConsoleStatus::broken};
      continue;  // the handler asked for the function again
    }
    return {*key, ConsoleStatus::ok};
  }
}

ConsoleResult DosConsole::ReadWithEcho() {
  const ConsoleResult r = ReadKeyForInput(true);
  if (r.ok()) Put(r.value);
  return r;
}

ConsoleResult DosConsole::Output(std::uint8_t ch) {
  NoteActivity();
  if (CheckBreak() == ConsoleStatus::broken) return {0, ConsoleStatus::broken};
  Put(ch);
  return {ch, ConsoleStatus::ok};
}

ConsoleResult DosConsole::AuxInput() {
  if (CheckBreak() == ConsoleStatus::broken) return {0, ConsoleStatus::broken};
  return {auxEndOfFile, ConsoleStatus::ok};
}

ConsoleResult DosConsole::AuxOutput(std::uint8_t ch) {
  if (CheckBreak() == ConsoleStatus::broken) return {0, ConsoleStatus::broken};
  return {ch, ConsoleStatus::ok};
}

ConsoleResult DosConsole::PrinterOutput(std::uint8_t ch) {
  if (CheckBreak() == ConsoleStatus::broken) return {0, ConsoleStatus::broken};
  return {ch, ConsoleStatus::ok};
}

ConsoleResult DosConsole::DirectIo(std::uint8_t dl) {
  if (dl != directInputRequest) {
    NoteActivity();
    Put(dl);
    return {dl, ConsoleStatus::ok};
  }
  if (const auto key = device_.PeekKey()) {
    device_.ReadKey();
    NoteActivity();
    directEmpty_ = false;
    return {*key, ConsoleStatus::ok};
  }
  directEmpty_ = true;
  if (IdlePoll()) return {0, ConsoleStatus::inputEnded};
  return {0, ConsoleStatus::ok};
}

ConsoleResult DosConsole::RawInput() { return ReadKeyForInput(false); }

ConsoleResult DosConsole::InputNoEcho() { return ReadKeyForInput(true); }

ConsoleResult DosConsole::PrintString(MemRef text) {
  NoteActivity();
  if (CheckBreak() == ConsoleStatus::broken) return {0, ConsoleStatus::broken};
  // A string without its '$' ends after one pass over the whole memory.
  std::string out;
  for (std::size_t i = 0; i < text.memory.size(); ++i) {
    const std::uint8_t ch = text.Byte(i);
    if (ch == stringTerminator) break;
    Emit(out, ch);
  }
  Send(out);
  return {stringTerminator, ConsoleStatus::ok};
}

ConsoleResult DosConsole::BufferedInput(MemRef buffer) {
  const std::uint8_t maximum = buffer.Byte(bufferMaxOffset);
  if (maximum == 0) return {0, ConsoleStatus::ok};
  std::uint8_t count = 0;
  const auto finish = [&] {
    buffer.SetByte(bufferTextOffset + count, keyEnter);
    buffer.SetByte(bufferCountOffset, count);
    Put(keyEnter);
  };
  for (;;) {
    const ConsoleResult key = ReadKeyForInput(true);
    if (key.status == ConsoleStatus::broken) return key;
    if (key.status == ConsoleStatus::inputEnded) {
      // A last line without its line end still counts as typed.
      if (count == 0) return key;
      finish();
      return {0, ConsoleStatus::ok};
    }
    const std::uint8_t ch = key.value;
    if (ch == keyEnter) {
      finish();
      return {0, ConsoleStatus::ok};
    }
    if (ch == keyBackspace || ch == keyDelete) {
      if (count > 0) {
        const std::uint8_t gone = buffer.Byte(bufferTextOffset + count - 1);
        --count;
        const int width = gone < firstPrintable && gone != keyTab ? 2 : 1;
        for (int i = 0; i < width; ++i) WriteText("\b \b");
      }
      continue;
    }
    if (ch == keyEscape) {
      count = 0;
      WriteText("\\\r\n");
      continue;
    }
    if (ch == keyLineFeed) {
      WriteText("\r\n");
      continue;
    }
    if (count + 1 >= maximum) {
      Put(charBell);
      continue;
    }
    buffer.SetByte(bufferTextOffset + count, ch);
    ++count;
    if (ch < firstPrintable && ch != keyTab) {
      Put('^');
      Put(static_cast<std::uint8_t>(ch + controlEchoOffset));
    } else {
      Put(ch);
    }
  }
}

ConsoleResult DosConsole::Status() { return StatusCheck(true); }

ConsoleResult DosConsole::StatusWithoutEcho() { return StatusCheck(false); }

ConsoleResult DosConsole::StatusCheck(bool echo) {
  // One look at the keyboard: a Ctrl-C arriving between two looks must not pass as a key.
  const auto key = device_.PeekKey();
  if (key && *key == keyCtrlC) {
    device_.ReadKey();
    NoteActivity();
    if (Break(echo) == ConsoleStatus::broken) return {0, ConsoleStatus::broken};
    return StatusCheck(echo);
  }
  if (key) {
    NoteActivity();
    return {statusWaiting, ConsoleStatus::ok};
  }
  if (IdlePoll()) return {0, ConsoleStatus::inputEnded};
  return {0, ConsoleStatus::ok};
}

}  // namespace tol::dos
