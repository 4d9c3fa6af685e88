// toldisk: TR-DOS disk images from the command line, through the same volume module,
// driver and emulated drives as the other programs; nothing interactive.
//   toldisk COMMAND [OPTIONS] ARGUMENTS...     (toldisk --help lists the commands)
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cli/standard_options.h"
#include "toldisk/command_line.h"
#include "toldisk/commands.h"
#include "toldisk/disk_session.h"
#include "toldisk/exit_codes.h"
#include "toldisk/tape_commands.h"

namespace {

using tol::toldisk::Command;
using tol::toldisk::Commands;
using tol::toldisk::Options;

void Usage(std::ostream& out) {
  out << "Usage: toldisk COMMAND [OPTIONS] ARGUMENTS...\n"
         "TR-DOS disk images (TRD, SCL, FDI, UDI, TD0) and ZX Spectrum tapes (TAP, TZX)\n"
         "from the command line.\n\n"
         "Commands:\n";
  namespace cli = tol::cli;
  for (const Command& c : Commands())
    out << cli::Wrap(std::string(c.name) + " " + c.synopsis, 2, 8) << cli::Wrap(c.summary, 6, 6);
  out << "\n"
      << cli::Wrap("TR-DOS names are NAME.T (the type letter after the last dot); * and ? are wildcards. "
                   "Bytes outside 20h-7Eh, and \\, are written \\xHH, in output and on input.", 0, 0)
      << cli::Wrap("Exit status: 0 done, 1 problems found or not all done, 2 usage, 3 not found, 4 disk full, "
                   "5 catalogue full, 6 disk error, 7 not a TR-DOS disk or image, 8 host file error, "
                   "9 name taken.", 0, 0)
      << cli::Wrap("Tapes (TAP, TZX) go where images go: ls and view list and show them, put IMAGE "
                   "TAPE... puts their files, get --tap writes files as a tape, and convert TAPE IMAGE makes "
                   "a disk whose boot loads the program from it, as in", 0, 0)
      << "    toldisk convert game.tap game.trd\n"
      << "toldisk COMMAND --help describes one command; see also toldisk(1).\n";
}

const Command* Find(const std::string& name) {
  for (const Command& c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  namespace tk = tol::toldisk;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    Usage(std::cerr);
    return tk::kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "--version") {
    std::ostringstream help;
    Usage(help);
    tol::cli::AnswerStandardOption(args[0] == "-h" ? "--help" : args[0], "toldisk", help.str());
    return tk::kExitOk;
  }
  const Command* command = Find(args[0]);
  if (command == nullptr) {
    std::cerr << "toldisk: unknown command '" << args[0] << "'\n";
    Usage(std::cerr);
    return tk::kExitUsage;
  }
  Options options;
  switch (tk::ParseCommandWords(*command, std::vector<std::string>(args.begin() + 1, args.end()), options)) {
    case tk::ParseOutcome::run: break;
    case tk::ParseOutcome::help: std::cout << tk::CommandHelp(*command); return tk::kExitOk;
    case tk::ParseOutcome::usageError: return tk::kExitUsage;
  }
  if (const auto tapeStatus = tk::RunTapeCommand(*command, options)) return tk::DiskSession::FinalStatus(*tapeStatus);
  return tk::DiskSession::FinalStatus(command->run(options));
}
