#include "vandor/emulator.h"

#include <string>

#include "vandor/system_area.h"

namespace tol::vandor {

namespace {
constexpr std::uint32_t minParagraphs = 0x400;    // 16 KB
constexpr std::uint32_t smallParagraphs = 0xC00;  // 48 KB
constexpr std::uint32_t fullParagraphs = 0x1000;  // 64 KB
constexpr std::uint8_t loginBits = 16;
constexpr std::uint16_t allDrivesLogged = 0xFFFF;
// The emulator always has its whole 64 KB.
constexpr std::uint32_t availableParagraphs = fullParagraphs;

// Runs the program to its end; after an empty console poll the instructions up to the next
// service call are counted, to tell a tight poll loop from a program that polls now and then.
cpu8080::RunEnd RunWatchingIdle(cpu8080::Processor& cpu, Emulator& emulator) {
  using cpu8080::StopReason;
  IdleWait& idle = emulator.Idle();
  return cpu8080::serveTraps(cpu, emulator, [&cpu, &idle] {
    if (!idle.Watching()) return cpu.runToStop();
    // After an empty console poll: is the next service call part of a tight poll loop?
    std::uint64_t left = IdleWait::tightGap;
    const StopReason reason = cpu.runToStop(left);
    idle.Ran(reason != StopReason::stepLimit);
    return reason == StopReason::stepLimit ? cpu.runToStop() : reason;
  });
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
      bdos_(*memory_, files_, console, state_, idle_),
      bios_(*memory_, console, state_, idle_),
      critical_(console, state_),
      commands_(*memory_, files_, console, state_) {}

bool Emulator::StartUp() {
  const std::string_view tpa = TpaSizeText(availableParagraphs);
  if (tpa.empty()) {
    console_.WriteText("?Not enough memory for emulator\r\n");
    return false;
  }
  console_.WriteText(std::string(tpa) + "K TPA\r\n\n");
  memory_->clear();
  savedBreakChecking_ = console_.BreakChecking();
  console_.SetBreakChecking(false);
  memory_->write(currentDiskAddress, dos_.CurrentDrive());
  const unsigned drives = dos_.LastDriveIndex() + 1u;
  bdos_.loginVector = drives >= loginBits ? allDrivesLogged : static_cast<std::uint16_t>((1u << drives) - 1);
  // A Ctrl-C abandons the console function; what follows depends on BreakTarget and is
  // carried out where the function returns.
  console_.SetBreakHandler([] { return dos::BreakAnswer::abandon; });
  dos_.SetCriticalErrorHandler([this](const dos::CriticalError& e) { return critical_.Ask(e); });
  rebuildSystemArea(*memory_);
  return true;
}

void Emulator::ExitToDos() { console_.SetBreakChecking(savedBreakChecking_); }

cpu8080::RunEnd Emulator::RunProgram(std::uint64_t* budget) {
  bdos_.dmaAddress = defaultDma;
  state_.target = BreakTarget::inProgram;
  cpu8080::Processor& cpu = kind_ == CpuKind::z80 ? static_cast<cpu8080::Processor&>(z80_) : cpu_;
  cpu.startProgram();
  const cpu8080::RunEnd end = budget ? cpu.run(*this, *budget) : RunWatchingIdle(cpu, *this);
  if (end == cpu8080::RunEnd::halted) console_.WriteText(cpu8080::haltedMessage);
  if (end == cpu8080::RunEnd::illegalOpcode) console_.WriteText(cpu8080::illegalOpcodeMessage);
  return end;
}

cpu8080::ServiceOutcome Emulator::service(std::uint16_t selector, cpu8080::CpuState& cpu, cpu8080::CpmMemory&) {
  idle_.BeginService();
  const auto outcome = (selector >> 8) != 0 ? bdos_.Call(cpu) : bios_.Call(static_cast<std::uint8_t>(selector), cpu);
  idle_.EndService();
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
  if (!commandTail.empty()) {
    commandLineMode_ = true;
    next = commands_.ProcessText(commandTail);
  }
  for (;;) {
    switch (next) {
      case LineOutcome::prompt:
        next = commands_.Prompt();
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
        // Once the input has ended nothing more can be typed: back to DOS.
        if (commandLineMode_ || state_.inputEnded) {
          ExitToDos();
          return dos::kExitNormal;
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
