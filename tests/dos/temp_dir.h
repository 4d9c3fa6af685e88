// The temporary directory of the DOS tests, and a configuration whose C: is that tree.
#pragma once

#include <string>

#include "platform/config/config.h"
#include "platform/dos/dos.h"
#include "tests/support/temp_dir.h"

namespace tol::dos::test {

using TempDir = test_support::TempDir;

// A configuration with C: = root and the program started in start (default: root).
config::Config ConfigWithC(const std::string& root, const std::string& start = "");

}  // namespace tol::dos::test
