// The program frame: command-line words, exit codes, and the termination procedures on
// every way out, a terminating signal included (in a child process).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include "platform/dos/program_frame.h"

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
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      struct rlimit noCore {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      const int out = fds[1];
      ProgramFrame frame;
      frame.AddTerminationProcedure([out] { (void)!write(out, "1", 1); });
      frame.AddTerminationProcedure([out] { (void)!write(out, "2", 1); });
      RunProgram(frame, [signo] { kill(getpid(), signo); });
      (void)!write(out, "survived", 8);
      _exit(0);
    }
    close(fds[1]);
    std::string got;
    char buf[16];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(got, "21") << strsignal(signo);
    ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(signo);
    EXPECT_EQ(WTERMSIG(status), signo);
  }
}

TEST(ProgramFrame, SignalsIgnoredAtStartStayIgnored) {
  // As under nohup or in a background job: the signal does not end the program.
  for (int signo : {SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      signal(signo, SIG_IGN);
      const int out = fds[1];
      ProgramFrame frame;
      frame.AddTerminationProcedure([out] { (void)!write(out, "1", 1); });
      const int code = RunProgram(frame, [signo] { kill(getpid(), signo); });
      struct sigaction after {};
      sigaction(signo, nullptr, &after);
      (void)!write(out, after.sa_handler == SIG_IGN ? " ignored" : " changed", 8);
      _exit(code);
    }
    close(fds[1]);
    std::string got;
    char buf[16];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(got, "1 ignored") << strsignal(signo);
    ASSERT_TRUE(WIFEXITED(status)) << strsignal(signo);
    EXPECT_EQ(WEXITSTATUS(status), kExitNormal);
  }
}

}  // namespace
}  // namespace tol::dos
