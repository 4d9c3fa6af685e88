// How the stop key typed on a terminal reaches a running program without costing the
// program anything while it runs. The thread that reads the terminal rings as soon as the
// key arrives; the emulator then looks at the keys at its next service call, and a
// processor run under Run() (a program that calls no service at all) is cut short at
// once: the ring also sends cutSignal to the thread that runs the processor, and its
// handler jumps out of the dispatch loop. The program ends there, so the registers the
// loop held are not needed, and the frames jumped over hold nothing to destroy. The
// dispatch loops stay as they are; a service call costs a sigsetjmp more.
//
// Signal handlers are process-wide, and so is the state behind this class: one StopSignal
// at a time, made on the thread that runs the processor.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <cstdint>

#include "vandor/cpu/processor.h"

namespace tol::vandor {

class StopSignal {
 public:
  static constexpr int cutSignal = SIGUSR1;

  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // From any thread: the stop key has come.
  void Ring();
  // Whether Ring() was called since the last Take(); forgets it.
  bool Take();
  enum class Ran : std::uint8_t {
    toStop,      // cpu.runToStop() returned reason
    rungBefore,  // a ring came before the run and has not been taken: nothing ran
    cut,         // a ring cut the run short: the registers are lost, the program ends
  };
  // cpu.runToStop(), unless a ring stops it.
  Ran Run(cpu8080::Processor& cpu, cpu8080::StopReason& reason);

 private:
  pthread_t runner_;
  struct sigaction previous_ {};
};

}  // namespace tol::vandor
