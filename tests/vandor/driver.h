// Runs the real vandor binary with its standard input and output on pipes, as a script
// would drive it: send a line, wait for the text that shows the program is ready again.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace tol::vandor::test {

inline std::string VandorBinary() { return std::string(TOL_BINARY_DIR) + "/vandor/vandor"; }

// Output without the CR of each CR LF, for comparison with recorded sessions.
inline std::string WithoutCr(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out.push_back(c);
  return out;
}

class Driver {
 public:
  // Starts vandor in dir with C: mapped to dir, the given extra environment and arguments.
  Driver(const std::string& dir, std::vector<std::string> args = {}, std::map<std::string, std::string> env = {}) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      if (chdir(dir.c_str()) != 0) _exit(127);
      setenv("TOLVAR_C", dir.c_str(), 1);
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv;
      const std::string bin = VandorBinary();
      argv.push_back(const_cast<char*>(bin.c_str()));
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    signal(SIGPIPE, SIG_IGN);
  }
  ~Driver() {
    CloseInput();
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fromChild_ >= 0) close(fromChild_);
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  void Send(const std::string& bytes) {
    if (toChild_ >= 0 && write(toChild_, bytes.data(), bytes.size()) < 0) CloseInput();
  }
  void CloseInput() {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
  }

  // Waits until text appears in the output after what earlier calls consumed; the output
  // up to and including the text is then consumed. False on time-out or end of output.
  bool Expect(const std::string& text, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto at = output_.find(text, consumed_);
      if (at != std::string::npos) {
        last_ = output_.substr(consumed_, at - consumed_);
        consumed_ = at + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
    }
  }
  // What came before the text of the last successful Expect.
  const std::string& Before() const { return last_; }

  // Waits for the end of the process; its exit status, or -1 on time-out (it is killed).
  int Wait(int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ReadSome(static_cast<int>(std::max<long long>(
               1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count())))) {
      if (std::chrono::steady_clock::now() > deadline) break;
    }
    for (;;) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        exited_ = true;
        return -1;
      }
      usleep(10000);
    }
  }
  const std::string& Output() const { return output_; }
  std::string Rest() const { return output_.substr(consumed_); }

 private:
  bool ReadSome(int timeoutMs) {
    if (fromChild_ < 0) return false;
    pollfd p{fromChild_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(fromChild_, buffer, sizeof buffer);
    if (n <= 0) {
      close(fromChild_);
      fromChild_ = -1;
      return false;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  bool exited_ = false;
  std::string output_;
  std::size_t consumed_ = 0;
  std::string last_;
};

}  // namespace tol::vandor::test
