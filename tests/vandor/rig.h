// Small helpers shared by the emulator's tests: a temporary folder that is one DOS drive,
// and the Dos object over it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/config/config.h"
#include "platform/dos/dos.h"
#include "tests/support/temp_dir.h"

namespace tol::vandor::test {

using TempDir = test_support::TempDir;

// A Dos whose C: is the given folder (also the start directory); more drives through env.
inline std::unique_ptr<dos::Dos> MakeDos(const std::string& cRoot, config::EnvMap env = {}) {
  std::vector<std::string> problems;
  env.emplace("TOLVAR_C", cRoot);
  const config::Config c = config::ParseConfig(env, cRoot, problems);
  if (!problems.empty()) throw std::runtime_error("config: " + problems.front());
  return std::make_unique<dos::Dos>(c);
}

}  // namespace tol::vandor::test
