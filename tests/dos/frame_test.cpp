// The program frame: command-line words, exit codes, and the termination procedures on
// every way out, a terminating signal included (in a child process).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include "platform/dos/program_frame.h"
#include "tests/support/child.h"

namespace tol::dos {
namespace {

TEST(ProgramFrame, WordsAreSplitOnBlanksAndCommas) {
  ProgramFrame frame(std::vector<std::string>{"a,b", "c", ",,d  e", "", "f\tg"});
  EXPECT_EQ(frame.Words(), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
  EXPECT_EQ(frame.CommandTail(), "a,b c ,,d  e  f\tg");
  const char* argv[] = {"prog", "B:", "/80D"};
  ProgramFrame fromMain(3, argv);
  EXPECT_EQ(fromMain.Words(), (std::vector<std::string>{"B:", "/80D"}));
}

TEST(ProgramFrame, ExitCodesAndTerminationOrderOnEachWayOut) {
  struct Case {
    const char* what;
    std::function<void()> body;
    int code;
    std::string output;  // standard output: the fatal message comes before the procedures
  } cases[] = {
      {"normal end", [] {}, kExitNormal, "21"},
      {"exit code", [] { Exit(7); }, 7, "21"},
      {"abort", [] { Abort(); }, kExitNormal, "21"},
      {"fatal", [] { Fatal("Stop here"); }, kExitFatal, "Stop here\n21"},
      {"fatal with a DOS error number", [] { Fatal("Runtime error 3", 3); }, 3, "Runtime error 3\n21"},
      {"unexpected exception", [] { throw std::runtime_error("boom"); }, kExitFatal, "Fatal error: boom\n21"},
  };
  for (const auto& c : cases) {
    ProgramFrame frame;
    frame.AddTerminationProcedure([] { std::fputs("1", stdout); });
    frame.AddTerminationProcedure([] {
      std::fputs("2", stdout);
      Exit(99);  // a procedure that ends the program does not stop the others
    });
    testing::internal::CaptureStdout();
    const int code = RunProgram(frame, c.body);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_TRUE(frame.Terminated());
    frame.RunTerminationProcedures();  // only once
  }
}

TEST(ProgramFrame, FatalMessageAfterTheProceduresForAFullScreenConsole) {
  ProgramFrame frame;
  frame.SetPrintFatalAfterTermination(true);
  frame.AddTerminationProcedure([] { std::fputs("restored ", stdout); });
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunProgram(frame, [] { Fatal("ChDir : path not found : C:\\X"); }), kExitFatal);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "restored ChDir : path not found : C:\\X\n");
}

TEST(ProgramFrame, TerminatingSignalsRunTheProceduresThenEndTheProcess) {
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    const test_support::ChildEnd end = test_support::RunInChild([signo](int out) {
      struct rlimit noCore {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      ProgramFrame frame;
      frame.AddTerminationProcedure([out] { (void)!write(out, "1", 1); });
      frame.AddTerminationProcedure([out] { (void)!write(out, "2", 1); });
      RunProgram(frame, [signo] { kill(getpid(), signo); });
      (void)!write(out, "survived", 8);
    });
    ASSERT_TRUE(end.collected);
    EXPECT_EQ(end.report, "21") << strsignal(signo);
    ASSERT_TRUE(WIFSIGNALED(end.status)) << strsignal(signo);
    EXPECT_EQ(WTERMSIG(end.status), signo);
  }
}

TEST(ProgramFrame, SignalsIgnoredAtStartStayIgnored) {
  // As under nohup or in a background job: the signal does not end the program.
  for (int signo : {SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) {
    const test_support::ChildEnd end = test_support::RunInChild([signo](int out) {
      signal(signo, SIG_IGN);
      ProgramFrame frame;
      frame.AddTerminationProcedure([out] { (void)!write(out, "1", 1); });
      const int code = RunProgram(frame, [signo] { kill(getpid(), signo); });
      struct sigaction after {};
      sigaction(signo, nullptr, &after);
      (void)!write(out, after.sa_handler == SIG_IGN ? " ignored" : " changed", 8);
      _exit(code);
    });
    ASSERT_TRUE(end.collected);
    EXPECT_EQ(end.report, "1 ignored") << strsignal(signo);
    ASSERT_TRUE(WIFEXITED(end.status)) << strsignal(signo);
    EXPECT_EQ(WEXITSTATUS(end.status), kExitNormal);
  }
}

}  // namespace
}  // namespace tol::dos
