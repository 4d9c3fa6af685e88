// The rules a kept listing lives by where the file system cannot be watched (network and
// user-space file systems): kept only when read a second or more after the directory
// last changed, and used while the directory's status is the one it was read under.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/host_entry.h"
#include "platform/dos/listing_cache.h"
#include "temp_dir.h"

namespace tol::dos {
namespace {

using test::TempDir;

constexpr std::int64_t kSecond = 1'000'000'000;

ListingCache::Listing Unwatched(const std::string& dir, const struct stat& st) {
  ListingCache::Listing l;
  l.dirHost = dir;
  l.device = static_cast<std::uint64_t>(st.st_dev);
  l.inode = static_cast<std::uint64_t>(st.st_ino);
  l.modified = NanosecondsOf(st.st_mtim);
  l.changed = NanosecondsOf(st.st_ctim);
  l.rootReal = dir;
  l.names = std::make_shared<DosNameTable>(std::vector<std::string>{"a.txt"});
  return l;
}

TEST(ListingRulesTest, AnUnwatchedListingIsKeptWhenSettledAndUsedWhileItsStatusStands) {
  TempDir t;
  t.MakeDir("c");
  const std::string dir = t / "c";
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  const std::int64_t changedAt = std::max(NanosecondsOf(st.st_mtim), NanosecondsOf(st.st_ctim));

  ListingCache cache;
  cache.Keep(Unwatched(dir, st), changedAt + kSecond / 2);  // read within the second
  EXPECT_EQ(cache.Find(dir, st, dir), nullptr);
  EXPECT_EQ(cache.MarkOf(dir).reading, 0u);

  cache.Keep(Unwatched(dir, st), changedAt + kSecond);
  ASSERT_NE(cache.Find(dir, st, dir), nullptr);
  EXPECT_NE(cache.MarkOf(dir).reading, 0u);
  EXPECT_EQ(cache.Find(dir, st, dir + "/other-root"), nullptr);  // another drive's root

  struct stat moved = st;
  moved.st_mtim.tv_nsec ^= 1;  // the directory changed
  EXPECT_EQ(cache.Find(dir, moved, dir), nullptr);
  moved = st;
  moved.st_ctim.tv_sec += 1;
  EXPECT_EQ(cache.Find(dir, moved, dir), nullptr);
  moved = st;
  moved.st_ino += 1;  // another directory at the path
  EXPECT_EQ(cache.Find(dir, moved, dir), nullptr);
  // Nothing is taken in, so a panel can only read it whole or find it unchanged.
  const auto changed = cache.ChangedSince(dir, cache.MarkOf(dir));
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->empty());
  EXPECT_FALSE(cache.ChangedSince(dir, ListingMark{}));
}

TEST(ListingRulesTest, EightListingsAreKeptTheLeastUsedGoesFirst) {
  TempDir t;
  ListingCache cache;
  std::vector<std::string> dirs;
  for (int i = 0; i < 9; ++i) {
    dirs.push_back(t / ("d" + std::to_string(i)));
    t.MakeDir("d" + std::to_string(i));
  }
  auto keep = [&](const std::string& d) {
    struct stat st {};
    ASSERT_EQ(stat(d.c_str(), &st), 0);
    cache.Keep(Unwatched(d, st), std::max(NanosecondsOf(st.st_mtim), NanosecondsOf(st.st_ctim)) + 2 * kSecond);
  };
  auto found = [&](const std::string& d) {
    struct stat st {};
    return stat(d.c_str(), &st) == 0 && cache.Find(d, st, d) != nullptr;
  };
  for (int i = 0; i < 8; ++i) keep(dirs[i]);
  EXPECT_TRUE(found(dirs[0]));  // used again: d1 is now the least used
  keep(dirs[8]);
  EXPECT_TRUE(found(dirs[0]));
  EXPECT_FALSE(found(dirs[1]));
  EXPECT_TRUE(found(dirs[8]));
}

}  // namespace
}  // namespace tol::dos
