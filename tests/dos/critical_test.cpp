// Critical errors: a drive whose directory has vanished, floppy drives without a DOS disk,
// and the four answers of the handler; the guard against re-entering DOS.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "temp_dir.h"
#include "tests/support/child.h"

namespace tol::dos {
namespace {

using test::TempDir;

class CriticalTest : public ::testing::Test {
 protected:
  CriticalTest() {
    t.MakeDir("c/Sub");
    t.WriteFile("c/data.txt", "data");
  }
  std::string Root() const { return t / "c"; }
  void Vanish() { std::filesystem::rename(Root(), t / "gone"); }
  void Return() { std::filesystem::rename(t / "gone", Root()); }
  TempDir t;
};

TEST_F(CriticalTest, EveryAnswerOnAVanishedDirectory) {
  struct Case {
    CriticalAction answer;
    bool opened;
    DosError error;
  } cases[] = {
      {CriticalAction::retry, true, dosOk},          // the handler brings the directory back first
      {CriticalAction::ignore, false, dosOk},        // pretends success: nothing to open, no error
      {CriticalAction::fail, false, dosErrFailOnInt24},
  };
  for (const auto& c : cases) {
    Dos dos(test::ConfigWithC(Root()));
    Vanish();
    std::vector<CriticalError> seen;
    dos.SetCriticalErrorHandler([&](const CriticalError& e) {
      seen.push_back(e);
      EXPECT_TRUE(dos.InDos());
      if (c.answer == CriticalAction::retry) Return();
      return c.answer;
    });
    const int h = dos.OpenFile("DATA.TXT");
    EXPECT_EQ(h >= kFirstFileHandle, c.opened) << int(c.answer);
    EXPECT_EQ(dos.LastError(), c.error) << int(c.answer);
    EXPECT_FALSE(dos.InDos());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].write);
    EXPECT_EQ(seen[0].drive, kDriveC);
    EXPECT_EQ(seen[0].code, critDriveNotReady);
    EXPECT_EQ(seen[0].device, Root());
    if (h >= 0) dos.CloseFile(h);
    if (c.answer != CriticalAction::retry) Return();
  }
}

TEST_F(CriticalTest, AbortEndsTheProgramNormallyWithTheTerminationProcedures) {
  ProgramFrame frame;
  std::vector<std::string> ran;
  frame.AddTerminationProcedure([&] { ran.push_back("first"); });
  frame.AddTerminationProcedure([&] { ran.push_back("second"); });
  bool after = false;
  const int code = RunProgram(frame, [&] {
    Dos dos(test::ConfigWithC(Root()));
    Vanish();
    dos.SetCriticalErrorHandler([](const CriticalError&) { return CriticalAction::abort; });
    dos.ChangeDirectory("SUB");
    after = true;
  });
  Return();
  EXPECT_EQ(code, kExitNormal);
  EXPECT_FALSE(after);
  EXPECT_EQ(ran, (std::vector<std::string>{"second", "first"}));
}

TEST_F(CriticalTest, IgnoreOnChangeDirectoryKeepsTheDirectory) {
  Dos dos(test::ConfigWithC(Root()));
  ASSERT_TRUE(dos.ChangeDirectory("SUB"));
  Vanish();
  dos.SetCriticalErrorHandler([](const CriticalError&) { return CriticalAction::ignore; });
  EXPECT_TRUE(dos.ChangeDirectory("\\"));
  EXPECT_EQ(dos.LastError(), dosOk);
  EXPECT_EQ(dos.GetCurrentDirectory(), "C:\\SUB");
  Return();
}

TEST_F(CriticalTest, WithoutAHandlerTheCallFails) {
  Dos dos(test::ConfigWithC(Root()));
  Vanish();
  SearchRecord r;
  EXPECT_FALSE(dos.FindFirst("*.*", 0x31, r));
  EXPECT_EQ(dos.LastError(), dosErrFailOnInt24);
  Return();
  EXPECT_TRUE(dos.FindFirst("*.*", 0x31, r));
}

TEST_F(CriticalTest, FloppyDrivesWithoutADosDiskAreNotReady) {
  std::vector<std::string> problems;
  config::Config cfg = config::ParseConfig(
      {{"TOLVAR_C", Root()}, {"TOLVAR_B", t / "game.trd"}, {"TOLVAR_B_TYPE", "360K"}}, Root(), problems);
  Dos dos(cfg);
  std::vector<CriticalError> seen;
  dos.SetCriticalErrorHandler([&](const CriticalError& e) {
    seen.push_back(e);
    return CriticalAction::fail;
  });
  EXPECT_FALSE(dos.ChangeDirectory("A:\\"));
  EXPECT_EQ(dos.LastError(), dosErrFailOnInt24);
  EXPECT_EQ(dos.CreateFile("B:\\NEW.TXT"), kNoHandle);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].drive, 0);
  EXPECT_EQ(seen[0].code, critDriveNotReady);   // empty drive
  EXPECT_EQ(seen[1].drive, 1);
  EXPECT_EQ(seen[1].code, critUnknownMedia);    // a disk DOS cannot read
  EXPECT_TRUE(seen[1].write);
  EXPECT_EQ(dos.CurrentDrive(), kDriveC);
}

TEST_F(CriticalTest, GuardRefusesDosCallsFromTheHandlerUntilLifted) {
  Dos dos(test::ConfigWithC(Root()));
  Vanish();
  DosError guarded = dosOk, lifted = dosOk;
  int calls = 0;
  dos.SetCriticalErrorHandler([&](const CriticalError&) {
    ++calls;
    dos.OpenFile("DATA.TXT");
    guarded = dos.LastError();
    {
      Dos::GuardLift lift(dos);
      // A critical error inside the handler is failed without asking again.
      dos.OpenFile("DATA.TXT");
      lifted = dos.LastError();
    }
    EXPECT_TRUE(dos.InDos());
    return CriticalAction::fail;
  });
  dos.OpenFile("DATA.TXT");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(guarded, dosErrInvalidFunction);
  EXPECT_EQ(lifted, dosErrFailOnInt24);
  EXPECT_EQ(dos.LastError(), dosErrFailOnInt24);
  Return();
}

// A read-only host file system is a write-protected disk: writing calls meet critical error 0,
// while opening "read-write, else read-only" just gives a read-only handle. Runs in a child
// process with a mount namespace of its own (skipped where the host does not allow one).
TEST_F(CriticalTest, ReadOnlyFileSystemIsAWriteProtectedDisk) {
  constexpr int kNoNamespace = 77;
  const std::string root = t / "ro";
  std::filesystem::create_directory(root);
  const test_support::ChildEnd end = test_support::RunInChild([&root](int out) {
    // Private mounts first, so that nothing reaches the parent's namespace.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", root.c_str(), "tmpfs", 0, nullptr) != 0)
      _exit(kNoNamespace);
    std::ofstream(root + "/data.txt") << "data";
    if (mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) _exit(kNoNamespace);
    std::string report;
    Dos* current = nullptr;
    auto note = [&](const char* what, bool ok) {
      report += std::string(what) + ":" + (ok ? "ok" : "no") + "/" + std::to_string(current->LastError()) + " ";
    };
    Dos dos(test::ConfigWithC(root));
    current = &dos;
    std::string seen;
    dos.SetCriticalErrorHandler([&](const CriticalError& e) {
      seen += std::to_string(e.code) + (e.write ? "w " : "r ");
      return CriticalAction::fail;
    });
    const int h = dos.OpenFile("DATA.TXT");
    char buf[8] = {};
    const bool read = h >= kFirstFileHandle && dos.ReadFile(h, buf, sizeof buf) == 4 && std::string(buf) == "data";
    note("open", read);
    dos.CloseFile(h);
    note("openrw", dos.OpenFile("DATA.TXT", AccessMode::readWrite) >= 0);
    note("create", dos.CreateFile("NEW.TXT") >= 0);
    note("delete", dos.DeleteFile("DATA.TXT"));
    note("mkdir", dos.MakeDirectory("SUB"));
    report += "| " + seen;
    (void)!write(out, report.data(), report.size());
  });
  ASSERT_TRUE(end.collected);
  ASSERT_TRUE(WIFEXITED(end.status));
  if (WEXITSTATUS(end.status) == kNoNamespace) GTEST_SKIP() << "no private mount namespace for a read-only file system";
  EXPECT_EQ(end.report, "open:ok/0 openrw:no/83 create:no/83 delete:no/83 mkdir:no/83 | 0w 0w 0w 0w ");
}

// A host read error is a read fault (0Bh). The process's own memory file gives one for
// unmapped addresses. A retry looks the handle up again: here the handler has closed it.
TEST_F(CriticalTest, HostReadErrorIsAReadFault) {
  struct Case {
    CriticalAction answer;
    bool closeInHandler;
    DosError error;
  } cases[] = {
      {CriticalAction::fail, false, dosErrFailOnInt24},
      {CriticalAction::retry, true, dosErrInvalidHandle},
  };
  for (const auto& c : cases) {
    Dos dos(test::ConfigWithC("/proc/self"));
    const int h = dos.OpenFile("MEM", AccessMode::read);
    if (h < kFirstFileHandle) GTEST_SKIP() << "no /proc/self/mem to read from";
    std::vector<CriticalError> seen;
    dos.SetCriticalErrorHandler([&](const CriticalError& e) {
      seen.push_back(e);
      if (c.closeInHandler) {
        Dos::GuardLift lift(dos);
        dos.CloseFile(h);
      }
      return c.answer;
    });
    char buf[16];
    EXPECT_EQ(dos.ReadFile(h, buf, sizeof buf), 0u) << int(c.answer);
    EXPECT_EQ(dos.LastError(), c.error) << int(c.answer);
    ASSERT_EQ(seen.size(), 1u) << int(c.answer);
    EXPECT_EQ(seen[0].code, critReadFault);
    EXPECT_FALSE(seen[0].write);
    EXPECT_EQ(seen[0].drive, kDriveC);
    dos.CloseFile(h);
  }
}

TEST_F(CriticalTest, CtrlCHandlerGoesOnOrEndsTheProgram) {
  Dos dos(test::ConfigWithC(Root()));
  int calls = 0;
  dos.SetCtrlCHandler([&] { return ++calls == 1; });
  EXPECT_NO_THROW(dos.HandleCtrlC());
  try {
    dos.HandleCtrlC();
    FAIL() << "no program end";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, kExitNormal);
    EXPECT_FALSE(end.fatal);
  }
  EXPECT_EQ(calls, 2);
  Dos bare(test::ConfigWithC(Root()));
  EXPECT_THROW(bare.HandleCtrlC(), ProgramEnd);
}

}  // namespace
}  // namespace tol::dos
