// Runs a program as a benchmark times it: in a directory of its own, its output (and,
// unless asked to keep them, its errors) thrown away, timed on the wall and in CPU.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tol::bench {

struct ChildRun {
  double wallMs = 0, cpuMs = 0;
  int status = -1;  // the exit status; -1 when it did not exit
};

inline ChildRun RunChild(const std::string& exe, const std::vector<std::string>& args,
                         const std::filesystem::path& dir, bool keepErrors = false) {
  std::fflush(stdout);  // the child must not print the parent's buffered lines again
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
    if (!keepErrors && !std::freopen("/dev/null", "w", stderr)) _exit(127);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  rusage use{};
  wait4(pid, &st, 0, &use);
  ChildRun r;
  r.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  r.cpuMs = (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace tol::bench
