// Drives, current directories and the paths that would leave a drive's root.
#include <gtest/gtest.h>
#include <unistd.h>

#include "temp_dir.h"

namespace tol::dos {
namespace {

using test::TempDir;

class PathsTest : public ::testing::Test {
 protected:
  PathsTest() {
    t.MakeDir("c/Alpha/Beta");
    t.MakeDir("c/Gamma");
    t.MakeDir("outside/secret");
    t.WriteFile("c/file.txt", "x");
  }
  std::string Root() const { return t / "c"; }
  TempDir t;
};

TEST_F(PathsTest, StartsWhereTheProgramStarted) {
  Dos dos(test::ConfigWithC(Root(), t / "c/Alpha/Beta"));
  EXPECT_EQ(dos.CurrentDrive(), kDriveC);
  EXPECT_EQ(dos.GetCurrentDirectory(), "C:\\ALPHA\\BETA");
  EXPECT_EQ(dos.CurrentHostDirectory(kDriveC), Root() + "/Alpha/Beta");
}

TEST_F(PathsTest, StartOutsideEveryDriveGetsADriveOfItsOwn) {
  Dos dos(test::ConfigWithC(Root(), t / "outside"));
  EXPECT_EQ(dos.CurrentDrive(), 3);  // D:, the first free letter
  EXPECT_EQ(dos.GetCurrentDirectory(), "D:\\");
  EXPECT_EQ(dos.DriveRoot(3), t / "outside");
  EXPECT_EQ(dos.GetCurrentDirectory(kDriveC), "C:\\");
}

TEST_F(PathsTest, StartTooDeepForADosPathGetsADriveOfItsOwn) {
  std::string rel = "c";
  for (int i = 0; i < 8; ++i) rel += "/deepdir" + std::to_string(i);  // 8 x 9 characters
  t.MakeDir(rel);
  Dos dos(test::ConfigWithC(Root(), t / rel));
  EXPECT_EQ(dos.CurrentDrive(), 3);
  EXPECT_EQ(dos.GetCurrentDirectory(), "D:\\");
  EXPECT_EQ(dos.CurrentHostDirectory(3), t / rel);
  // The same tree can be entered from C: only as far as a DOS path reaches.
  ASSERT_TRUE(dos.ChangeDirectory("C:\\DEEPDIR0\\DEEPDIR1\\DEEPDIR2\\DEEPDIR3\\DEEPDIR4\\DEEPDIR5\\DEEPDIR6"));
  EXPECT_EQ(dos.GetCurrentDirectory().size(), kMaxCurrentDirectory);
  EXPECT_FALSE(dos.ChangeDirectory("DEEPDIR7"));
  EXPECT_EQ(dos.LastError(), dosErrPathNotFound);
  EXPECT_LE(dos.GetCurrentDirectory().size(), kMaxCurrentDirectory);
}

TEST_F(PathsTest, ChangeDirectoryNeverLeavesTheDriveRoot) {
  struct Case {
    const char* from;
    const char* path;
    DosError error;
    const char* after;  // current directory afterwards
  } cases[] = {
      {"\\ALPHA\\BETA", "..", dosOk, "C:\\ALPHA"},
      {"\\ALPHA\\BETA", "..\\..", dosOk, "C:\\"},
      {"\\ALPHA\\BETA", "..\\..\\..", dosErrPathNotFound, "C:\\ALPHA\\BETA"},
      {"\\", "..", dosErrPathNotFound, "C:\\"},
      {"\\", "\\..\\OUTSIDE", dosErrPathNotFound, "C:\\"},
      {"\\ALPHA", "..\\..\\OUTSIDE", dosErrPathNotFound, "C:\\ALPHA"},
      {"\\ALPHA", "C:..\\..", dosErrPathNotFound, "C:\\ALPHA"},
      {"\\ALPHA", "C:..", dosOk, "C:\\"},
      {"\\ALPHA", "C:BETA", dosOk, "C:\\ALPHA\\BETA"},
      {"\\ALPHA", "\\gamma", dosOk, "C:\\GAMMA"},
      {"\\", "alpha/beta", dosOk, "C:\\ALPHA\\BETA"},
      {"\\", "ALPHA\\.\\BETA\\", dosOk, "C:\\ALPHA\\BETA"},
      {"\\", "ALPHA\\\\BETA", dosErrPathNotFound, "C:\\"},
      {"\\", "NOPE", dosErrPathNotFound, "C:\\"},
      {"\\", "FILE.TXT", dosErrPathNotFound, "C:\\"},
      {"\\", "AL+PHA", dosErrPathNotFound, "C:\\"},
      {"\\", "Q:\\", dosErrInvalidDrive, "C:\\"},
      {"\\", "", dosErrPathNotFound, "C:\\"},
  };
  for (const auto& c : cases) {
    Dos dos(test::ConfigWithC(Root()));
    ASSERT_TRUE(dos.ChangeDirectory(c.from)) << c.from;
    EXPECT_EQ(dos.ChangeDirectory(c.path), c.error == dosOk) << c.path;
    EXPECT_EQ(dos.LastError(), c.error) << c.path;
    EXPECT_EQ(dos.GetCurrentDirectory(), c.after) << c.path;
  }
}

TEST_F(PathsTest, SymlinkedDirectoryIsEnteredButDotDotComesBackToTheLink) {
  ASSERT_EQ(symlink((t / "outside").c_str(), (Root() + "/link").c_str()), 0);
  Dos dos(test::ConfigWithC(Root()));
  ASSERT_TRUE(dos.ChangeDirectory("LINK\\SECRET"));
  EXPECT_EQ(dos.GetCurrentDirectory(), "C:\\LINK\\SECRET");
  ASSERT_TRUE(dos.ChangeDirectory("..\\.."));
  EXPECT_EQ(dos.GetCurrentDirectory(), "C:\\");
  EXPECT_EQ(dos.CurrentHostDirectory(kDriveC), Root());
}

TEST_F(PathsTest, DriveLettersAndTheirNumber) {
  std::vector<std::string> problems;
  t.MakeDir("g");
  config::Config cfg = config::ParseConfig({{"TOLVAR_C", Root()}, {"TOLVAR_G", t / "g"}}, Root(), problems);
  Dos dos(cfg);
  EXPECT_EQ(dos.LastDriveIndex(), 6);
  Dos plain(test::ConfigWithC(Root()));
  EXPECT_EQ(plain.LastDriveIndex(), kMinLastDrive);  // E:, as DOS's default LASTDRIVE
  EXPECT_FALSE(plain.DosVerifyOn());
  cfg.verify = true;
  EXPECT_TRUE(Dos(cfg).DosVerifyOn());
  // A: and B: are floppy drives (no DOS disk); D: and E: have nothing behind them.
  EXPECT_TRUE(plain.DriveExists(0));
  EXPECT_TRUE(plain.DriveExists(1));
  EXPECT_FALSE(plain.DriveExists(3));
  plain.SelectDrive(3);
  EXPECT_EQ(plain.CurrentDrive(), kDriveC);
  plain.SelectDrive(0);
  EXPECT_EQ(plain.CurrentDrive(), 0);
  EXPECT_EQ(plain.GetCurrentDirectory(), "A:\\");
  ASSERT_TRUE(dos.ChangeDirectory("G:\\"));
  EXPECT_EQ(dos.CurrentDrive(), 6);
  // A drive-relative path keeps the other drive's own current directory.
  ASSERT_TRUE(dos.ChangeDirectory("C:\\ALPHA"));
  ASSERT_TRUE(dos.ChangeDirectory("G:"));
  ASSERT_TRUE(dos.ChangeDirectory("C:BETA"));
  EXPECT_EQ(dos.GetCurrentDirectory(), "C:\\ALPHA\\BETA");
  EXPECT_EQ(dos.GetCurrentDirectory(6), "G:\\");
}

TEST_F(PathsTest, LookupsIgnoreCaseAndLongNamesAreReachedByAlias) {
  t.MakeDir("c/Program Files/Sub");
  Dos dos(test::ConfigWithC(Root()));
  ASSERT_TRUE(dos.ChangeDirectory("progra~1\\sub"));
  EXPECT_EQ(dos.GetCurrentDirectory(), "C:\\PROGRA~1\\SUB");
  EXPECT_EQ(dos.CurrentHostDirectory(kDriveC), Root() + "/Program Files/Sub");
  EXPECT_EQ(dos.HostPathOf("C:\\FiLe.TxT").value_or(""), Root() + "/file.txt");
  // A name that does not exist yet is given as DOS writes it.
  EXPECT_EQ(dos.HostPathOf("C:\\new.dat").value_or(""), Root() + "/NEW.DAT");
}

TEST_F(PathsTest, MakeAndRemoveDirectory) {
  Dos dos(test::ConfigWithC(Root()));
  ASSERT_TRUE(dos.MakeDirectory("NEWDIR"));
  EXPECT_TRUE(t.Exists("c/NEWDIR"));
  EXPECT_FALSE(dos.MakeDirectory("newdir"));
  EXPECT_EQ(dos.LastError(), dosErrAccessDenied);
  ASSERT_TRUE(dos.ChangeDirectory("NEWDIR"));
  EXPECT_FALSE(dos.RemoveDirectory("\\NEWDIR"));
  EXPECT_EQ(dos.LastError(), dosErrRemoveCurrentDir);
  ASSERT_TRUE(dos.ChangeDirectory(".."));
  EXPECT_TRUE(dos.RemoveDirectory("NEWDIR"));
  EXPECT_FALSE(dos.RemoveDirectory("ALPHA"));  // not empty
  EXPECT_EQ(dos.LastError(), dosErrAccessDenied);
}

}  // namespace
}  // namespace tol::dos
