#include "platform/dos/host_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace tol::dos {
namespace {

constexpr int kExecFailed = 127;
constexpr int kSignalExitBase = 128;

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// In the child, before exec: default actions and an empty signal mask.
void ChildSignals(const struct sigaction& oldInt, const struct sigaction& oldQuit) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s : {SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction now {};
    sigaction(s, nullptr, &now);
    if (now.sa_handler != SIG_IGN) sigaction(s, &dfl, nullptr);
  }
  if (oldInt.sa_handler != SIG_IGN) sigaction(SIGINT, &dfl, nullptr);
  if (oldQuit.sa_handler != SIG_IGN) sigaction(SIGQUIT, &dfl, nullptr);
  sigaction(SIGXFSZ, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

int RunHostProgram(const std::string& path, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, const std::string& directory, DosError& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = dosErrFileNotFound;
    return -1;
  }
  if (access(path.c_str(), X_OK) != 0) {
    error = dosErrAccessDenied;
    return -1;
  }
  std::vector<std::string> argStrings = args, envStrings = environment;
  std::vector<char*> argv = Pointers(argStrings), envp = Pointers(envStrings);

  // The child's exec failure comes back through a pipe that closes on a successful exec.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = dosErrInsufficientMemory;
    return -1;
  }
  // The console's interrupt and quit keys belong to the child while it runs.
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    ChildSignals(oldInt, oldQuit);
    if (!directory.empty() && chdir(directory.c_str()) != 0) {
      // Keep the host's directory when the DOS one has gone.
    }
    execve(path.c_str(), argv.data(), envp.data());
    const int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(kExecFailed);
  }
  close(report[1]);
  int result = -1;
  if (pid < 0) {
    error = dosErrInsufficientMemory;
  } else {
    int childErr = 0;
    ssize_t n;
    do {
      n = read(report[0], &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof childErr)) {
      error = childErr == ENOENT ? dosErrFileNotFound : dosErrAccessDenied;
    } else {
      error = dosOk;
      result = WIFEXITED(status) ? WEXITSTATUS(status) : kSignalExitBase + WTERMSIG(status);
    }
  }
  close(report[0]);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return result;
}

}  // namespace tol::dos
