// Commands on an image file: changes stored all at once or not at all, the
// lock held from the start of a command to its commit, and what a killed
// writer left half done undone by the next program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fdc_rig.h"
#include "platform/floppy/formats/convert.h"
#include "platform/floppy/image_file.h"

namespace tol::testing {
namespace {

using floppy::ImageFile;
using namespace std::chrono_literals;

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<uint8_t> Sector(uint8_t fill) { return std::vector<uint8_t>(256, fill); }

// Byte `i` of sector R of track (c, h) as the disk holds it.
uint8_t DiskByte(ImageFile& image, unsigned c, unsigned h, uint8_t r, unsigned i) {
  const int s = image.disk().FindSector(c, h, r);
  return s < 0 ? 0 : image.disk().track(c, h)->sectors[size_t(s)].data[i];
}

class ImageCommandTest : public ::testing::TestWithParam<const char*> {
 protected:
  // An 80x2 image in the format of the test's extension.
  std::string Image(const std::string& base) {
    const std::string trd = dir / base + ".trd";
    WriteTrd(trd, 80, 2);
    if (std::string(GetParam()) == "trd") return trd;
    const std::string out = dir / base + "." + GetParam();
    const auto r = floppy::formats::ConvertImageFile(trd, out, true);
    EXPECT_TRUE(r.written) << r.error;
    return out;
  }
  TempDir dir;
};

TEST_P(ImageCommandTest, ACommandReachesTheFileAtItsCommitOnly) {
  const std::string path = Image("a");
  const std::string link = dir / std::string("link.") + GetParam();
  std::filesystem::create_symlink(path, link);
  const auto before = Slurp(path);
  const ino_t inode = InodeOf(path);
  auto image = ImageFile::Open(link);
  ASSERT_TRUE(image->BeginCommand());
  ASSERT_TRUE(image->disk().WriteSector(0, 0, 4, Sector(0xA5), false));
  ASSERT_TRUE(image->disk().WriteSector(40, 1, 9, Sector(0x5A), false));
  EXPECT_TRUE(Slurp(path) == before) << "nothing reaches the host before the commit";
  EXPECT_FALSE(image->Refresh()) << "the disk keeps the command's changes";
  ASSERT_TRUE(image->CommitCommand()) << image->lastError();
  EXPECT_FALSE(image->Refresh()) << "our own commit is no disk change";
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays a link";
  if (std::string(GetParam()) == "trd") {
    EXPECT_EQ(InodeOf(path), inode) << "a TRD is patched where it lies";
  }
  auto reread = ImageFile::Open(path);
  EXPECT_EQ(DiskByte(*reread, 0, 0, 5, 0), 0xA5);
  EXPECT_EQ(DiskByte(*reread, 40, 1, 10, 255), 0x5A);
  EXPECT_EQ(DiskByte(*reread, 1, 0, 1, 3), PatternByte(32, 3)) << "the rest as it was";
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir / "")) names.push_back(e.path().filename());
  for (const std::string& n : names) EXPECT_EQ(n.find(".new"), std::string::npos) << n;
}

TEST_P(ImageCommandTest, ADiscardedOrFailedCommandChangesNothing) {
  const std::string path = Image("d");
  const auto before = Slurp(path);
  auto image = ImageFile::Open(path);
  ASSERT_TRUE(image->BeginCommand());
  ASSERT_TRUE(image->disk().WriteSector(2, 0, 0, Sector(0x11), false));
  image->DiscardCommand();
  EXPECT_TRUE(Slurp(path) == before);
  EXPECT_TRUE(image->Refresh()) << "the program sees a disk change";
  EXPECT_EQ(DiskByte(*image, 2, 0, 1, 0), PatternByte(64, 0)) << "the disk shows the file again";

  // A command never committed is dropped when the image goes (a program cut off in its middle).
  ASSERT_TRUE(image->BeginCommand());
  EXPECT_FALSE(image->disk().WriteSector(3, 1, 2, Sector(0x22), false)) << "not before the program reads track 0 again";
  image->DiscardCommand();
  ASSERT_TRUE(image->BeginCommand());
  image->SectorRead(0, 0);
  ASSERT_TRUE(image->disk().WriteSector(3, 1, 2, Sector(0x22), false));
  ASSERT_TRUE(image->disk().ReplaceTrack(0, 0, *image->disk().track(0, 0)));
  image.reset();  // a command never committed is dropped
  EXPECT_TRUE(Slurp(path) == before);
}

TEST_P(ImageCommandTest, TheSecondProgramWaitsForTheFirstAndSeesItsChange) {
  const std::string path = Image("l");
  auto first = ImageFile::Open(path);
  auto second = ImageFile::Open(path);
  ASSERT_TRUE(first->BeginCommand());
  ASSERT_TRUE(first->disk().WriteSector(0, 1, 0, Sector(0x77), false));
  EXPECT_FALSE(second->BeginCommand(100ms)) << "the file is locked for the whole command";
  EXPECT_NE(second->lastError().find("image is in use by another program"), std::string::npos)
      << second->lastError();
  EXPECT_FALSE(second->disk().WriteSector(0, 0, 0, Sector(0x66), false)) << "a command without the lock changes nothing";
  EXPECT_FALSE(second->CommitCommand());
  ASSERT_TRUE(first->CommitCommand()) << first->lastError();
  ASSERT_TRUE(second->BeginCommand(100ms)) << second->lastError();
  EXPECT_TRUE(second->Refresh()) << "the other program's change is a disk change";
  EXPECT_EQ(DiskByte(*second, 0, 1, 1, 0), 0x77);
  // Until track 0 is read again the disk takes no write; the refused write spoils the command.
  EXPECT_FALSE(second->disk().WriteSector(5, 0, 0, Sector(0x33), false));
  EXPECT_FALSE(second->CommitCommand());
  auto reread = ImageFile::Open(path);
  EXPECT_EQ(DiskByte(*reread, 5, 0, 1, 0), PatternByte(160, 0));
  EXPECT_EQ(DiskByte(*reread, 0, 1, 1, 0), 0x77);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageCommandTest, ::testing::Values("trd", "fdi", "udi"));

// The journal a TRD commit leaves while it patches the file, written here by
// its documented layout: magic, device, inode, old size, range count, then
// offset, length and old bytes per range, then an FNV-1a of all that.
void PutLe(std::vector<uint8_t>& out, uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> Journal(const std::string& image, uint64_t size,
                             const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& ranges) {
  struct stat st {};
  ::stat(image.c_str(), &st);
  std::vector<uint8_t> j = {'T', 'O', 'L', 'J', 'R', 'N', '0', '1'};
  PutLe(j, st.st_dev, 8);
  PutLe(j, st.st_ino, 8);
  PutLe(j, size, 8);
  PutLe(j, ranges.size(), 4);
  for (const auto& [offset, bytes] : ranges) {
    PutLe(j, offset, 8);
    PutLe(j, bytes.size(), 4);
    j.insert(j.end(), bytes.begin(), bytes.end());
  }
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : j) h = (h ^ b) * 1099511628211ull;
  PutLe(j, h, 8);
  return j;
}

TEST(ImageJournalTest, AHalfDoneChangeIsUndoneByTheNextProgram) {
  TempDir dir;
  const std::string path = dir / "j.trd";
  const std::string journal = dir / ".j.trd.journal";
  WriteTrd(path, 80, 2);
  const auto whole = Slurp(path);
  // A writer stopped half way: two sectors patched, the file grown by a track, journal whole.
  std::vector<uint8_t> half = whole;
  std::fill(half.begin() + 4096, half.begin() + 4352, 0xEE);
  std::fill(half.begin() + 9000, half.begin() + 9256, 0xDD);
  half.resize(whole.size() + 4096, 0xCC);
  WriteBytes(path, half);
  const auto saved = [&](size_t at) { return std::vector<uint8_t>(whole.begin() + long(at), whole.begin() + long(at) + 256); };
  WriteBytes(journal, Journal(path, whole.size(), {{4096, saved(4096)}, {9000, saved(9000)}}));

  {
    // A reader that may not write sees the old disk and leaves the file alone.
    ::chmod(path.c_str(), 0444);
    auto reader = ImageFile::Open(path);
    EXPECT_TRUE(reader->disk().writeProtected());
    EXPECT_EQ(DiskByte(*reader, 0, 1, 1, 0), whole[4096]);
    EXPECT_TRUE(std::filesystem::exists(journal));
    ::chmod(path.c_str(), 0644);
  }
  auto image = ImageFile::Open(path);
  EXPECT_TRUE(Slurp(path) == whole) << "the old bytes back, the old length";
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_EQ(DiskByte(*image, 0, 1, 1, 0), whole[4096]);

  // A journal cut off while it was written: the file was not touched yet.
  std::vector<uint8_t> cut = Journal(path, whole.size(), {{4096, std::vector<uint8_t>(256, 0x99)}});
  cut.resize(cut.size() - 3);
  WriteBytes(journal, cut);
  image = ImageFile::Open(path);
  EXPECT_TRUE(Slurp(path) == whole);
  EXPECT_FALSE(std::filesystem::exists(journal));

  // A journal of another file that had this name: not this file's.
  const std::string other = dir / "other.trd";
  WriteTrd(other, 40, 1);
  WriteBytes(journal, Journal(other, 100, {{0, std::vector<uint8_t>(256, 0x99)}}));
  image = ImageFile::Open(path);
  EXPECT_TRUE(Slurp(path) == whole);
  EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST(ImageJournalTest, ACommitOverAStaleJournalUndoesItFirst) {
  TempDir dir;
  const std::string path = dir / "s.trd";
  WriteTrd(path, 80, 2);
  const auto whole = Slurp(path);
  auto image = ImageFile::Open(path);
  // Another writer, killed after this program loaded the disk, left a half change and its journal.
  std::vector<uint8_t> half = whole;
  std::fill(half.begin() + 8192, half.begin() + 8448, 0xEE);
  WriteBytes(path, half);
  WriteBytes(dir / ".s.trd.journal",
             Journal(path, whole.size(), {{8192, std::vector<uint8_t>(whole.begin() + 8192, whole.begin() + 8448)}}));
  ASSERT_TRUE(image->BeginCommand());
  EXPECT_TRUE(image->Refresh()) << "the file changed under the program: a disk change";
  EXPECT_EQ(DiskByte(*image, 1, 0, 1, 0), whole[8192]) << "loaded with the half change undone";
  image->SectorRead(0, 0);  // the program reads its catalogue again
  ASSERT_TRUE(image->disk().WriteSector(0, 0, 1, Sector(0x42), false));
  ASSERT_TRUE(image->CommitCommand()) << image->lastError();
  std::vector<uint8_t> expected = whole;
  std::fill(expected.begin() + 256, expected.begin() + 512, 0x42);
  EXPECT_TRUE(Slurp(path) == expected) << "the stale half change gone, this command's change in";
  EXPECT_FALSE(std::filesystem::exists(dir / ".s.trd.journal"));
}

}  // namespace
}  // namespace tol::testing
