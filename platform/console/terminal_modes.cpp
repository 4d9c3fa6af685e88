#include "platform/console/terminal_modes.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace tol::console {
namespace {

const int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kRestoreSignalCount = sizeof kRestoreSignals / sizeof kRestoreSignals[0];

}  // namespace

struct TerminalModes::State {
  int in = 0;
  int out = 1;
  termios original{};
  bool haveOriginal = false;
  termios lineTermios{};  // keys one by one, no echo, signals kept

  std::string restoreBytes;  // gives the screen back from inside a signal handler
  std::function<void()> onExit;
  volatile sig_atomic_t fullScreenUp = 0;
  volatile sig_atomic_t released = 0;

  int wakePipe[2] = {-1, -1};
  struct sigaction previous[kRestoreSignalCount]{};
  struct sigaction previousWinch{};
  bool installed = false;
};

namespace {

// The terminal being driven; signal handlers and the exit hook can take no context.
TerminalModes::State* volatile activeModes = nullptr;
volatile sig_atomic_t restoredBySignal = 0;
bool exitHookInstalled = false;

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Async-signal-safe: only write() and tcsetattr().
void RestoreFromSignal(TerminalModes::State* s) {
  if (!s || s->released || restoredBySignal) return;
  restoredBySignal = 1;
  if (s->fullScreenUp) WriteAll(s->out, s->restoreBytes.data(), s->restoreBytes.size());
  if (s->haveOriginal) tcsetattr(s->in, TCSANOW, &s->original);
}

void OnTerminatingSignal(int sig, siginfo_t* info, void* context) {
  TerminalModes::State* s = activeModes;
  RestoreFromSignal(s);
  if (s) {
    for (int i = 0; i < kRestoreSignalCount; ++i) {
      if (kRestoreSignals[i] != sig) continue;
      const struct sigaction& old = s->previous[i];
      if (old.sa_flags & SA_SIGINFO) {
        if (old.sa_sigaction) {
          old.sa_sigaction(sig, info, context);
          return;
        }
      } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
        old.sa_handler(sig);
        return;
      } else if (old.sa_handler == SIG_IGN) {
        return;
      }
    }
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnWindowChange(int) {
  TerminalModes::State* s = activeModes;
  if (s && s->wakePipe[1] >= 0) {
    char b = 1;
    ssize_t ignored = ::write(s->wakePipe[1], &b, 1);
    (void)ignored;
  }
}

void OnExit() {
  TerminalModes::State* s = activeModes;
  if (!s || s->released) return;
  if (s->onExit) s->onExit();
  if (s->haveOriginal) tcsetattr(s->in, TCSANOW, &s->original);
  s->released = 1;
}

}  // namespace

TerminalModes::TerminalModes(int inputFd, int outputFd) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.in = inputFd;
  s.out = outputFd;
  if (tcgetattr(inputFd, &s.original) == 0) s.haveOriginal = true;
  s.lineTermios = s.original;
  s.lineTermios.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  s.lineTermios.c_cc[VMIN] = 1;
  s.lineTermios.c_cc[VTIME] = 0;
}

TerminalModes::~TerminalModes() { Release(); }

bool TerminalModes::AnotherActive() { return activeModes != nullptr; }

void TerminalModes::Install(std::string restoreBytes, std::function<void()> onExit) {
  State& s = *state_;
  if (s.installed) return;
  s.restoreBytes = std::move(restoreBytes);
  s.onExit = std::move(onExit);
  if (pipe(s.wakePipe) == 0) {
    for (int fd : s.wakePipe) {
      fcntl(fd, F_SETFL, O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }

  activeModes = state_.get();
  restoredBySignal = 0;
  struct sigaction sa{};
  sa.sa_sigaction = OnTerminatingSignal;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < kRestoreSignalCount; ++i) {
    // A signal the program was started with ignored (nohup, a background job) ends
    // nothing, so it must not take the terminal away either.
    sigaction(kRestoreSignals[i], nullptr, &s.previous[i]);
    if (!(s.previous[i].sa_flags & SA_SIGINFO) && s.previous[i].sa_handler == SIG_IGN) continue;
    sigaction(kRestoreSignals[i], &sa, nullptr);
  }
  struct sigaction winch{};
  winch.sa_handler = OnWindowChange;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &s.previousWinch);
  s.installed = true;
  if (!exitHookInstalled) {
    std::atexit(OnExit);
    exitHookInstalled = true;
  }
}

void TerminalModes::Release() {
  State& s = *state_;
  if (s.released) return;
  UseOriginalModes();
  s.released = 1;
  if (s.installed) {
    for (int i = 0; i < kRestoreSignalCount; ++i) sigaction(kRestoreSignals[i], &s.previous[i], nullptr);
    sigaction(SIGWINCH, &s.previousWinch, nullptr);
    s.installed = false;
  }
  if (activeModes == state_.get()) activeModes = nullptr;
  for (int& fd : s.wakePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void TerminalModes::UseLineModes() {
  if (state_->haveOriginal) tcsetattr(state_->in, TCSANOW, &state_->lineTermios);
}

void TerminalModes::UseOriginalModes() {
  if (state_->haveOriginal) tcsetattr(state_->in, TCSANOW, &state_->original);
}

void TerminalModes::SetFullScreenUp(bool up) { state_->fullScreenUp = up ? 1 : 0; }

bool TerminalModes::RestoredBySignal() { return restoredBySignal != 0; }

int TerminalModes::WakeFd() const { return state_->wakePipe[0]; }

void TerminalModes::DrainWake() {
  if (state_->wakePipe[0] < 0) return;
  char drain[64];
  while (::read(state_->wakePipe[0], drain, sizeof drain) > 0) {
  }
}

}  // namespace tol::console
