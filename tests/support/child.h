// A part of a test run in a child process of its own, for what must not reach the test's
// process (a signal that ends it, a mount namespace): the child writes its report on a
// pipe; the parent reads the report to the end and collects the child's status.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace tol::test_support {

struct ChildEnd {
  bool collected = false;  // the child ran and its status was collected
  std::string report;      // what it wrote on its pipe
  int status = 0;          // as waitpid gives it
};

// Runs body(out) in a forked child, out the pipe's write end. When body returns the child
// ends with _exit(0); body may _exit with a code of its own or end by a signal.
inline ChildEnd RunInChild(const std::function<void(int out)>& body) {
  ChildEnd end;
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return end;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    ::close(fds[0]);
    ::close(fds[1]);
    return end;
  }
  if (pid == 0) {
    ::close(fds[0]);
    body(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  char buf[256];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) end.report.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  end.collected = ::waitpid(pid, &end.status, 0) == pid;
  if (!end.collected) ADD_FAILURE() << "waitpid failed";
  return end;
}

}  // namespace tol::test_support
