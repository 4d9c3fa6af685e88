// The emulator as a whole: memory, processor, BDOS, BIOS, the command processor and the
// handlers for Ctrl-C and disk errors, wired to one Dos object and one console.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/dos/cpmcalls/dos_console.h"
#include "platform/dos/cpmcalls/fcb_files.h"
#include "vandor/bdos.h"
#include "vandor/bios.h"
#include "vandor/break_state.h"
#include "vandor/command_processor.h"
#include "vandor/cpu/cpu8080.h"
#include "vandor/cpu/z80/cpu_z80.h"
#include "vandor/cpu_choice.h"
#include "vandor/critical_error.h"
#include "vandor/exit_status.h"
#include "vandor/idle_wait.h"
#include "vandor/key_feed.h"
#include "vandor/stop_signal.h"

namespace tol::vandor {

class Emulator final : public cpu8080::ServiceHandler {
 public:
  Emulator(dos::Dos& dos, dos::DosConsole& console, cpu8080::AuxCarryMode mode = cpu8080::AuxCarryMode::standard,
           CpuKind kind = CpuKind::i8080);
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // The start-up steps: TPA message, memory cleared, break checking off, current disk,
  // login vector, handlers, system area. False when there is too little memory (the
  // message has been printed and the emulator ends).
  bool StartUp(bool quiet = false);  // quiet: without the TPA lines
  // The whole session after StartUp: the prompt for an empty tail, else the tail as the
  // first command line. Returns the exit code.
  int Session(std::string_view commandTail);
  // Starts the program loaded at 0100h and runs it to its end (or for at most budget
  // instructions); prints the HLT and illegal-opcode messages. ProgramEnd is the caller's.
  cpu8080::RunEnd RunProgram(std::uint64_t* budget = nullptr);
  // Exit to DOS: the saved break state comes back.
  void ExitToDos();
  // Every program of the session stops after this many instructions (bounded runs of
  // random programs); nothing = no limit.
  void SetInstructionBudget(std::optional<std::uint64_t> budget) { budget_ = budget; }

  cpu8080::ServiceOutcome service(std::uint16_t selector, cpu8080::CpuState& cpu,
                                  cpu8080::CpmMemory& memory) override;
  IdleWait& Idle() { return idle_; }
  // The keys come through this feed, which watches for the stop key.
  void SetKeyFeed(KeyFeed* feed) { feed_ = feed; }
  // The keys come from a terminal, whose reader rings this at the stop key.
  void SetStopSignal(StopSignal* signal) { signal_ = signal; }
  StopSignal* Signal() const { return signal_; }
  // The host file that list output goes to (empty: it is dropped).
  void SetListFile(std::string path) { list_.SetPath(std::move(path)); }
  // After a service call, or a run the stop signal cut short: true when the program is to end.
  bool StopRequested();

  cpu8080::CpmMemory& Memory() { return *memory_; }
  CpuKind Processor() const { return kind_; }
  Bdos& BdosState() { return bdos_; }
  BreakState& Break() { return state_; }
  CommandProcessor& Commands() { return commands_; }
  dos::FcbFiles& Files() { return files_; }

 private:
  dos::Dos& dos_;
  dos::DosConsole& console_;
  std::unique_ptr<cpu8080::CpmMemory> memory_;
  cpu8080::Cpu8080 cpu_;
  cpuz80::CpuZ80 z80_;
  CpuKind kind_;
  dos::FcbFiles files_;
  BreakState state_;
  IdleWait idle_;
  ListDevice list_;
  Bdos bdos_;
  Bios bios_;
  CriticalErrorPrompt critical_;
  CommandProcessor commands_;
  bool commandLineMode_ = false;
  bool batchFromCommandLine_ = false;  // a program of the command line left a batch
  bool savedBreakChecking_ = false;
  std::optional<std::uint64_t> budget_;
  KeyFeed* feed_ = nullptr;
  StopSignal* signal_ = nullptr;
  std::int64_t lastStopLookNs_ = 0;  // piped keys
  bool stopped_ = false;  // the running program was ended with the stop key
  int status_ = dos::kExitNormal;  // of the last program or load

  bool TimeToLook();  // whether StopRequested() is to look at the keys now
};

// TPA size shown at start-up for the number of 16-byte paragraphs available.
std::string_view TpaSizeText(std::uint32_t paragraphs);

}  // namespace tol::vandor
