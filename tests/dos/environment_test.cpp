// The environment block walk and program execution.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temp_dir.h"

namespace tol::dos {
namespace {

using test::TempDir;

TEST(EnvironmentBlock, WalksStringsInOrderAndMatchesWholeNames) {
  EnvironmentBlock env({"PATH=C:\\DOS", "COMS=X", "COMSPEC=C:\\COMMAND.COM", "COMSPEC=second"});
  EXPECT_EQ(env.GetEnvironmentValue("COMSPEC").value_or("-"), "C:\\COMMAND.COM");
  EXPECT_EQ(env.GetEnvironmentValue("COMS").value_or("-"), "X");
  EXPECT_FALSE(env.GetEnvironmentValue("COM").has_value());
  EXPECT_FALSE(env.GetEnvironmentValue("comspec").has_value());  // no case folding

  EnvironmentBlock spaced({"NAME  =value=with=equals", "", "AFTER=end"});
  EXPECT_EQ(spaced.GetEnvironmentValue("NAME").value_or("-"), "value=with=equals");
  EXPECT_FALSE(spaced.GetEnvironmentValue("AFTER").has_value());  // the block ended before it
  EnvironmentBlock longValue({"COMSPEC=" + std::string(100, 'x')});
  EXPECT_EQ(longValue.GetEnvironmentValue("COMSPEC", kComspecCapacity)->size(), kComspecCapacity);
}

TEST(EnvironmentBlock, ComspecDefaultsToTheUsersShell) {
  EnvironmentBlock withShell({"SHELL=/bin/zsh"});
  withShell.AddComspecDefault();
  EXPECT_EQ(withShell.GetEnvironmentValue("COMSPEC").value_or("-"), "/bin/zsh");
  EnvironmentBlock bare;
  bare.AddComspecDefault();
  EXPECT_EQ(bare.GetEnvironmentValue("COMSPEC").value_or("-"), "/bin/sh");
  EnvironmentBlock own({"COMSPEC=C:\\COMMAND.COM", "SHELL=/bin/zsh"});
  own.AddComspecDefault();
  EXPECT_EQ(own.GetEnvironmentValue("COMSPEC").value_or("-"), "C:\\COMMAND.COM");
  EXPECT_EQ(own.Strings().size(), 2u);
}

TEST(Exec, RunsTheChildInTheCurrentDirectoryAndReturnsItsExitCode) {
  TempDir t;
  t.MakeDir("c/Work");
  t.WriteFile("c/run.sh", "#!/bin/sh\npwd > here.txt\necho \"$1,$2,$MARK\" >> here.txt\nexit 7\n");
  chmod((t / "c/run.sh").c_str(), 0755);
  t.WriteFile("c/plain.txt", "not a program");
  Dos dos(test::ConfigWithC(t / "c"), EnvironmentBlock({"MARK=set"}));
  ASSERT_TRUE(dos.ChangeDirectory("WORK"));
  EXPECT_EQ(dos.Exec("C:\\RUN.SH", "one  two"), 7);
  EXPECT_EQ(dos.LastError(), dosOk);
  EXPECT_EQ(t.ReadFile("c/Work/here.txt"), t / "c/Work" + "\none,two,set\n");
  EXPECT_EQ(dos.Exec((t / "c/run.sh"), ""), 7);  // a host path works too
  EXPECT_EQ(dos.Exec("C:\\NOPE.EXE", ""), -1);
  EXPECT_EQ(dos.LastError(), dosErrFileNotFound);
  EXPECT_EQ(dos.Exec("C:\\PLAIN.TXT", ""), -1);
  EXPECT_EQ(dos.LastError(), dosErrAccessDenied);
  EXPECT_EQ(dos.GetCurrentDirectory(), "C:\\WORK");
}

}  // namespace
}  // namespace tol::dos
