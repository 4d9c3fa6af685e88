#include "platform/dos/program_frame.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <exception>

namespace tol::dos {
namespace {

// A reader that went away (SIGPIPE) ends a program in a pipe like any other terminating signal.
constexpr std::array<int, 5> kTerminatingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Signal handlers are process-wide, so the frame of the running program is too: it is
// set only while RunProgram runs its body.
ProgramFrame* signalFrame = nullptr;

extern "C" void OnTerminatingSignal(int signo) {
  ProgramFrame* frame = signalFrame;
  signalFrame = nullptr;
  if (frame != nullptr) {
    try {
      frame->RunTerminationProcedures();
    } catch (...) {
    }
  }
  std::fflush(stdout);
  std::signal(signo, SIG_DFL);
  std::raise(signo);
}

bool IsWordSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

void PrintMessage(const std::string& message) {
  std::fputs(message.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

void Exit(int exitCode) { throw ProgramEnd{exitCode, {}, false}; }

void Abort() { throw ProgramEnd{kExitNormal, {}, false}; }

void Fatal(std::string_view message, int exitCode) {
  throw ProgramEnd{exitCode, std::string(message), true};
}

ProgramFrame::ProgramFrame(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  *this = ProgramFrame(std::move(args));
}

ProgramFrame::ProgramFrame(std::vector<std::string> arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail_ += ' ';
    tail_ += arguments[i];
  }
  std::string word;
  for (char c : tail_) {
    if (IsWordSeparator(c)) {
      if (!word.empty()) words_.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words_.push_back(std::move(word));
}

void ProgramFrame::AddTerminationProcedure(Procedure procedure) {
  if (procedure) procedures_.push_back(std::move(procedure));
}

void ProgramFrame::RunTerminationProcedures() {
  if (terminated_) return;
  terminated_ = true;
  while (!procedures_.empty()) {
    Procedure p = std::move(procedures_.back());
    procedures_.pop_back();
    try {
      p();
    } catch (...) {
      // A procedure that ends the program or fails does not keep the others from running.
    }
  }
}

int RunProgram(ProgramFrame& frame, const std::function<void()>& body) {
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  sigemptyset(&action.sa_mask);
  std::array<struct sigaction, kTerminatingSignals.size()> previous{};
  signalFrame = &frame;
  for (std::size_t i = 0; i < kTerminatingSignals.size(); ++i) {
    // A signal the program was started with ignored (nohup, a background job) stays ignored.
    sigaction(kTerminatingSignals[i], nullptr, &previous[i]);
    if (previous[i].sa_handler != SIG_IGN) sigaction(kTerminatingSignals[i], &action, nullptr);
  }
  // A file-size limit shows as a short write (disk full), not as the end of the process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previousXfsz {};
  sigaction(SIGXFSZ, &ignore, &previousXfsz);

  ProgramEnd end;
  try {
    body();
  } catch (const ProgramEnd& e) {
    end = e;
  } catch (const std::exception& e) {
    end = ProgramEnd{kExitFatal, std::string("Fatal error: ") + e.what(), true};
  } catch (...) {
    end = ProgramEnd{kExitFatal, "Fatal error", true};
  }
  // The termination chain runs once: terminating signals wait until it is done and then
  // act as they did before the program ran.
  sigset_t blocked, before;
  sigemptyset(&blocked);
  for (int s : kTerminatingSignals) sigaddset(&blocked, s);
  sigprocmask(SIG_BLOCK, &blocked, &before);
  signalFrame = nullptr;
  const bool messageFirst = end.fatal && !frame.PrintFatalAfterTermination();
  if (messageFirst) PrintMessage(end.message);
  frame.RunTerminationProcedures();
  if (end.fatal && !messageFirst) PrintMessage(end.message);
  std::fflush(stdout);
  for (std::size_t i = 0; i < kTerminatingSignals.size(); ++i)
    sigaction(kTerminatingSignals[i], &previous[i], nullptr);
  sigaction(SIGXFSZ, &previousXfsz, nullptr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return end.exitCode;
}

}  // namespace tol::dos
