#include "vandor/stop_signal.h"

#include <setjmp.h>

#include <atomic>
#include <cassert>
#include <csignal>

namespace tol::vandor {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads the ring");

std::atomic<bool> rung{false};
volatile std::sig_atomic_t running = 0;  // a Run() is inside runToStop(): cut may be jumped to
sigjmp_buf cut;
bool made = false;  // one StopSignal at a time

extern "C" void OnCutSignal(int) {
  // A stray signal from outside, or one that comes while no processor runs, does nothing.
  if (running == 0 || !rung.load()) return;
  running = 0;
  siglongjmp(cut, 1);
}

}  // namespace

StopSignal::StopSignal() : runner_(pthread_self()) {
  assert(!made);
  made = true;
  rung = false;
  struct sigaction action {};
  action.sa_handler = OnCutSignal;
  sigemptyset(&action.sa_mask);
  // NODEFER: the jump out of the handler keeps the signal mask as it was (sigsetjmp
  // without the mask, which would cost a system call per run).
  action.sa_flags = SA_RESTART | SA_NODEFER;
  sigaction(cutSignal, &action, &previous_);
}

StopSignal::~StopSignal() {
  sigaction(cutSignal, &previous_, nullptr);
  made = false;
}

void StopSignal::Ring() {
  rung = true;
  pthread_kill(runner_, cutSignal);
}

bool StopSignal::Take() {
  // Every service call asks: a plain load while nothing rang.
  return rung.load(std::memory_order_relaxed) && rung.exchange(false);
}

StopSignal::Ran StopSignal::Run(cpu8080::Processor& cpu, cpu8080::StopReason& reason) {
  if (sigsetjmp(cut, 0) != 0) return Ran::cut;
  running = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // A ring between the last look at the keys and here: its signal found no run to cut.
  if (rung.load()) {
    running = 0;
    return Ran::rungBefore;
  }
  reason = cpu.runToStop();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  running = 0;
  return Ran::toStop;
}

}  // namespace tol::vandor
