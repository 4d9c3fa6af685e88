// Files by handle: the operations, their error codes, invalid names, a full disk.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>

#include "temp_dir.h"

namespace tol::dos {
namespace {

using test::TempDir;

class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    t.MakeDir("c/Dir");
    t.WriteFile("c/Hello.Txt", "hello world");
    t.WriteFile("c/locked.dat", "keep");
    chmod((t / "c/locked.dat").c_str(), 0444);
  }
  std::string Root() const { return t / "c"; }
  TempDir t;
};

TEST_F(FilesTest, CreateWriteReadSizeClose) {
  Dos dos(test::ConfigWithC(Root()));
  const int h = dos.CreateFile("Dir\\new.bin");
  ASSERT_GE(h, kFirstFileHandle);
  EXPECT_EQ(dos.LastError(), dosOk);
  EXPECT_EQ(dos.WriteFile(h, "abcdef", 6), 6u);
  EXPECT_EQ(dos.FileSize(h), 6u);
  EXPECT_EQ(dos.SeekFile(h, 2, SeekOrigin::start), 2);
  // A write of no bytes cuts the file at the current position.
  EXPECT_EQ(dos.WriteFile(h, "", 0), 0u);
  EXPECT_EQ(dos.FileSize(h), 2u);
  EXPECT_TRUE(dos.CloseFile(h));
  EXPECT_EQ(t.ReadFile("c/Dir/NEW.BIN"), "ab");

  const int r = dos.OpenFile("hello.txt");
  ASSERT_GE(r, kFirstFileHandle);
  char buf[32] = {};
  EXPECT_EQ(dos.ReadFile(r, buf, sizeof buf), 11u);
  EXPECT_STREQ(buf, "hello world");
  EXPECT_EQ(dos.ReadFile(r, buf, sizeof buf), 0u);  // end of file is no error
  EXPECT_EQ(dos.LastError(), dosOk);
  EXPECT_TRUE(dos.CloseFile(r));
  EXPECT_FALSE(dos.CloseFile(r));
  EXPECT_EQ(dos.LastError(), dosErrInvalidHandle);

  // Create truncates an existing file, found whatever its case.
  const int again = dos.CreateFile("HELLO.TXT");
  ASSERT_GE(again, kFirstFileHandle);
  dos.CloseFile(again);
  EXPECT_EQ(t.ReadFile("c/Hello.Txt"), "");
  EXPECT_FALSE(t.Exists("c/HELLO.TXT"));
}

TEST_F(FilesTest, ReadOnlyFilesOpenForReadingOnly) {
  Dos dos(test::ConfigWithC(Root()));
  EXPECT_EQ(dos.OpenFile("LOCKED.DAT", AccessMode::readWrite), kNoHandle);
  EXPECT_EQ(dos.LastError(), dosErrAccessDenied);
  const int h = dos.OpenFile("LOCKED.DAT");  // read-write, else read-only
  ASSERT_GE(h, kFirstFileHandle);
  EXPECT_EQ(dos.WriteFile(h, "x", 1), 0u);
  EXPECT_EQ(dos.LastError(), dosErrAccessDenied);
  dos.CloseFile(h);
  EXPECT_EQ(dos.CreateFile("LOCKED.DAT"), kNoHandle);
  EXPECT_EQ(dos.LastError(), dosErrAccessDenied);
  EXPECT_FALSE(dos.DeleteFile("LOCKED.DAT"));
  EXPECT_EQ(dos.LastError(), dosErrAccessDenied);
  EXPECT_EQ(t.ReadFile("c/locked.dat"), "keep");
}

TEST_F(FilesTest, ErrorCodesOfFailingCalls) {
  Dos dos(test::ConfigWithC(Root()));
  struct Case {
    const char* what;
    std::function<bool(Dos&)> call;  // true when it succeeded
    DosError error;
  } cases[] = {
      {"open missing file", [](Dos& d) { return d.OpenFile("NOFILE.TXT") >= 0; }, dosErrFileNotFound},
      {"open in missing dir", [](Dos& d) { return d.OpenFile("NODIR\\A.TXT") >= 0; }, dosErrPathNotFound},
      {"open a directory", [](Dos& d) { return d.OpenFile("DIR") >= 0; }, dosErrAccessDenied},
      {"open on invalid drive", [](Dos& d) { return d.OpenFile("Q:\\A.TXT") >= 0; }, dosErrInvalidDrive},
      {"create in missing dir", [](Dos& d) { return d.CreateFile("NODIR\\A.TXT") >= 0; }, dosErrPathNotFound},
      {"create over a directory", [](Dos& d) { return d.CreateFile("DIR") >= 0; }, dosErrAccessDenied},
      {"delete missing", [](Dos& d) { return d.DeleteFile("NOFILE.TXT"); }, dosErrFileNotFound},
      {"delete a directory", [](Dos& d) { return d.DeleteFile("DIR"); }, dosErrAccessDenied},
      {"rename missing", [](Dos& d) { return d.RenameFile("NOFILE.TXT", "X.TXT"); }, dosErrFileNotFound},
      {"rename onto existing", [](Dos& d) { return d.RenameFile("HELLO.TXT", "LOCKED.DAT"); }, dosErrAccessDenied},
      {"rename to another drive", [](Dos& d) { return d.RenameFile("HELLO.TXT", "A:\\X.TXT"); },
       dosErrNotSameDevice},
      {"rename into missing dir", [](Dos& d) { return d.RenameFile("HELLO.TXT", "NODIR\\X.TXT"); },
       dosErrPathNotFound},
      {"read bad handle", [](Dos& d) { char b; return d.ReadFile(17, &b, 1) == 1; }, dosErrInvalidHandle},
      {"write bad handle", [](Dos& d) { return d.WriteFile(3, "x", 1) == 1; }, dosErrInvalidHandle},
      {"size bad handle", [](Dos& d) { d.FileSize(99); return d.LastError() == dosOk; }, dosErrInvalidHandle},
  };
  for (const auto& c : cases) {
    dos.ClearError();
    EXPECT_FALSE(c.call(dos)) << c.what;
    EXPECT_EQ(dos.LastError(), c.error) << c.what;
  }
  EXPECT_EQ(t.ReadFile("c/Hello.Txt"), "hello world");
}

TEST_F(FilesTest, InvalidNamesAreRefusedAndMakeNoHostFiles) {
  Dos dos(test::ConfigWithC(Root()));
  const char* names[] = {"A+B.TXT", "A=B", "A;B", "A,B", "A[1]", "A\"B", "A<B", "A>B", "A|B",
                         "A*B", "A?B", "A B", "BEL\x07", "A.B.C", ".HIDDEN", "..."};
  for (const char* n : names) {
    EXPECT_EQ(dos.CreateFile(n), kNoHandle) << n;
    EXPECT_EQ(dos.LastError(), dosErrPathNotFound) << n;
    EXPECT_EQ(dos.OpenFile(n), kNoHandle) << n;
    EXPECT_EQ(dos.LastError(), dosErrFileNotFound) << n;
    EXPECT_FALSE(dos.DeleteFile(n)) << n;
    EXPECT_EQ(dos.LastError(), dosErrFileNotFound) << n;
    EXPECT_FALSE(dos.RenameFile("HELLO.TXT", n)) << n;
    EXPECT_EQ(dos.LastError(), dosErrPathNotFound) << n;
  }
  auto listing = dos.ListDirectory("");
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->size(), 3u);  // Dir, Hello.Txt, locked.dat: nothing new
  // Names longer than 8.3 are cut as DOS does, and that file is made.
  const int h = dos.CreateFile("longfilename.text");
  ASSERT_GE(h, kFirstFileHandle);
  dos.CloseFile(h);
  EXPECT_TRUE(t.Exists("c/LONGFILE.TEX"));
}

TEST_F(FilesTest, PathsEndAtTheirFirstNulAndATrailingBackslashNamesNoFile) {
  using namespace std::string_view_literals;
  Dos dos(test::ConfigWithC(Root()));
  struct Case {
    const char* what;
    std::function<bool(Dos&)> call;  // true when it succeeded
    DosError error;
  } cases[] = {
      // A DOS path is an ASCIZ string: what follows the NUL is no part of it.
      {"open up to the NUL", [](Dos& d) { return d.CloseFile(d.OpenFile("HELLO.TXT\0junk"sv)); }, dosOk},
      {"open a NUL-padded array", [](Dos& d) { return d.CloseFile(d.OpenFile("DIR\\..\\HELLO.TXT\0\0\0"sv)); },
       dosOk},
      {"create up to the NUL", [](Dos& d) { return d.CloseFile(d.CreateFile("NEW.TXT\0.BAK"sv)); }, dosOk},
      {"rename up to the NULs", [](Dos& d) { return d.RenameFile("NEW.TXT\0X"sv, "NEWER.TXT\0Y"sv); }, dosOk},
      {"delete up to the NUL", [](Dos& d) { return d.DeleteFile("NEWER.TXT\0"sv); }, dosOk},
      {"nothing before the NUL", [](Dos& d) { return d.OpenFile("\0HELLO.TXT"sv) >= 0; }, dosErrPathNotFound},
      // "NAME\" names a directory NAME: no file operation takes it.
      {"open file\\", [](Dos& d) { return d.OpenFile("HELLO.TXT\\") >= 0; }, dosErrPathNotFound},
      {"open read-only file\\", [](Dos& d) { return d.OpenFile("HELLO.TXT\\", AccessMode::read) >= 0; },
       dosErrPathNotFound},
      {"create file\\", [](Dos& d) { return d.CreateFile("FRESH.TXT\\") >= 0; }, dosErrPathNotFound},
      {"create dir\\", [](Dos& d) { return d.CreateFile("DIR\\") >= 0; }, dosErrPathNotFound},
      {"delete file\\", [](Dos& d) { return d.DeleteFile("HELLO.TXT\\"); }, dosErrPathNotFound},
      {"rename from file\\", [](Dos& d) { return d.RenameFile("HELLO.TXT\\", "X.TXT"); }, dosErrPathNotFound},
      {"rename to file\\", [](Dos& d) { return d.RenameFile("HELLO.TXT", "X.TXT\\"); }, dosErrPathNotFound},
  };
  for (const auto& c : cases) {
    dos.ClearError();
    EXPECT_EQ(c.call(dos), c.error == dosOk) << c.what;
    EXPECT_EQ(dos.LastError(), c.error) << c.what;
  }
  EXPECT_EQ(t.ReadFile("c/Hello.Txt"), "hello world");
  EXPECT_FALSE(t.Exists("c/FRESH.TXT"));
  EXPECT_FALSE(t.Exists("c/NEWER.TXT"));
  EXPECT_FALSE(t.Exists("c/X.TXT"));
  auto listing = dos.ListDirectory("");
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->size(), 3u);  // Dir, Hello.Txt, locked.dat
}

TEST_F(FilesTest, RenameAcrossDirectoriesAndDelete) {
  Dos dos(test::ConfigWithC(Root()));
  ASSERT_TRUE(dos.RenameFile("hello.txt", "C:\\DIR\\moved.txt"));
  EXPECT_TRUE(t.Exists("c/Dir/MOVED.TXT"));
  EXPECT_FALSE(t.Exists("c/Hello.Txt"));
  ASSERT_TRUE(dos.ChangeDirectory("DIR"));
  ASSERT_TRUE(dos.DeleteFile("MOVED.TXT"));
  EXPECT_FALSE(t.Exists("c/Dir/MOVED.TXT"));
}

TEST_F(FilesTest, RenameWithinADriveAcrossHostFileSystems) {
  struct stat here {}, shm {};
  if (stat("/dev/shm", &shm) != 0 || stat(Root().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second host file system at /dev/shm";
  // C: is the host root, so both file systems lie beneath it; the directory on the other
  // one has a plain 8.3 name.
  char templ[] = "/dev/shm/TDXXXXXX";
  if (access("/dev/shm", W_OK | X_OK) != 0 || mkdtemp(templ) == nullptr)
    GTEST_SKIP() << "/dev/shm is not writable here: no directory on a second host file system";
  const std::string other = templ;
  std::string dosOther = "C:\\DEV\\SHM\\" + other.substr(std::string("/dev/shm/").size());
  Dos dos(test::ConfigWithC("/", Root()));
  const bool moved = dos.RenameFile("HELLO.TXT", dosOther + "\\MOVED.TXT");
  const DosError error = dos.LastError();
  std::string contents;
  if (FILE* f = fopen((other + "/MOVED.TXT").c_str(), "r")) {
    char buf[64];
    contents.assign(buf, fread(buf, 1, sizeof buf, f));
    fclose(f);
  }
  unlink((other + "/MOVED.TXT").c_str());
  rmdir(other.c_str());
  EXPECT_TRUE(moved);
  EXPECT_EQ(error, dosOk);
  EXPECT_EQ(contents, "hello world");
  EXPECT_FALSE(t.Exists("c/Hello.Txt"));
}

TEST_F(FilesTest, HandlesRunOut) {
  Dos dos(test::ConfigWithC(Root()));
  std::vector<int> open;
  for (int i = kFirstFileHandle; i < kHandleLimit; ++i) {
    const int h = dos.OpenFile("HELLO.TXT", AccessMode::read);
    ASSERT_EQ(h, i);
    open.push_back(h);
  }
  EXPECT_EQ(dos.OpenFile("HELLO.TXT", AccessMode::read), kNoHandle);
  EXPECT_EQ(dos.LastError(), dosErrTooManyOpenFiles);
  dos.CloseFile(open[3]);
  EXPECT_EQ(dos.OpenFile("HELLO.TXT", AccessMode::read), open[3]);
}

// A file-size limit makes the host refuse to write past it, as a full disk would.
TEST_F(FilesTest, ShortWriteOnAFullDiskGivesF0) {
  Dos dos(test::ConfigWithC(Root()));
  const int h = dos.CreateFile("FULL.DAT");
  ASSERT_GE(h, kFirstFileHandle);
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<char> data(4096, 'x');
  const std::size_t first = dos.WriteFile(h, data.data(), 600);
  const DosError firstError = dos.LastError();
  const std::size_t second = dos.WriteFile(h, data.data(), 600);
  const DosError secondError = dos.LastError();
  const std::size_t third = dos.WriteFile(h, data.data(), 600);
  const DosError thirdError = dos.LastError();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(first, 600u);
  EXPECT_EQ(firstError, dosOk);
  EXPECT_EQ(second, 400u);
  EXPECT_EQ(secondError, dosErrShortWrite);
  EXPECT_EQ(third, 0u);
  EXPECT_EQ(thirdError, dosErrShortWrite);
  EXPECT_EQ(dos.FileSize(h), 1000u);
  dos.CloseFile(h);
}

TEST_F(FilesTest, StopOnErrorEndsTheProgramNamingOperationErrorAndPath) {
  Dos dos(test::ConfigWithC(Root()));
  ASSERT_TRUE(dos.ChangeDirectory("DIR"));
  dos.SetStopOnError(true);
  try {
    dos.ChangeDirectory("C:\\OLD");
    FAIL() << "no program end";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, kExitFatal);
    EXPECT_TRUE(end.fatal);
    EXPECT_EQ(end.message, "ChDir : path not found : C:\\OLD");
  }
  try {
    dos.OpenFile("MISSING.TXT");
    FAIL() << "no program end";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.message, "Reset : file not found : MISSING.TXT");
  }
  // Searches that find nothing are no failure of the file layer.
  SearchRecord r;
  EXPECT_FALSE(dos.FindFirst("*.XYZ", 0, r));
  dos.SetStopOnError(false);
  EXPECT_FALSE(dos.ChangeDirectory("C:\\OLD"));
  EXPECT_EQ(dos.LastError(), dosErrPathNotFound);
}

}  // namespace
}  // namespace tol::dos
