// Running a host program for DOS's execute call: with the user's console, in a given host
// directory and environment, waiting for it. While it runs, the interrupt and quit keys
// belong to it; it gets the default signal actions, except for signals this program was
// started with ignored (nohup, a background job), which stay ignored for it too.
#pragma once

#include <string>
#include <vector>

#include "platform/dos/errors.h"

namespace tol::dos {

// The program at path (a regular, executable host file) with its arguments (the first
// is the program's own name). Its exit code (128 + signal number when a signal ended
// it); -1 when it could not be started, with error "file not found", "access denied" or
// "insufficient memory".
int RunHostProgram(const std::string& path, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, const std::string& directory, DosError& error);

}  // namespace tol::dos
