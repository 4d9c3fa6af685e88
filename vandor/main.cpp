// vandor: runs CP/M-80 programs on the host's DOS services.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/cli/standard_options.h"
#include "platform/config/config.h"
#include "platform/cp437/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/cpmcalls/console_device.h"
#include "platform/dos/cpmcalls/dos_console.h"
#include "platform/dos/program_frame.h"
#include "vandor/emulator.h"
#include "vandor/stop_signal.h"
#include "vandor/terminal_keys.h"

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
    "usage: vandor [--quiet] [COMMAND [ARGUMENTS]]\n"
    "       vandor --help | --version\n"
    "Runs CP/M-80 programs (.COM files) on an 8080 (or, with TOLVAR_CPM_CPU=z80,\n"
    "Z80) interpreter with BDOS and BIOS emulation over the host's files. Without\n"
    "a command it shows its prompt; with one it runs that command line. Built-in\n"
    "commands: DIR, ERA, REN, SAVE, TYPE, USER, and DOS (back to Linux); a drive\n"
    "letter and colon changes the current disk. --quiet leaves out the start-up\n"
    "lines (so does a command whose output is not a terminal); the exit status\n"
    "tells how the program ended (see vandor(1)).\n"
    "\n"
    "The DOS drive letters map host directories: C: is the host root unless TOLVAR_C\n"
    "says otherwise, and A: is the start directory unless TOLVAR_A says otherwise.\n"
    "See tolvar-config(7).\n";

// TOLVAR_CPM_TERM: the terminal the programs were installed for, ansi (as it is) unless
// set; any other value is a problem.
tol::vandor::CpmTerminal Terminal(const tol::config::Config& config, std::vector<std::string>& problems) {
  const auto value = config.Setting("CPM_TERM");
  if (!value) return tol::vandor::CpmTerminal::ansi;
  const auto kind = tol::vandor::ParseCpmTerminal(*value);
  if (!kind) {
    problems.push_back("TOLVAR_CPM_TERM: " + *value + " is not a terminal vandor knows; use ansi, vt52, adm3a, kaypro or raw");
    return tol::vandor::CpmTerminal::ansi;
  }
  return *kind;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto code = tol::cli::StandardOption(argc, argv, "vandor", kHelp)) return *code;
  // --quiet before the command: no start-up lines.
  std::vector<char*> args(argv, argv + argc);
  bool quiet = false;
  if (args.size() > 1 && std::string(args[1]) == "--quiet") {
    quiet = true;
    args.erase(args.begin() + 1);
  }
  tol::dos::ProgramFrame frame(static_cast<int>(args.size()), args.data());
  // A closed output pipe must not end the emulator before it has restored the terminal.
  std::signal(SIGPIPE, SIG_IGN);
  // Outside the program's body, so that the termination procedures can still restore the
  // terminal after the body has been left by the program end.
  tol::dos::HostConsole device;
  return tol::dos::RunProgram(frame, [&] {
    std::vector<std::string> problems;
    tol::config::EnvMap environment = tol::config::HostEnvironment();
    const std::string start = tol::config::HostCurrentDirectory();
    // CP/M programs look for their files on A: (WordStar's overlays, STAT's first drive):
    // with nothing configured for it, A: is the start directory.
    if (!environment.contains("TOLVAR_A")) environment.emplace("TOLVAR_A", start + "/");
    const tol::config::Config config = tol::config::ParseConfig(environment, start, problems);
    const tol::cpu8080::AuxCarryMode flagMode = FlagMode(config, problems);
    const tol::vandor::CpuKind processor = Processor(config, problems);
    const tol::vandor::CpmTerminal terminal = Terminal(config, problems);
    if (tol::cli::ReportProblems("vandor", problems)) tol::dos::Exit(tol::dos::kExitFatal);
    tol::dos::Dos dos(config, tol::dos::EnvironmentBlock::FromHost());
    device.EnterRawMode();
    frame.AddTerminationProcedure([&device] { device.Restore(); });
    // A terminal is read as the keys are typed, by a thread that rings the stop signal at
    // the stop key; piped keys are read when the program asks.
    std::optional<tol::vandor::StopSignal> stop;
    std::optional<tol::vandor::TerminalKeys> terminalKeys;
    if (device.InputIsTerminal()) {
      stop.emplace();
      terminalKeys.emplace(0, device, *stop);
    }
    tol::dos::ConsoleDevice& input = terminalKeys ? static_cast<tol::dos::ConsoleDevice&>(*terminalKeys) : device;
    tol::vandor::KeyFeed keys(input, !device.InputIsTerminal());
    keys.SetTerminal(terminal, device.InputIsTerminal());
    tol::dos::DosConsole console(keys);
    tol::vandor::Emulator emulator(dos, console, flagMode, processor);
    emulator.SetKeyFeed(&keys);
    if (stop) emulator.SetStopSignal(&*stop);
    if (const auto list = config.Setting("CPM_LIST")) emulator.SetListFile(*list);
    // A command's output that goes to a file or a pipe holds what the program printed.
    if (!frame.CommandTail().empty() && isatty(1) != 1) quiet = true;
    if (!emulator.StartUp(quiet)) tol::dos::Exit(tol::dos::kExitNormal);
    // DOS hands the tail over with its leading blank.
    const std::string tail = frame.CommandTail().empty() ? std::string() : " " + frame.CommandTail();
    const int code = emulator.Session(tail);
    if (terminalKeys) terminalKeys->Stop();
    device.Restore();
    tol::dos::Exit(code);
  });
}
