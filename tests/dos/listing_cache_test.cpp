// A directory's 8.3 names are read once and used again while the directory stays as it
// was: every change from outside (a new file that moves the ~N aliases, a removed file,
// a link that comes to lead out of the drive) is seen by the next call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "temp_dir.h"

namespace tol::dos {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

SearchRecord Listed(Dos& dos, const std::string& dosName) {
  SearchRecord r;
  EXPECT_TRUE(dos.FindFirst(dosName, 0x31, r)) << dosName;
  return r;
}

TEST(ListingCacheTest, ChangesFromOutsideAreSeenOnASettledDirectory) {
  TempDir t;
  t.MakeDir("c");
  t.MakeDir("outside");
  t.WriteFile("c/Long name b.txt", "b");
  t.WriteFile("c/plain.txt", "p");
  t.MakeDir("c/sub");
  t.MakeDir("c/sub/target");
  fs::create_directory_symlink(t / "c/sub/target", t / "c/link");
  // Listings are used again only once the directory has been still for a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Dos dos(test::ConfigWithC(t / "c"));
  const SearchRecord b = Listed(dos, "LONGNA~1.TXT");
  EXPECT_EQ(b.host.hostName, "Long name b.txt");
  EXPECT_TRUE(dos.NamesHostFile("LONGNA~1.TXT", b.host));
  EXPECT_TRUE(dos.NamesHostFile("LONGNA~1.TXT", b.host));  // from the kept listing

  // A name that sorts first takes ~1: the listed name now means another file.
  t.WriteFile("c/Long name a.txt", "a");
  EXPECT_FALSE(dos.NamesHostFile("LONGNA~1.TXT", b.host));
  EXPECT_EQ(Listed(dos, "LONGNA~1.TXT").host.hostName, "Long name a.txt");

  // A file removed from outside is gone for the next open.
  const SearchRecord p = Listed(dos, "PLAIN.TXT");
  fs::remove(t / "c/plain.txt");
  EXPECT_FALSE(dos.NamesHostFile("PLAIN.TXT", p.host));
  dos.ClearError();
  EXPECT_LT(dos.OpenFile("PLAIN.TXT", AccessMode::read), 0);
  dos.ClearError();

  // Settle again, then let the link lead out of the drive by a change in another
  // directory: the link's own directory does not change, yet the link is no longer there.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(Listed(dos, "LINK").host.hostName, "link");
  fs::rename(t / "c/sub/target", t / "c/sub/old");
  fs::create_directory_symlink(t / "outside", t / "c/sub/target");
  SearchRecord r;
  EXPECT_FALSE(dos.FindFirst("LINK", 0x31, r));
  dos.ClearError();
}

}  // namespace
}  // namespace tol::dos
