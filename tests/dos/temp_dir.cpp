#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tol::dos::test {

config::Config ConfigWithC(const std::string& root, const std::string& start) {
  std::vector<std::string> problems;
  config::EnvMap env{{"TOLVAR_C", root}};
  config::Config c = config::ParseConfig(env, start.empty() ? root : start, problems);
  EXPECT_TRUE(problems.empty());
  return c;
}

}  // namespace tol::dos::test
