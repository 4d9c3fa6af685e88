// A kept listing of a watched directory takes in every change at once, whoever makes it:
// after each change a search gives what a fresh reading of the directory gives, and the
// changes since a search name exactly the entries to look at again (or say that the
// directory must be searched whole, when other aliases moved).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "temp_dir.h"

namespace tol::dos {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

constexpr std::uint8_t kMask = 0x31;  // read-only, archive, directory

struct Found {
  std::string hostName;
  std::uint32_t size = 0;
  std::uint8_t attribute = 0;
  bool operator==(const Found&) const = default;
};

// DOS name -> what a search of "*.*" says of it.
std::map<std::string, Found> Search(Dos& dos) {
  std::map<std::string, Found> out;
  SearchRecord r;
  for (bool ok = dos.FindFirst("*.*", kMask, r); ok; ok = dos.FindNext(r))
    out[r.name.data()] = Found{r.host.hostName, r.size, r.attribute};
  dos.ClearError();
  return out;
}

struct Case {
  const char* what;
  std::function<void(Dos&, const TempDir&)> change;
  std::set<std::string> changed;  // host names reported; empty: searched whole again
};

void Write(Dos& dos, const std::string& path, const std::string& text) {
  const int h = dos.CreateFile(path);
  ASSERT_GE(h, 0) << path;
  dos.WriteFile(h, text.data(), text.size());
  dos.CloseFile(h);
}

TEST(ListingWatchTest, EveryChangeIsTakenInAsAFreshReadingWouldSeeIt) {
  const Case cases[] = {
      {"a plain name made here", [](Dos& d, const TempDir&) { Write(d, "NEW.TXT", "new"); }, {"NEW.TXT"}},
      {"a long name made outside after its stem", [](Dos&, const TempDir& t) { t.WriteFile("c/Long name d.txt", "d"); },
       {"Long name d.txt"}},
      {"a long name made outside that moves the aliases",
       [](Dos&, const TempDir& t) { t.WriteFile("c/Long name a.txt", "a"); }, {}},
      {"a plain name like an alias that moves it",
       [](Dos&, const TempDir& t) { t.WriteFile("c/LONGNA~1.TXT", "x"); }, {}},
      {"the last alias of its stem deleted here", [](Dos& d, const TempDir&) { EXPECT_TRUE(d.DeleteFile("LONGNA~2.TXT")); },
       {"Long name c.txt"}},
      {"an alias before another deleted outside", [](Dos&, const TempDir& t) { fs::remove(t / "c/Long name b.txt"); }, {}},
      {"a rename here", [](Dos& d, const TempDir&) { EXPECT_TRUE(d.RenameFile("PLAIN.TXT", "OTHER.TXT")); },
       {"plain.txt", "OTHER.TXT"}},
      {"a rename outside onto a file", [](Dos&, const TempDir& t) { fs::rename(t / "c/spare.txt", t / "c/plain.txt"); },
       {"spare.txt", "plain.txt"}},
      {"a file written outside", [](Dos&, const TempDir& t) { t.WriteFile("c/plain.txt", "longer now"); }, {"plain.txt"}},
      {"a file made read-only outside", [](Dos&, const TempDir& t) { chmod((t / "c/plain.txt").c_str(), 0444); },
       {"plain.txt"}},
      {"a link made outside that leads out of the drive",
       [](Dos&, const TempDir& t) { fs::create_symlink(t / "outside", t / "c/away"); }, {"away"}},
      {"a directory made here", [](Dos& d, const TempDir&) { EXPECT_TRUE(d.MakeDirectory("NEWDIR")); }, {"NEWDIR"}},
      {"a hidden file made outside", [](Dos&, const TempDir& t) { t.WriteFile("c/.hidden", ""); }, {".hidden"}},
  };
  for (const Case& c : cases) {
    TempDir t;
    t.MakeDir("c");
    t.MakeDir("outside");
    t.WriteFile("c/Long name b.txt", "b");
    t.WriteFile("c/Long name c.txt", "cc");
    t.WriteFile("c/plain.txt", "p");
    t.WriteFile("c/spare.txt", "spare");
    Dos dos(test::ConfigWithC(t / "c"));
    Search(dos);
    // The directory changed just now: only a watched listing is kept.
    Dos::SearchMark mark = dos.LastSearchMark();
    if (mark.listing.reading == 0) GTEST_SKIP() << "the temporary directory's file system is not watched here";

    c.change(dos, t);
    const auto changes = dos.SearchChangesSince(mark, kMask);
    const auto kept = Search(dos);
    Dos fresh(test::ConfigWithC(t / "c"));
    EXPECT_EQ(kept, Search(fresh)) << c.what;

    if (c.changed.empty()) {
      EXPECT_FALSE(changes) << c.what << ": other aliases moved";
      continue;
    }
    ASSERT_TRUE(changes) << c.what;
    std::set<std::string> names;
    for (const auto& ch : *changes) {
      names.insert(ch.hostName);
      // The record is the one a search gives the entry, or none where a search shows none.
      bool listed = false;
      for (const auto& [dosName, f] : kept) {
        if (f.hostName != ch.hostName) continue;
        listed = true;
        ASSERT_TRUE(ch.record) << c.what << ": " << ch.hostName;
        EXPECT_EQ(dosName, std::string(ch.record->name.data())) << c.what;
        EXPECT_EQ(f.size, ch.record->size) << c.what;
        EXPECT_EQ(f.attribute, ch.record->attribute) << c.what;
      }
      if (!listed) {
        EXPECT_FALSE(ch.record) << c.what << ": " << ch.hostName;
      }
    }
    EXPECT_EQ(names, c.changed) << c.what;
    // Nothing more since.
    const auto after = dos.SearchChangesSince(mark, kMask);
    ASSERT_TRUE(after) << c.what;
    EXPECT_TRUE(after->empty()) << c.what;
  }
}

// A file removed from outside, searched, then made again by us: the search in between
// saw it gone, so the new one is a change of its own (the same name twice in a row).
TEST(ListingWatchTest, ANameGoneAndMadeAgainAfterASearchIsAChange) {
  TempDir t;
  t.MakeDir("c");
  t.WriteFile("c/BOOT.$B", "old");
  Dos dos(test::ConfigWithC(t / "c"));
  Search(dos);
  if (dos.LastSearchMark().listing.reading == 0) GTEST_SKIP() << "the temporary directory's file system is not watched here";
  fs::remove(t / "c/BOOT.$B");
  EXPECT_TRUE(Search(dos).empty());
  Dos::SearchMark mark = dos.LastSearchMark();
  Write(dos, "BOOT.$B", "new one");
  const auto changes = dos.SearchChangesSince(mark, kMask);
  ASSERT_TRUE(changes);
  ASSERT_EQ(changes->size(), 1u);
  EXPECT_EQ(changes->front().hostName, "BOOT.$B");
  ASSERT_TRUE(changes->front().record);
  EXPECT_EQ(changes->front().record->size, 7u);
}

// Another process at work in the directory between two calls of ours, in the same
// instant as our own change: nothing it did is missed.
TEST(ListingWatchTest, ChangesOfOthersAmongOursAreNotMissed) {
  TempDir t;
  t.MakeDir("c");
  for (int i = 0; i < 50; ++i) t.WriteFile("c/file" + std::to_string(i) + ".txt", "x");
  Dos dos(test::ConfigWithC(t / "c"));
  Search(dos);
  if (dos.LastSearchMark().listing.reading == 0) GTEST_SKIP() << "the temporary directory's file system is not watched here";
  for (int round = 0; round < 20; ++round) {
    Write(dos, "OURS" + std::to_string(round) + ".TXT", "o");
    t.WriteFile("c/theirs" + std::to_string(round) + ".txt", "t");
    fs::remove(t / ("c/file" + std::to_string(round) + ".txt"));
    Write(dos, "MORE" + std::to_string(round) + ".TXT", "m");
    Dos fresh(test::ConfigWithC(t / "c"));
    ASSERT_EQ(Search(dos), Search(fresh)) << "round " << round;
  }
}

// A link that led out of the drive comes to lead into it by a change elsewhere: its own
// directory sees nothing, yet the next search lists it.
TEST(ListingWatchTest, ALinkThatComesToLeadInIsListed) {
  TempDir t;
  t.MakeDir("c/sub");
  t.MakeDir("outside/x");
  fs::create_directory_symlink(t / "outside/x", t / "c/away");
  Dos dos(test::ConfigWithC(t / "c"));
  EXPECT_EQ(Search(dos).count("AWAY"), 0u);
  fs::remove(t / "outside/x");
  fs::create_directory_symlink(t / "c/sub", t / "outside/x");
  const auto kept = Search(dos);
  EXPECT_EQ(kept.count("AWAY"), 1u);
  Dos fresh(test::ConfigWithC(t / "c"));
  EXPECT_EQ(kept, Search(fresh));
}

// More changes between two calls than the watch can queue: the lost ones are not taken
// for none; the directory is read again.
TEST(ListingWatchTest, AnOverflowingQueueMakesTheDirectoryBeReadAgain) {
  std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
  long queued = 0;
  if (!(limit >> queued) || queued > 100000) GTEST_SKIP() << "no inotify queue limit small enough to reach";
  TempDir t;
  t.MakeDir("c");
  t.WriteFile("c/first.txt", "1");
  Dos dos(test::ConfigWithC(t / "c"));
  Search(dos);
  if (dos.LastSearchMark().listing.reading == 0) GTEST_SKIP() << "the temporary directory's file system is not watched here";
  // Each file made and removed is two events; the last one made stays.
  for (long i = 0; i <= queued / 2 + 16; ++i) {
    const std::string name = t / ("c/f" + std::to_string(i));
    close(open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    unlink(name.c_str());
  }
  t.WriteFile("c/last.txt", "2");
  Dos fresh(test::ConfigWithC(t / "c"));
  const auto kept = Search(dos);
  EXPECT_EQ(kept, Search(fresh));
  EXPECT_EQ(kept.size(), 2u);
}

}  // namespace
}  // namespace tol::dos
