#include "vandor/emulator.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "vandor/system_area.h"

namespace tol::vandor {

namespace {
constexpr std::uint32_t minParagraphs = 0x400;    // 16 KB
constexpr std::uint32_t smallParagraphs = 0xC00;  // 48 KB
constexpr std::uint32_t fullParagraphs = 0x1000;  // 64 KB
// The emulator always has its whole 64 KB.
constexpr std::uint32_t availableParagraphs = fullParagraphs;

constexpr std::int64_t stopLookNs = 200'000'000;  // piped keys: five looks a second

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Up to the next service call, HLT or illegal opcode; stepLimit when the stop key came. On
// a terminal the stop signal cuts a run short; piped keys are looked at in service calls.
cpu8080::StopReason RunToService(cpu8080::Processor& cpu, Emulator& emulator) {
  StopSignal* const signal = emulator.Signal();
  if (!signal) return cpu.runToStop();
  for (;;) {
    cpu8080::StopReason reason{};
    switch (signal->Run(cpu, reason)) {
      case StopSignal::Ran::toStop:
        return reason;
      case StopSignal::Ran::cut:
        // A ring comes with a stop key, which the look finds; the program ends either way.
        emulator.StopRequested();
        return cpu8080::StopReason::stepLimit;
      case StopSignal::Ran::rungBefore:
        if (emulator.StopRequested()) return cpu8080::StopReason::stepLimit;
        break;
    }
  }
}

// Runs the program to its end; after an empty console poll the instructions up to the next
// service call are counted, to tell a tight poll loop from a program that polls now and then.
cpu8080::RunEnd RunWatchingIdle(cpu8080::Processor& cpu, Emulator& emulator) {
  using cpu8080::StopReason;
  IdleWait& idle = emulator.Idle();
  const cpu8080::RunEnd end = cpu8080::serveTraps(cpu, emulator, [&cpu, &idle, &emulator] {
    if (!idle.Watching()) return RunToService(cpu, emulator);
    // After an empty console poll: is the next service call part of a tight poll loop?
    std::uint64_t left = IdleWait::tightGap;
    const StopReason reason = cpu.runToStop(left);
    idle.Ran(reason != StopReason::stepLimit);
    return reason == StopReason::stepLimit ? RunToService(cpu, emulator) : reason;
  });
  // Without a budget, only the stop key ends a run at the step limit.
  return end == cpu8080::RunEnd::stepLimit ? cpu8080::RunEnd::serviceEnded : end;
}

std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace

std::string_view TpaSizeText(std::uint32_t paragraphs) {
  if (paragraphs < minParagraphs) return {};
  if (paragraphs < smallParagraphs) return "28";
  if (paragraphs < fullParagraphs) return "44";
  return "60";
}

Emulator::Emulator(dos::Dos& dos, dos::DosConsole& console, cpu8080::AuxCarryMode mode, CpuKind kind)
    : dos_(dos),
      console_(console),
      memory_(std::make_unique<cpu8080::CpmMemory>()),
      cpu_(*memory_, mode),
      z80_(*memory_),
      kind_(kind),
      files_(dos),
      idle_(console.Device()),
      bdos_(*memory_, dos, files_, console, state_, idle_, list_),
      bios_(*memory_, console, state_, idle_, list_),
      critical_(console, state_),
      commands_(*memory_, dos, files_, console, state_) {}

bool Emulator::StartUp(bool quiet) {
  const std::string_view tpa = TpaSizeText(availableParagraphs);
  if (tpa.empty()) {
    console_.WriteText("?Not enough memory for emulator\r\n");
    return false;
  }
  if (!quiet) console_.WriteText(std::string(tpa) + "K TPA\r\n\n");
  memory_->clear();
  savedBreakChecking_ = console_.BreakChecking();
  console_.SetBreakChecking(false);
  memory_->write(currentDiskAddress, dos_.CurrentDrive());
  // Drives count as logged in once a program has used them, as on CP/M: STAT and other
  // tools that go through the login vector touch no drive the user did not.
  bdos_.LogIn(dos_.CurrentDrive());
  // A Ctrl-C abandons the console function; what follows depends on BreakTarget and is
  // carried out where the function returns.
  console_.SetBreakHandler([] { return dos::BreakAnswer::abandon; });
  dos_.SetCriticalErrorHandler([this](const dos::CriticalError& e) { return critical_.Ask(e); });
  rebuildSystemArea(*memory_);
  return true;
}

void Emulator::ExitToDos() { console_.SetBreakChecking(savedBreakChecking_); }

bool Emulator::StopRequested() {
  if (!feed_) return false;
  if (!feed_->StopPending() && !TimeToLook()) return false;
  stopped_ = feed_->TakeStop();
  return stopped_;
}

bool Emulator::TimeToLook() {
  // On a terminal the thread that reads it has rung the stop signal.
  if (signal_) return signal_->Take();
  const std::int64_t now = NowNs();
  if (now - lastStopLookNs_ < stopLookNs) return false;
  lastStopLookNs_ = now;
  return true;
}

cpu8080::RunEnd Emulator::RunProgram(std::uint64_t* budget) {
  bdos_.dmaAddress = defaultDma;
  state_.target = BreakTarget::inProgram;
  stopped_ = false;
  if (feed_) feed_->ProgramStarted();
  // A program's own disk selection lasts as long as the program: the command processor
  // keeps its disk, as CP/M's does at the warm boot.
  const std::uint8_t disk = memory_->read(currentDiskAddress);
  cpu8080::Processor& cpu = kind_ == CpuKind::z80 ? static_cast<cpu8080::Processor&>(z80_) : cpu_;
  cpu.startProgram();
  memory_->writeWord(initialStack, ccpReturnStub);
  const cpu8080::RunEnd end = budget ? cpu.run(*this, *budget) : RunWatchingIdle(cpu, *this);
  status_ = dos::kExitNormal;
  if (end == cpu8080::RunEnd::halted) {
    console_.WriteText(cpu8080::haltedMessage);
    status_ = exitHalted;
  }
  if (end == cpu8080::RunEnd::illegalOpcode) {
    const auto at = static_cast<std::uint16_t>(cpu_.state.pc - 1);
    console_.WriteText(cpu8080::illegalOpcodeMessage);
    console_.WriteText("Opcode " + Hex(memory_->read(at), 2) + "h at " + Hex(at, 4) + "h\r\n");
    status_ = exitIllegalOpcode;
  }
  if (stopped_) {
    console_.WriteText("^\\\r\n");
    status_ = exitStopped;
  }
  memory_->write(currentDiskAddress, disk);
  if (feed_) feed_->ProgramEnded();
  return end;
}

cpu8080::ServiceOutcome Emulator::service(std::uint16_t selector, cpu8080::CpuState& cpu, cpu8080::CpmMemory&) {
  idle_.BeginService();
  const auto outcome = (selector >> 8) != 0 ? bdos_.Call(cpu) : bios_.Call(static_cast<std::uint8_t>(selector), cpu);
  idle_.EndService();
  if (StopRequested()) {
    // A console read that the stop key ended reported the end of the input.
    state_.inputEnded = false;
    return cpu8080::ServiceOutcome::endProgram;
  }
  if (state_.abortRequested) {
    // Abort answered inside a service that does not act on it itself (reset disk system).
    state_.abortRequested = false;
    rebuildSystemArea(*memory_);
    return cpu8080::ServiceOutcome::endProgram;
  }
  return state_.inputEnded ? cpu8080::ServiceOutcome::endProgram : outcome;
}

int Emulator::Session(std::string_view commandTail) {
  LineOutcome next = LineOutcome::prompt;
  status_ = dos::kExitNormal;
  if (!commandTail.empty()) {
    commandLineMode_ = true;
    next = commands_.ProcessText(commandTail);
  }
  for (;;) {
    switch (next) {
      case LineOutcome::prompt:
        // A batch run from the command line ends there too, whatever its last line was.
        if (batchFromCommandLine_ && !commands_.SubmitPending()) {
          ExitToDos();
          return status_;
        }
        status_ = dos::kExitNormal;
        next = commands_.Prompt();
        break;
      case LineOutcome::loadFailed:
        status_ = commands_.loadStatus;
        next = LineOutcome::programEnd;
        break;
      case LineOutcome::runProgram:
        if (budget_) {
          std::uint64_t left = *budget_;
          RunProgram(&left);
        } else {
          RunProgram();
        }
        next = LineOutcome::programEnd;
        break;
      case LineOutcome::programEnd:
        console_.WriteText("\r\n");
        // Once the input has ended nothing more can be typed: back to DOS; but a batch
        // that a program (SUBMIT) left is run first.
        if (commandLineMode_ || state_.inputEnded) {
          if (!commands_.SubmitPending()) {
            ExitToDos();
            return status_;
          }
          batchFromCommandLine_ = commandLineMode_;
        }
        next = LineOutcome::prompt;
        break;
      case LineOutcome::exitToDos:
        ExitToDos();
        return dos::kExitNormal;
    }
  }
}

}  // namespace tol::vandor
