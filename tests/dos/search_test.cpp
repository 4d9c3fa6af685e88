// Directory search: attribute masks, "." and "..", the fields of each result.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "temp_dir.h"

namespace tol::dos {
namespace {

using test::TempDir;

std::vector<std::string> Search(Dos& dos, const std::string& pattern, std::uint8_t mask) {
  std::vector<std::string> names;
  SearchRecord r;
  for (bool ok = dos.FindFirst(pattern, mask, r); ok; ok = dos.FindNext(r)) names.emplace_back(r.name.data());
  std::sort(names.begin(), names.end());
  return names;
}

class SearchTest : public ::testing::Test {
 protected:
  SearchTest() {
    t.MakeDir("c/Sub");
    t.MakeDir("c/.config");
    t.WriteFile("c/plain.txt", "12345");
    t.WriteFile("c/.profile", "");
    t.WriteFile("c/ro.txt", "");
    chmod((t / "c/ro.txt").c_str(), 0444);
    mkfifo((t / "c/pipe").c_str(), 0644);
    t.WriteFile("c/Sub/inner.c", "");
  }
  std::string Root() const { return t / "c"; }
  TempDir t;
};

TEST_F(SearchTest, AttributeMasksAsDosApplies) {
  Dos dos(test::ConfigWithC(Root()));
  using V = std::vector<std::string>;
  struct Case {
    std::uint8_t mask;
    V names;
  } cases[] = {
      {0x00, V{"PLAIN.TXT", "RO.TXT"}},
      {0x01, V{"PLAIN.TXT", "RO.TXT"}},
      {0x10, V{"PLAIN.TXT", "RO.TXT", "SUB"}},
      {0x31, V{"PLAIN.TXT", "RO.TXT", "SUB"}},
      {0x02, V{"PLAIN.TXT", "PROFIL~1", "RO.TXT"}},
      {0x04, V{"PIPE", "PLAIN.TXT", "RO.TXT"}},
      {0x06, V{"PIPE", "PLAIN.TXT", "PROFIL~1", "RO.TXT"}},
      {0x16, V{"CONFIG~1", "PIPE", "PLAIN.TXT", "PROFIL~1", "RO.TXT", "SUB"}},
      {0x08, V{}},  // the volume label only: there is none
      // Read-only and archive bits do not count, for the label too.
      {0x09, V{}},
      {0x28, V{}},
      {0x29, V{}},
      {0x0E, V{"PIPE", "PLAIN.TXT", "PROFIL~1", "RO.TXT"}},  // label and other bits: no label rule
  };
  for (const auto& c : cases) EXPECT_EQ(Search(dos, "*.*", c.mask), c.names) << int(c.mask);
  EXPECT_EQ(dos.LastError(), dosErrNoMoreFiles);
}

TEST_F(SearchTest, DotEntriesInSubdirectoriesOnly) {
  Dos dos(test::ConfigWithC(Root()));
  EXPECT_EQ(Search(dos, "C:\\SUB\\*.*", 0x31), (std::vector<std::string>{".", "..", "INNER.C"}));
  EXPECT_EQ(Search(dos, "C:\\SUB\\*.*", 0x00), (std::vector<std::string>{"INNER.C"}));
  ASSERT_TRUE(dos.ChangeDirectory("SUB"));
  SearchRecord r;
  ASSERT_TRUE(dos.FindFirst("*.*", 0x31, r));
  EXPECT_STREQ(r.name.data(), ".");
  EXPECT_EQ(r.attribute, attrDirectory);
  ASSERT_TRUE(dos.FindNext(r));
  EXPECT_STREQ(r.name.data(), "..");
}

TEST_F(SearchTest, ResultFieldsAndPatterns) {
  Dos dos(test::ConfigWithC(Root()));
  struct tm when {};
  when.tm_year = 2001 - 1900, when.tm_mon = 2, when.tm_mday = 4, when.tm_hour = 5, when.tm_min = 6, when.tm_sec = 8;
  when.tm_isdst = -1;
  const time_t stamp = mktime(&when);
  struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (t / "c/plain.txt").c_str(), times, 0), 0);

  SearchRecord r;
  ASSERT_TRUE(dos.FindFirst("PLAIN.TXT", 0, r));  // mask 0 and a plain name: the file exists
  EXPECT_EQ(r.size, 5u);
  EXPECT_EQ(r.attribute, attrArchive);
  EXPECT_EQ(r.date, ((2001 - 1980) << 9) | (3 << 5) | 4);
  EXPECT_EQ(r.time, (5 << 11) | (6 << 5) | 4);
  EXPECT_FALSE(dos.FindNext(r));
  EXPECT_EQ(dos.LastError(), dosErrNoMoreFiles);

  ASSERT_TRUE(dos.FindFirst("ro.*", 0, r));
  EXPECT_EQ(r.attribute, attrArchive | attrReadOnly);
  ASSERT_TRUE(dos.FindFirst("SUB", attrDirectory, r));
  EXPECT_EQ(r.attribute, attrDirectory);
  EXPECT_EQ(r.size, 0u);

  EXPECT_FALSE(dos.FindFirst("NOPE.TXT", 0, r));
  EXPECT_EQ(dos.LastError(), dosErrFileNotFound);
  EXPECT_FALSE(dos.FindFirst("*.XYZ", 0x31, r));
  EXPECT_EQ(dos.LastError(), dosErrNoMoreFiles);
  EXPECT_FALSE(dos.FindFirst("NODIR\\*.*", 0x31, r));
  EXPECT_EQ(dos.LastError(), dosErrPathNotFound);
  EXPECT_EQ(Search(dos, "P*", 0x06), (std::vector<std::string>{"PIPE", "PROFIL~1"}));  // "*" alone: no extension
  EXPECT_EQ(Search(dos, "?????.*", 0), (std::vector<std::string>{"PLAIN.TXT", "RO.TXT"}));
}

TEST_F(SearchTest, DevicesAndPipesAreNotOpenedAsFiles) {
  Dos dos(test::ConfigWithC(Root()));
  // Opening the pipe on the host would wait for a writer.
  EXPECT_EQ(dos.OpenFile("PIPE", AccessMode::read), kNoHandle);
  EXPECT_EQ(dos.LastError(), dosErrAccessDenied);
  EXPECT_EQ(dos.CreateFile("PIPE"), kNoHandle);
  EXPECT_EQ(dos.LastError(), dosErrAccessDenied);
}

TEST_F(SearchTest, FilesOfFourGibibytesAndMoreReportTheLargestSize) {
  const int fd = open((t / "c/huge.img").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  const off_t five = off_t{5} << 30;
  if (ftruncate(fd, five) != 0) {
    close(fd);
    GTEST_SKIP() << "host file system holds no 5 GiB sparse file";
  }
  close(fd);
  Dos dos(test::ConfigWithC(Root()));
  SearchRecord r;
  ASSERT_TRUE(dos.FindFirst("HUGE.IMG", 0, r));
  EXPECT_EQ(r.size, kMaxReportedSize);
  const int h = dos.OpenFile("HUGE.IMG", AccessMode::read);
  ASSERT_GE(h, kFirstFileHandle);
  EXPECT_EQ(dos.FileSize(h), kMaxReportedSize);
  EXPECT_EQ(dos.SeekFile(h, 0, SeekOrigin::end), five);
  dos.CloseFile(h);
}

}  // namespace
}  // namespace tol::dos
