// Runs one of the console disk programs as a user would from a script:
// standard input from a file, standard output captured, the configuration
// only from the variables given (nothing of the host's TOLVAR_* leaks in).
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/shell.h"

namespace tol::test_support {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// binary: path below the build tree; args: the command tail as typed.
inline RunResult Run(const std::string& dir, const std::string& binary, const std::string& args,
                     const std::string& input, const std::map<std::string, std::string>& env) {
  const std::string in = dir + "/stdin.txt";
  const std::string out = dir + "/stdout.txt";
  const std::string err = dir + "/stderr.txt";
  std::ofstream(in, std::ios::binary) << input;
  std::string cmd = "cd " + Quote(dir) + " && env -i PATH=/usr/bin:/bin";
  // Sanitizer settings of the test run reach the program too.
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) cmd += " " + Quote(std::string(keep) + "=" + v);
  for (const auto& [k, v] : env) cmd += " " + Quote(k + "=" + v);
  cmd += " " + Quote(binary) + " " + args + " <" + Quote(in) + " >" + Quote(out) + " 2>" + Quote(err);
  const int status = std::system(cmd.c_str());
  RunResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = SlurpText(out);
  r.err = SlurpText(err);
  return r;
}

}  // namespace tol::test_support
