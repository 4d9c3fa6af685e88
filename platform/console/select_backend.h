// Chooses the back end for a program.
//
// fullScreen programs (the file manager): the full-screen terminal back end when
// standard input and output are both a terminal and TERM names one; else the stream
// back end.
// consoleLines programs (formatter, test tool): the terminal back end in line mode under
// the same condition; else the stream back end (pipes, files, TERM=dumb).
#pragma once

#include <memory>
#include <string>

#include "platform/console/backend.h"

namespace tol::console {

enum class ConsoleKind { fullScreen, consoleLines };

std::unique_ptr<Backend> SelectBackend(ConsoleKind kind);

// For a full-screen program: why the terminal it runs on cannot show its screen (TERM=dumb,
// unknown, no cursor addressing); empty when it can or when it runs in a pipe. Nothing of
// the terminal is changed by asking.
std::string FullScreenRefusal();

}  // namespace tol::console
