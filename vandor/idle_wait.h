// Console polls that find no key, in a program's tight poll loop (BDOS 6 with E = FFh,
// BDOS 11, BIOS CONST: games and editors waiting for a key). After a run of them each
// such poll waits on the console for a few milliseconds before it answers "no key", so an
// idle program leaves the host's processor alone while a key is still seen at once. A
// loop counts as tight only when the program ran fewer than tightGap instructions between
// two polls: a program that computes and polls now and then (MBASIC checking for Ctrl-C
// between statements) never waits.
//
// The waits never make a poll loop slower than on a real CP/M machine, where a poll
// takes some pollOnTheRealMachineUs: each tight empty poll earns that much waiting time,
// and a wait is spent only from what has been earned. A program's delay loop that counts
// polls (WordStar's pause after its sign-on: some 17,600 of them) thus lasts a few
// seconds, as it did on the machines it was written for, not 5 ms per poll; an idle
// program still sleeps through all but one poll in pollsPerWait.
#pragma once

#include <cstdint>

#include "platform/dos/cpmcalls/console_device.h"

namespace tol::vandor {

class IdleWait {
 public:
  static constexpr std::uint64_t tightGap = 200;         // instructions between two polls
  static constexpr std::uint32_t runBeforeWaiting = 50;  // tight empty polls before the first wait
  static constexpr std::uint32_t sampleEvery = 8;        // empty polls per count while none was tight
  static constexpr int waitMs = 5;
  static constexpr std::uint32_t pollOnTheRealMachineUs = 200;
  static constexpr std::uint32_t pollsPerWait = waitMs * 1000 / pollOnTheRealMachineUs;

  explicit IdleWait(dos::ConsoleDevice& device) : device_(device) {}

  // Whether the emulator should count the instructions up to the next service call: the
  // last one was an empty poll, and either the run looks tight or this is a sample.
  bool Watching() const { return watching_; }
  // What the count gave: the next service call came within tightGap instructions or not.
  void Ran(bool withinTightGap) {
    gapTight_ = withinTightGap;
    if (!withinTightGap) tightRun_ = 0;
  }
  // Around every service call.
  void BeginService() { emptyPoll_ = false; }
  void EndService() {
    if (!emptyPoll_) tightRun_ = 0;
    watching_ = emptyPoll_ && (tightRun_ > 0 || ++sample_ % sampleEvery == 0);
    gapTight_ = false;
  }
  // The running service polled and found no key. True when it should poll once more: it
  // waited and the console has input now.
  bool EmptyPoll() {
    emptyPoll_ = true;
    if (gapTight_ && tightRun_ < runBeforeWaiting) ++tightRun_;
    gapTight_ = false;
    if (tightRun_ < runBeforeWaiting) return false;
    if (++earned_ < pollsPerWait) return false;
    earned_ = 0;
    ++waits_;
    return device_.WaitForInput(waitMs);
  }
  // How often a poll has waited (for the benchmarks).
  std::uint64_t Waits() const { return waits_; }

 private:
  dos::ConsoleDevice& device_;
  bool watching_ = false;
  bool emptyPoll_ = false;
  bool gapTight_ = false;
  std::uint32_t tightRun_ = 0;
  std::uint32_t sample_ = 0;
  std::uint64_t waits_ = 0;
  std::uint32_t earned_ = 0;  // tight empty polls since the last wait
};

}  // namespace tol::vandor
