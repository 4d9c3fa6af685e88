// The demo program through pipes: windows printed as text, answers read from the input,
// and an empty input ends it instead of hanging.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Result {
  std::string out;
  int exitCode = -1;
};

Result RunWithInput(const std::string& input) {
  std::string command = "printf '" + input + "' | timeout 10 " + std::string(WINDEMO_PATH);
  Result r;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return r;
}

TEST(WindemoPipe, WindowsAsTextAndAnswersFromTheInput) {
  Result r = RunWithInput("x\\nr\\nq\\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Line  2 hex   2468\n"), std::string::npos) << r.out;
  // A pipe gets the code page 437 bytes as written: the arrows are 18h and 19h.
  EXPECT_NE(r.out.find("\x18\x19/Home/End/PgUp/PgDn - Move cursor bar\n"), std::string::npos) << r.out;
  // The prompt's message keeps its own leading space.
  EXPECT_NE(r.out.find("\n Drive \"A\", Sector 17: CRC read error\nAbort,Retry,Ignore,Fail?\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Answer: Retry"), std::string::npos) << r.out;
}

TEST(WindemoPipe, EmptyInputEndsTheProgram) {
  Result r = RunWithInput("");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Abort,Retry,Ignore,Fail?"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Answer: Abort"), std::string::npos) << r.out;  // nobody left to answer
}

}  // namespace
