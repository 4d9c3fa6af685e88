// Chooses the back end for a program.
//
// fullScreen programs (the file manager): the full-screen terminal back end when
// standard input and output are both a terminal and TERM names one; else the stream
// back end.
// consoleLines programs (formatter, test tool): the terminal back end in line mode under
// the same condition; else the stream back end (pipes, files, TERM=dumb).
#pragma once

#include <memory>

#include "platform/console/backend.h"

namespace tol::console {

enum class ConsoleKind { fullScreen, consoleLines };

std::unique_ptr<Backend> SelectBackend(ConsoleKind kind);

}  // namespace tol::console
