// The program frame: command-line words, termination procedures and the program's end
// with an exit code, on every way out (normal end, fatal error, Abort, terminating signal).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tol::dos {

inline constexpr int kExitNormal = 0;   // normal end and Abort
inline constexpr int kExitFatal = 1;    // fatal error in the disk programs

// Thrown to end the program; RunProgram catches it. Tests may catch it too.
struct ProgramEnd {
  int exitCode = kExitNormal;
  std::string message;   // fatal error message (empty otherwise), printed by RunProgram
  bool fatal = false;
};

// End the program with an exit code (termination procedures run).
[[noreturn]] void Exit(int exitCode);
// End the program as the Abort answer does: exit code 0.
[[noreturn]] void Abort();
// Fatal error: the message goes to standard output, then the program ends with exitCode.
[[noreturn]] void Fatal(std::string_view message, int exitCode = kExitFatal);

class ProgramFrame {
 public:
  using Procedure = std::function<void()>;

  ProgramFrame() = default;
  ProgramFrame(int argc, const char* const* argv);
  explicit ProgramFrame(std::vector<std::string> arguments);

  // Command-line words: the arguments joined by blanks and split again on blanks and commas.
  const std::vector<std::string>& Words() const { return words_; }
  // The command tail as DOS would hand it over: the arguments joined by single blanks.
  const std::string& CommandTail() const { return tail_; }

  // Registers a termination procedure. Procedures run in reverse order of registration
  // (each one after the one registered after it, as if it kept the one before it).
  void AddTerminationProcedure(Procedure procedure);
  // Runs the registered procedures once, latest first; later calls do nothing. A procedure
  // that throws (ProgramEnd included) does not stop the others.
  void RunTerminationProcedures();
  bool Terminated() const { return terminated_; }

  // With a full-screen console the fatal message is printed after the termination
  // procedures have given the terminal back; otherwise before them.
  void SetPrintFatalAfterTermination(bool after) { fatalAfterTermination_ = after; }
  bool PrintFatalAfterTermination() const { return fatalAfterTermination_; }

 private:
  std::vector<std::string> words_;
  std::string tail_;
  std::vector<Procedure> procedures_;
  bool terminated_ = false;
  bool fatalAfterTermination_ = false;
};

// Runs body as the program's main part and returns the exit code for main. Catches
// ProgramEnd (and any other exception, reported as a fatal error), runs the termination
// procedures exactly once, prints a fatal message to standard output. While body runs,
// SIGINT, SIGTERM, SIGHUP and SIGQUIT run the termination procedures and then end the
// process by the same signal.
int RunProgram(ProgramFrame& frame, const std::function<void()>& body);

}  // namespace tol::dos
