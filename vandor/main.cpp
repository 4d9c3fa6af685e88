// vandor: runs CP/M-80 programs on the host's DOS services.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/cli/standard_options.h"
#include "platform/config/config.h"
#include "platform/cp437/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/fcb/console_device.h"
#include "platform/dos/fcb/dos_console.h"
#include "platform/dos/program_frame.h"
#include "vandor/emulator.h"

namespace {

// TOLVAR_CPM_AC: the auxiliary-carry rules of the 8080 (standard unless "datasheet");
// any other value is a problem.
tol::cpu8080::AuxCarryMode FlagMode(const tol::config::Config& config, std::vector<std::string>& problems) {
  const auto value = config.Setting("CPM_AC");
  if (!value) return tol::cpu8080::AuxCarryMode::standard;
  const std::string upper = tol::cp437::AsciiUpper(*value);
  if (upper == "DATASHEET") return tol::cpu8080::AuxCarryMode::datasheet;
  if (upper != "STANDARD") problems.push_back("TOLVAR_CPM_AC: unknown flag mode " + *value + " (standard or datasheet)");
  return tol::cpu8080::AuxCarryMode::standard;
}

// TOLVAR_CPM_CPU: the processor, 8080 unless "z80"; any other value is a problem.
tol::vandor::CpuKind Processor(const tol::config::Config& config, std::vector<std::string>& problems) {
  const auto value = config.Setting("CPM_CPU");
  if (!value) return tol::vandor::CpuKind::i8080;
  const auto kind = tol::vandor::ParseCpuKind(*value);
  if (!kind) {
    problems.push_back("TOLVAR_CPM_CPU: " + *value + " is not a processor vandor has; use 8080 or z80");
    return tol::vandor::CpuKind::i8080;
  }
  return *kind;
}

constexpr char kHelp[] =
    "usage: vandor [COMMAND [ARGUMENTS]]\n"
    "       vandor --help | --version\n"
    "Runs CP/M-80 programs (.COM files) on an 8080 (or, with TOLVAR_CPM_CPU=z80,\n"
    "Z80) interpreter with BDOS and BIOS emulation over the host's files. Without\n"
    "a command it shows its prompt; with one it runs that command line. Built-in\n"
    "commands: DIR, ERA, REN, SAVE, TYPE, and DOS (back to Linux); a drive letter\n"
    "and colon changes the current disk.\n"
    "\n"
    "The DOS drive letters map host directories: C: is the host root unless TOLVAR_C\n"
    "says otherwise, and the start directory is current. See tolvar-config(7).\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto code = tol::cli::StandardOption(argc, argv, "vandor", kHelp)) return *code;
  tol::dos::ProgramFrame frame(argc, argv);
  // A closed output pipe must not end the emulator before it has restored the terminal.
  std::signal(SIGPIPE, SIG_IGN);
  // Outside the program's body, so that the termination procedures can still restore the
  // terminal after the body has been left by the program end.
  tol::dos::HostConsole device;
  return tol::dos::RunProgram(frame, [&] {
    std::vector<std::string> problems;
    const tol::config::Config config =
        tol::config::ParseConfig(tol::config::HostEnvironment(), tol::config::HostCurrentDirectory(), problems);
    const tol::cpu8080::AuxCarryMode flagMode = FlagMode(config, problems);
    const tol::vandor::CpuKind processor = Processor(config, problems);
    if (tol::cli::ReportProblems("vandor", problems)) tol::dos::Exit(tol::dos::kExitFatal);
    tol::dos::Dos dos(config, tol::dos::EnvironmentBlock::FromHost());
    device.EnterRawMode();
    frame.AddTerminationProcedure([&device] { device.Restore(); });
    tol::dos::DosConsole console(device);
    tol::vandor::Emulator emulator(dos, console, flagMode, processor);
    if (!emulator.StartUp()) tol::dos::Exit(tol::dos::kExitNormal);
    // DOS hands the tail over with its leading blank.
    const std::string tail = frame.CommandTail().empty() ? std::string() : " " + frame.CommandTail();
    const int code = emulator.Session(tail);
    device.Restore();
    tol::dos::Exit(code);
  });
}
