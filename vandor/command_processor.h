// The command processor: the prompt, one command line, the six built-in commands and the
// loading of a program file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/dos/cpmcalls/dos_console.h"
#include "platform/dos/cpmcalls/fcb_files.h"
#include "vandor/break_state.h"
#include "vandor/cpu/cpm_memory.h"

namespace tol::vandor {

// What comes after a line (or a prompt).
enum class LineOutcome : std::uint8_t {
  prompt,      // show the prompt again
  programEnd,  // CR LF, then the prompt or, in command-line mode, back to DOS
  exitToDos,   // the DOS command
  runProgram,  // a program was loaded at 0100h: start it
  loadFailed,  // the program end after a load error (loadStatus says which)
};

inline constexpr std::size_t lineCapacity = 128;  // 127 characters and the CR

class CommandProcessor {
 public:
  CommandProcessor(cpu8080::CpmMemory& memory, dos::Dos& dos, dos::FcbFiles& files, dos::DosConsole& console,
                   BreakState& state)
      : memory_(memory), dos_(dos), files_(files), console_(console), state_(state) {}

  // Shows the prompt, reads a line and processes it.
  LineOutcome Prompt();
  // Puts text into LineBuffer as if typed (cut to 127 characters) and processes it.
  LineOutcome ProcessText(std::string_view text);
  LineOutcome ProcessLine();
  // A:$$$.SUB holds a line still to run (a batch that SUBMIT wrote).
  bool SubmitPending();

  // LineBuffer in DOS buffered-input layout: maximum, count, characters, CR.
  std::array<std::uint8_t, lineCapacity + 2> lineBuffer{};
  std::array<std::uint8_t, dos::fcbLength> commandFcb{};
  // The exit status a load error leaves (the emulator's exitNoProgram and the like).
  int loadStatus = 0;

 private:
  enum class Builtin : std::uint8_t { none, dos, dir, era, save, type, ren, user };

  Builtin BuiltinOf() const;
  LineOutcome Load();
  LineOutcome Dir();
  LineOutcome Era();
  LineOutcome Save();
  LineOutcome Type();
  LineOutcome Ren();
  LineOutcome User();
  // The batch file: open, its records, the last one taken off the file.
  bool OpenSubmit(std::array<std::uint8_t, dos::fcbLength>& fcb, std::uint32_t& records);
  std::optional<std::string> NextSubmitLine();
  void EndSubmit();  // the batch is given up
  // Prints through the Ctrl-C-checked character output; false after a Ctrl-C.
  bool Say(std::string_view text);
  LineOutcome Message(std::string_view text);  // the text, CR LF, then the prompt
  LineOutcome Broken();                        // Ctrl-C: rebuild, then the program end
  bool Aborted();                               // a disk error was answered Abort
  std::uint8_t CurrentFcbDrive() const;         // current disk + 1
  void DefaultDrive(std::uint16_t fcb);
  dos::MemRef At(std::uint16_t address) { return {memory_.bytes, address}; }
  std::size_t SkipBlanks(std::size_t at) const;  // in the tail at 0081h
  // Fills the FCB from the tail at address `at` as CP/M 2.2's command processor does;
  // returns where the name ended.
  std::size_t FillFcb(std::size_t at, std::uint16_t fcb);

  cpu8080::CpmMemory& memory_;
  dos::Dos& dos_;
  dos::FcbFiles& files_;
  dos::DosConsole& console_;
  BreakState& state_;
};

}  // namespace tol::vandor
