// A PC-DOS panel line stands for the host file it was listed for: when the directory
// changes between the listing and a command (a new file moves the 8.3 aliases), the
// command acts on no other file, says "File not found" and rereads the panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tolvar_harness.h"

using namespace tolvar_test;

namespace {

// Three names that only aliases tell apart: COLLIS~1.TXT (a), ~2 (b), ~3 (c). A fourth
// one that sorts first takes ~1 and pushes the others up by one.
class PcNamesTest : public DemoDiskTest {
 protected:
  void SetUp() override {
    DemoDiskTest::SetUp();
    if (IsSkipped()) return;
    for (char c : {'a', 'b', 'c'}) WriteBytes(PcDir() / (std::string("collision_") + c + ".txt"), {std::uint8_t(c)});
  }
  void Intrude() const { WriteBytes(PcDir() / "collision_0.txt", {'0'}); }
  // Every collision file still holds its own byte; intruder: collision_0.txt was added.
  void ExpectAllKept(bool intruder) const {
    for (char c : {'a', 'b', 'c'})
      EXPECT_EQ(Slurp(PcDir() / (std::string("collision_") + c + ".txt")), std::vector<std::uint8_t>{std::uint8_t(c)})
          << c;
    EXPECT_EQ(std::distance(fs::directory_iterator(PcDir()), fs::directory_iterator()), intruder ? 4 : 3);
  }
  static bool Shows(Console& c, const std::string& text) {
    for (int row = 0; row < 25; ++row)
      if (Row(c, row).find(text) != std::string::npos) return true;
    return false;
  }
  // The "File not found" window is up: answer it; then the panel has been reread and
  // lists the four files from its first line.
  static void ExpectNotFoundThenReread(TolvarRun& run) {
    run.Then([](Console& c, auto& b) {
         EXPECT_EQ(At(c, 26 + 7, 15, 14), "File not found");
         b.FeedKey(Ch(' '));
       })
        .Then([](Console& c, auto&) {
          EXPECT_FALSE(Shows(c, "File not found"));
          for (int i = 1; i <= 4; ++i) EXPECT_EQ(At(c, 1, 1 + i, 13), "COLLIS~" + std::to_string(i) + "  TXT") << i;
        });
  }
};

TEST_F(PcNamesTest, DeleteOfAShiftedAliasDeletesNothing) {
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, kDown}).Then([this](Console&, auto& b) {
    Intrude();  // COLLIS~2.TXT is now collision_a.txt
    b.FeedKey(F(8));
  });
  run.Keys({Ch('y')});
  ExpectNotFoundThenReread(run);
  EXPECT_EQ(run.Go(), 0);
  ExpectAllKept(true);
}

TEST_F(PcNamesTest, DeleteWithoutAChangeDeletesTheFileSeen) {
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, kDown, F(8)}).Keys({Ch('y')}).Then([](Console& c, auto&) {
    EXPECT_FALSE(Shows(c, "File not found"));
    EXPECT_EQ(At(c, 1, 3, 13), "COLLIS~2  TXT");  // collision_c.txt, its alias given anew
    EXPECT_EQ(At(c, 1, 4, 13), std::string(13, ' '));
  });
  EXPECT_EQ(run.Go(), 0);
  EXPECT_FALSE(fs::exists(PcDir() / "collision_b.txt"));
  EXPECT_TRUE(fs::exists(PcDir() / "collision_a.txt"));
}

TEST_F(PcNamesTest, RenameOfAShiftedAliasRenamesNothing) {
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, kDown, F(6)}).Then([this](Console&, auto& b) {
    Intrude();
    b.FeedText("C:\\NEW.TXT\n");
  });
  ExpectNotFoundThenReread(run);
  EXPECT_EQ(run.Go(), 0);
  ExpectAllKept(true);
}

TEST_F(PcNamesTest, CopyOfAShiftedAliasToTrDosReadsNothing) {
  const auto before = Slurp(image_);
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, kDown}).Then([this](Console&, auto& b) {
    Intrude();
    b.FeedKey(F(5));
  });
  ExpectNotFoundThenReread(run);
  EXPECT_EQ(run.Go(), 0);
  ExpectAllKept(true);
  EXPECT_EQ(Slurp(image_), before);
}

// The overwrite question names a file the panel shows; if that name has moved on to
// another file by the answer, the other file is not replaced.
TEST_F(PcNamesTest, OverwriteOfAShiftedAliasReplacesNothing) {
  TolvarRun run(PcDir(), image_);
  run.Keys({F(5)})
      .Text("C:\\COLLIS~2.TXT\n")
      .Then([this](Console& c, auto& b) {
        EXPECT_TRUE(Shows(c, "Output file exists"));
        Intrude();
        b.FeedKey(Ch('y'));
      });
  ExpectNotFoundThenReread(run);
  EXPECT_EQ(run.Go(), 0);
  ExpectAllKept(true);
}

// A rename onto a listed name checks the file behind that name too.
TEST_F(PcNamesTest, RenameOntoAShiftedAliasRemovesNothing) {
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, F(6)})
      .Text("C:\\COLLIS~3.TXT\n")
      .Then([this](Console& c, auto& b) {
        EXPECT_TRUE(Shows(c, "Output file exists"));
        WriteBytes(PcDir() / "collision_bb.txt", {'x'});  // ~3 is now collision_bb.txt
        b.FeedKey(Ch('y'));
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, 26 + 7, 15, 14), "File not found");
        b.FeedKey(Ch(' '));
      });
  EXPECT_EQ(run.Go(), 0);
  for (char c : {'a', 'b', 'c'}) EXPECT_TRUE(fs::exists(PcDir() / (std::string("collision_") + c + ".txt"))) << c;
  EXPECT_TRUE(fs::exists(PcDir() / "collision_bb.txt"));
}

// The current directory removed from outside: a reread goes up to the nearest directory
// that is still there, and the panel again has its "..".
TEST_F(PcNamesTest, RemovedCurrentDirectoryGoesUpToTheNearestOneLeft) {
  fs::create_directories(PcDir() / "a/b/c");
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, kEnter})        // into A (the first entry)
      .Keys({kDown, kEnter})      // into B
      .Keys({kDown, kEnter})      // into C
      .Then([this](Console& c, auto& b) {
        EXPECT_EQ(At(c, 1, 22, 8), "C:\\A\\B\\C");
        fs::remove_all(PcDir() / "a/b");
        b.FeedKey(F(4));
      })
      .Then([](Console& c, auto&) {
        EXPECT_EQ(At(c, 1, 22, 5), "C:\\A ");
        EXPECT_EQ(At(c, 1, 2, 24), "..             <UP--DIR>");
        EXPECT_EQ(At(c, 1, 3, 13), std::string(13, ' '));
      });
  EXPECT_EQ(run.Go(), 0);
}

// The host name behind an alias is shown on the status line while the bar is on it, and
// may be typed where a DOS name is asked for.
TEST_F(PcNamesTest, HostNameOfAnAliasOnTheStatusLineAndTyped) {
  WriteBytes(PcDir() / "ZX Word document.$B", {'z'});
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab})
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, 1, 22, 12), "collision_a.");
        EXPECT_EQ(At(c, 1, 22, 16), "collision_a.txt ");
        b.FeedKey(kEnd);  // ZXWORD~1.$B, after the three COLLIS~N.TXT
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, 1, 5, 13), "ZXWORD~1  $B ");
        EXPECT_EQ(At(c, 1, 22, 20), "ZX Word document.$B ");
        b.FeedKey(kTab);  // the inactive panel shows its path again
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, 1, 22, 5), "C:\\  ");
        b.FeedKey(F(5));  // from the TR-DOS panel, onto the host-named file
      })
      .Text("C:\\zx word document.$b\n")
      .Then([](Console& c, auto& b) {
        EXPECT_TRUE(Shows(c, "Output file exists"));
        b.FeedKey(Ch('y'));
      });
  EXPECT_EQ(run.Go(), 0);
  EXPECT_GT(Slurp(PcDir() / "ZX Word document.$B").size(), 17u);  // the archive file, in its place
  EXPECT_EQ(std::distance(fs::directory_iterator(PcDir()), fs::directory_iterator()), 4);
}

// A link in C: that leads out of it is not listed, and a copy aimed through it writes
// nothing out there.
TEST_F(PcNamesTest, LinksOutOfTheDriveAreNotThere) {
  const fs::path outside = tmp_.path() / "outside";
  fs::create_directories(outside);
  fs::create_symlink(outside, PcDir() / "OUT");
  fs::create_symlink(outside / "x.$b", PcDir() / "X.$B");
  TolvarRun run(PcDir(), image_);
  run.Then([](Console& c, auto& b) {
       for (int row = 2; row <= 4; ++row) EXPECT_EQ(At(c, 1, row, 7), "COLLIS~") << row;
       EXPECT_EQ(At(c, 1, 5, 13), std::string(13, ' '));  // neither OUT nor X.$B
       b.FeedKey(F(5));
     })
      .Text("C:\\OUT\\X.$B\n")
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, 26 + 7, 15, 14), "Path not found");
        b.FeedKey(Ch(' '));
      })
      .Keys({F(5)})
      .Text("C:\\X.$B\n")
      .Then([](Console& c, auto& b) {
        EXPECT_FALSE(Shows(c, "Output file exists"));
        EXPECT_EQ(At(c, 26 + 7, 15, 13), "Access denied");
        b.FeedKey(Ch(' '));
      });
  EXPECT_EQ(run.Go(), 0);
  EXPECT_TRUE(fs::is_empty(outside));
}

}  // namespace
