// Drives, current directories and the paths that would leave a drive's root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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

TEST_F(PathsTest, LinkInsideTheRootIsEnteredAndDotDotComesBackToTheLink) {
  ASSERT_EQ(symlink("Alpha", (Root() + "/link").c_str()), 0);
  ASSERT_EQ(symlink((Root() + "/Gamma").c_str(), (Root() + "/abslink").c_str()), 0);
  Dos dos(test::ConfigWithC(Root()));
  ASSERT_TRUE(dos.ChangeDirectory("LINK\\BETA"));
  EXPECT_EQ(dos.GetCurrentDirectory(), "C:\\LINK\\BETA");
  ASSERT_TRUE(dos.ChangeDirectory("..\\.."));
  EXPECT_EQ(dos.GetCurrentDirectory(), "C:\\");
  EXPECT_EQ(dos.CurrentHostDirectory(kDriveC), Root());
  EXPECT_TRUE(dos.ChangeDirectory("ABSLINK"));
}

// Links that lead out of the root, each way they can: a directory, a file, a name that
// does not exist out there yet, a chain through a link inside, a dangling link.
class LinksOutTest : public PathsTest {
 protected:
  LinksOutTest() {
    t.WriteFile("outside/target.txt", "keep");
    Link(t / "outside", "c/OUTDIR");
    Link(t / "outside/target.txt", "c/OUTFILE.TXT");
    Link(t / "outside/new.txt", "c/NEWOUT.TXT");
    Link("../outside", "c/RELOUT");
    Link("RELOUT/target.txt", "c/CHAIN.TXT");
    Link("Alpha/../../outside/secret", "c/Alpha/UP");
    Link("Gamma", "c/INSIDE");
  }
  void Link(const std::string& to, const std::string& at) const {
    ASSERT_EQ(symlink(to.c_str(), (t / at).c_str()), 0) << at;
  }
  std::vector<std::string> Listed(Dos& dos, const char* pattern) {
    std::vector<std::string> names;
    SearchRecord r;
    for (bool ok = dos.FindFirst(pattern, 0x37, r); ok; ok = dos.FindNext(r)) names.emplace_back(r.name.data());
    return names;
  }
};

TEST_F(LinksOutTest, AreNotThereForAnyCall) {
  Dos dos(test::ConfigWithC(Root()));
  const std::vector<std::string> root = Listed(dos, "*.*");
  for (const char* gone : {"OUTDIR", "OUTFILE.TXT", "NEWOUT.TXT", "RELOUT", "CHAIN.TXT"})
    EXPECT_EQ(std::count(root.begin(), root.end(), gone), 0) << gone;
  EXPECT_EQ(std::count(root.begin(), root.end(), "INSIDE"), 1);
  auto listing = dos.ListDirectory("");
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->size(), root.size());

  for (const char* dir : {"OUTDIR", "RELOUT", "ALPHA\\UP", "OUTDIR\\SECRET", "RELOUT\\.."}) {
    EXPECT_FALSE(dos.ChangeDirectory(dir)) << dir;
    EXPECT_EQ(dos.LastError(), dosErrPathNotFound) << dir;
    EXPECT_FALSE(dos.MakeDirectory(std::string(dir) + "\\NEW")) << dir;
  }
  EXPECT_EQ(dos.GetCurrentDirectory(), "C:\\");
  for (const char* file : {"OUTFILE.TXT", "CHAIN.TXT", "NEWOUT.TXT", "OUTDIR\\TARGET.TXT"}) {
    EXPECT_EQ(dos.OpenFile(file), kNoHandle) << file;
    EXPECT_NE(dos.LastError(), dosOk) << file;
    EXPECT_FALSE(dos.DeleteFile(file)) << file;
    EXPECT_FALSE(dos.RenameFile(file, "MOVED.TXT")) << file;
  }
  // Creating by such a name never writes through the link.
  for (const char* file : {"OUTFILE.TXT", "NEWOUT.TXT", "CHAIN.TXT", "OUTDIR\\NEW.TXT"}) {
    const int h = dos.CreateFile(file);
    if (h != kNoHandle) dos.CloseFile(h);
    EXPECT_EQ(h, kNoHandle) << file;
  }
  // Renaming onto such a name neither follows nor replaces the link.
  t.WriteFile("c/mine.txt", "mine");
  EXPECT_FALSE(dos.RenameFile("MINE.TXT", "OUTFILE.TXT"));
  EXPECT_EQ(dos.LastError(), dosErrAccessDenied);
  EXPECT_FALSE(dos.RenameFile("MINE.TXT", "OUTDIR\\MINE.TXT"));
  EXPECT_FALSE(dos.HostPathOf("OUTDIR\\TARGET.TXT").has_value());

  EXPECT_EQ(t.ReadFile("outside/target.txt"), "keep");
  EXPECT_FALSE(t.Exists("outside/new.txt"));
  EXPECT_FALSE(t.Exists("outside/NEW.TXT"));
  EXPECT_FALSE(t.Exists("outside/MINE.TXT"));
  EXPECT_FALSE(t.Exists("outside/NEW"));
  EXPECT_EQ(t.ReadFile("c/mine.txt"), "mine");
  // The links themselves are left alone.
  struct stat st {};
  EXPECT_EQ(lstat((t / "c/OUTFILE.TXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(LinksOutTest, ACurrentDirectoryTurnedIntoALinkOutIsLeft) {
  t.MakeDir("c/Work");
  Dos dos(test::ConfigWithC(Root()));
  ASSERT_TRUE(dos.ChangeDirectory("WORK"));
  ASSERT_EQ(rmdir((t / "c/Work").c_str()), 0);
  Link(t / "outside", "c/Work");
  EXPECT_EQ(dos.CreateFile("X.TXT"), kNoHandle);
  EXPECT_FALSE(dos.ListDirectory("").has_value());
  SearchRecord r;
  EXPECT_FALSE(dos.FindFirst("*.*", 0x31, r));
  EXPECT_FALSE(t.Exists("outside/X.TXT"));
}

TEST_F(LinksOutTest, ADriveRootThatIsALinkIsItsOwnInside) {
  Link(Root(), "croot");
  Dos dos(test::ConfigWithC(t / "croot"));
  EXPECT_TRUE(dos.ChangeDirectory("INSIDE"));
  EXPECT_FALSE(dos.ChangeDirectory("\\OUTDIR"));
  const int h = dos.CreateFile("\\NEW.TXT");
  ASSERT_NE(h, kNoHandle);
  dos.CloseFile(h);
  EXPECT_TRUE(t.Exists("c/NEW.TXT"));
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

// A name the user types may be the host name of an entry that the drive shows by an
// alias: as it is, or in another case of a-z when that leaves one entry.
TEST_F(PathsTest, HostNamesReachTheEntriesTheyName) {
  t.MakeDir("c/Program Files/Sub");
  t.WriteFile("c/Program Files/Sub/My Notes.text", "notes");
  t.WriteFile("c/ab cd.txt", "lower");
  t.WriteFile("c/AB CD.txt", "upper");
  t.WriteFile("c/longfilename.text", "long");
  t.WriteFile("c/LONGFILE.TEX", "dos");
  Dos dos(test::ConfigWithC(Root()));
  struct Case {
    const char* path;
    const char* contents;  // nullptr: no such file
  } cases[] = {
      {"\\Program Files\\Sub\\My Notes.text", "notes"},
      {"C:\\program files\\SUB\\my notes.TEXT", "notes"},  // one entry whatever the case
      {"\\PROGRA~1\\sub\\MYNOTE~1.TEX", "notes"},
      {"ab cd.txt", "lower"},
      {"AB CD.txt", "upper"},
      {"Ab Cd.txt", nullptr},                 // two entries in other cases: neither
      {"LONGFILE.TEX", "dos"},
      {"longfilename.text", "dos"},           // a DOS name, cut as DOS cuts it, comes first
      {"\\Program Files\\My Notes.text", nullptr},
  };
  for (const auto& c : cases) {
    const int h = dos.OpenFile(c.path, AccessMode::read);
    if (c.contents == nullptr) {
      EXPECT_EQ(h, kNoHandle) << c.path;
      EXPECT_NE(dos.LastError(), dosOk) << c.path;
      continue;
    }
    ASSERT_NE(h, kNoHandle) << c.path;
    char buf[16] = {};
    const std::size_t n = dos.ReadFile(h, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), c.contents) << c.path;
    dos.CloseFile(h);
  }
  ASSERT_TRUE(dos.ChangeDirectory("Program Files\\Sub"));
  EXPECT_EQ(dos.GetCurrentDirectory(), "C:\\PROGRA~1\\SUB");
  SearchRecord r;
  ASSERT_TRUE(dos.FindFirst("my notes.text", 0, r));
  EXPECT_STREQ(r.name.data(), "MYNOTE~1.TEX");
  EXPECT_EQ(r.host.hostName, "My Notes.text");
  // Only existing entries are found so: a new file still needs a DOS name.
  EXPECT_EQ(dos.CreateFile("New Notes.text"), kNoHandle);
  EXPECT_EQ(dos.LastError(), dosErrPathNotFound);
  ASSERT_TRUE(dos.RenameFile("My Notes.text", "NOTES.TXT"));
  EXPECT_EQ(t.ReadFile("c/Program Files/Sub/NOTES.TXT"), "notes");
}

}  // namespace
}  // namespace tol::dos
