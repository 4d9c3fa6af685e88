// tolvwrap sourcefile destfile [betafilename] [ext] [startadr]
#include <iostream>
#include <vector>

#include "platform/config/config.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_frame.h"
#include "tolvwrap/wrap.h"

int main(int argc, char** argv) {
  tol::dos::ProgramFrame frame(argc, argv);
  return tol::dos::RunProgram(frame, [&] {
    std::vector<std::string> problems;
    const auto config = tol::config::ParseConfig(tol::config::HostEnvironment(),
                                                 tol::config::HostCurrentDirectory(), problems);
    for (const auto& p : problems) std::cerr << "tolvwrap: " << p << '\n';
    tol::dos::Dos dos(config, tol::dos::EnvironmentBlock::FromHost());
    std::string out;
    const int code = tol::tolvwrap::RunConverter(dos, frame.Words(), out);
    std::cout << out << std::flush;
    tol::dos::Exit(code);
  });
}
