// tolvwrap sourcefile destfile [betafilename] [ext] [startadr]
#include <iostream>
#include <vector>

#include "platform/cli/standard_options.h"
#include "platform/config/config.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_frame.h"
#include "tolvwrap/wrap.h"

namespace {

constexpr char kHelp[] =
    "usage: tolvwrap SOURCE DEST [NAME] [TYPE] [START]\n"
    "       tolvwrap --help | --version\n"
    "Wraps the PC file SOURCE (at most 65280 bytes) into the TR-DOS archive file\n"
    "DEST: a 17-byte header with the TR-DOS NAME (default noname, first 8\n"
    "characters), the one-character TYPE (default C) and the START address\n"
    "(decimal, or hexadecimal after $; default 0), then the data in whole 256-byte\n"
    "sectors.\n"
    "\n"
    "File names are DOS paths on the platform's drives (C: is the host root unless\n"
    "TOLVAR_C says otherwise); a SOURCE may also be the host name of an existing\n"
    "file.\n"
    "See tolvar-config(7).\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto code = tol::cli::StandardOption(argc, argv, "tolvwrap", kHelp)) return *code;
  tol::dos::ProgramFrame frame(argc, argv);
  return tol::dos::RunProgram(frame, [&] {
    std::vector<std::string> problems;
    const auto config = tol::config::ParseConfig(tol::config::HostEnvironment(),
                                                 tol::config::HostCurrentDirectory(), problems);
    if (tol::cli::ReportProblems("tolvwrap", problems)) tol::dos::Exit(tol::dos::kExitFatal);
    tol::dos::Dos dos(config, tol::dos::EnvironmentBlock::FromHost());
    std::string out;
    // One word per argument as the shell split them: a quoted name with blanks stays one.
    const int code = tol::tolvwrap::RunConverter(dos, std::vector<std::string>(argv + 1, argv + argc), out);
    std::cout << out << std::flush;
    tol::dos::Exit(code);
  });
}
