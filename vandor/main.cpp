// vandor: runs CP/M-80 programs on the host's DOS services.
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/config/config.h"
#include "platform/dos/dos.h"
#include "platform/dos/fcb/console_device.h"
#include "platform/dos/fcb/dos_console.h"
#include "platform/dos/program_frame.h"
#include "vandor/emulator.h"

namespace {

// TOLVAR_CPM_AC: the auxiliary-carry rules of the 8080 (standard unless "datasheet").
tol::cpu8080::AuxCarryMode FlagMode(const tol::config::Config& config) {
  const auto value = config.Setting("CPM_AC");
  if (!value) return tol::cpu8080::AuxCarryMode::standard;
  const std::string upper = tol::dos::DosUpper(*value);
  if (upper == "DATASHEET") return tol::cpu8080::AuxCarryMode::datasheet;
  if (upper != "STANDARD") {
    std::fprintf(stderr, "vandor: TOLVAR_CPM_AC=%s is neither standard nor datasheet; using standard\n", value->c_str());
  }
  return tol::cpu8080::AuxCarryMode::standard;
}

// TOLVAR_CPM_CPU: the processor, 8080 unless "z80". Any other value is refused before
// anything runs.
tol::vandor::CpuKind Processor(const tol::config::Config& config) {
  const auto value = config.Setting("CPM_CPU");
  if (!value) return tol::vandor::CpuKind::i8080;
  const auto kind = tol::vandor::ParseCpuKind(*value);
  if (!kind) {
    std::fprintf(stderr, "vandor: TOLVAR_CPM_CPU=%s is not a processor vandor has; use 8080 or z80\n",
                 value->c_str());
    std::exit(1);
  }
  return *kind;
}

}  // namespace

int main(int argc, char** argv) {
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
    for (const auto& p : problems) std::fprintf(stderr, "vandor: %s\n", p.c_str());
    const tol::vandor::CpuKind processor = Processor(config);
    tol::dos::Dos dos(config, tol::dos::EnvironmentBlock::FromHost());
    device.EnterRawMode();
    frame.AddTerminationProcedure([&device] { device.Restore(); });
    tol::dos::DosConsole console(device);
    tol::vandor::Emulator emulator(dos, console, FlagMode(config), processor);
    if (!emulator.StartUp()) tol::dos::Exit(tol::dos::kExitNormal);
    // DOS hands the tail over with its leading blank.
    const std::string tail = frame.CommandTail().empty() ? std::string() : " " + frame.CommandTail();
    const int code = emulator.Session(tail);
    device.Restore();
    tol::dos::Exit(code);
  });
}
