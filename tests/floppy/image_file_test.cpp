// Image files in and out of a Disk (.trd), changes of the file by others,
// fault lists, and the whole Pc.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>

#include "fdc_rig.h"
#include "platform/floppy/faults.h"
#include "platform/floppy/image_file.h"

namespace tol::testing {
namespace {

using floppy::Disk;
using floppy::TrackPitch;
using trdos::Geometry;
using floppy::ImageFile;

// Writes image files of known bytes, opens them through ImageFile and compares three things: the
// Disk in memory, the bytes in the host file and the geometry. A write to the Disk goes straight
// to the file, and its return value tells whether the file took it. Changes made outside come in
// through Refresh, after which writing stays refused until SectorRead reports a read of cylinder 0
// side 0. The tests after the fixture's own use Disk, FloppyDrive, the fault parser and Pc
// directly, some of them without a file.
class ImageFileTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(ImageFileTest, GeometryComesFromTheTypeByte) {
  struct Case {
    unsigned cylinders, sides;
    TrackPitch pitch;
  };
  for (const Case c : {Case{80, 2, TrackPitch::Tpi96}, Case{40, 2, TrackPitch::Tpi48}, Case{80, 1, TrackPitch::Tpi96},
                       Case{40, 1, TrackPitch::Tpi48}}) {
    SCOPED_TRACE(std::to_string(c.cylinders) + "x" + std::to_string(c.sides));
    const std::string path = dir / "g.trd";
    WriteTrd(path, c.cylinders, c.sides);
    auto image = ImageFile::Open(path);
    EXPECT_EQ(image->geometry(), (trdos::Geometry{uint8_t(c.cylinders), uint8_t(c.sides)}));
    Disk& disk = image->disk();
    EXPECT_EQ(disk.pitch(), c.pitch);
    EXPECT_FALSE(disk.writeProtected());
    const unsigned lastCyl = c.cylinders - 1;
    const floppy::Track* last = disk.track(lastCyl, c.sides - 1);
    ASSERT_TRUE(last->formatted);
    ASSERT_EQ(last->sectors.size(), 16u);
    EXPECT_EQ(last->sectors[15].id, (floppy::SectorId{uint8_t(lastCyl), 0, 16, 1}));
    const unsigned logical = (lastCyl * c.sides + c.sides - 1) * 16 + 15;
    EXPECT_EQ(last->sectors[15].data[3], PatternByte(logical, 3));
    EXPECT_FALSE(disk.track(lastCyl + 1, 0)->formatted);
    if (c.sides == 1) {
      EXPECT_FALSE(disk.track(0, 1)->formatted);
    }
  }
}

TEST_F(ImageFileTest, GeometryFromSizeWhenTheTypeByteIsNotValid) {
  EXPECT_EQ(floppy::GeometryFromSize(163840), (trdos::Geometry{40, 1}));
  EXPECT_EQ(floppy::GeometryFromSize(327680), (trdos::Geometry{40, 2}));
  EXPECT_EQ(floppy::GeometryFromSize(400000), (trdos::Geometry{80, 2}));
  EXPECT_EQ(floppy::GeometryFromSize(10'000'000), (trdos::Geometry{80, 2}));
  const std::string path = dir / "notype.trd";
  WriteTrd(path, 40, 2, false);
  EXPECT_EQ(ImageFile::Open(path)->geometry(), (trdos::Geometry{40, 2}));
}

TEST_F(ImageFileTest, BadImagesLoadWithoutHarm) {
  std::mt19937 random(7);
  for (size_t size : {size_t(1), size_t(255), size_t(2000), size_t(3000), size_t(655361), size_t(1 << 20)}) {
    const std::string path = dir / "bad.trd";
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = uint8_t(random());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
    std::string error;
    auto image = ImageFile::Open(path, &error);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(error.empty());
    // A short file's missing part reads as zeros.
    const floppy::Track* t = image->disk().track(0, 0);
    ASSERT_TRUE(t->formatted);
    EXPECT_EQ(t->sectors[0].data[0], bytes[0]);
    EXPECT_EQ(t->sectors[15].data[255], size > 4095 ? bytes[4095] : 0);
  }
  std::filesystem::create_directory(dir / "dir.trd");
  std::string error;
  auto image = ImageFile::Open(dir / "dir.trd", &error);
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(image->disk().writeProtected());
}

TEST_F(ImageFileTest, PermissionBitsDecideWriteProtection) {
  const std::string path = dir / "ro.trd";
  WriteTrd(path, 80, 2);
  ::chmod(path.c_str(), 0444);
  EXPECT_TRUE(ImageFile::Open(path)->disk().writeProtected());
  ::chmod(path.c_str(), 0644);
  EXPECT_FALSE(ImageFile::Open(path)->disk().writeProtected());
  // Without read permission only root opens the file, and for root the write bit still
  // decides; anyone else gets an unusable, write-protected disk and a message.
  ::chmod(path.c_str(), 0200);
  const bool opens = ::access(path.c_str(), R_OK | W_OK) == 0;
  std::string error;
  const auto image = ImageFile::Open(path, &error);
  EXPECT_EQ(image->disk().writeProtected(), !opens);
  EXPECT_EQ(error.empty(), opens) << error;
}

TEST_F(ImageFileTest, MissingFileIsABlankDiskUntilFormatted) {
  const std::string path = dir / "new.trd";
  auto image = ImageFile::Open(path);
  EXPECT_FALSE(image->fileExists());
  EXPECT_FALSE(image->disk().track(0, 0)->formatted);
  EXPECT_FALSE(std::filesystem::exists(path));
  floppy::Track track;
  track.formatted = true;
  track.bitsPerRevolution = floppy::kDoubleDensity5;
  for (uint8_t r = 1; r <= 16; ++r) track.sectors.push_back({{0, 0, r, 1}, std::vector<uint8_t>(256, r), false, false, false, false});
  image->disk().ReplaceTrack(0, 0, track);
  ASSERT_TRUE(std::filesystem::exists(path));
  const auto bytes = Slurp(path);
  EXPECT_EQ(bytes.size(), 163840u) << "grows to the smallest layout holding the tracks";
  EXPECT_EQ(bytes[256 * 5], 6);
}

// Runs `f` with the file-size limit at `bytes` (SIGXFSZ ignored, so a write
// past it fails with EFBIG as on a full file system).
template <typename F>
auto WithFileSizeLimit(rlim_t bytes, F f) {
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // The signal's default action ends the process, so it has to be ignored before the limit goes
  // down.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // The hard limit stays as it was; a process without privileges could not raise it again
  // afterwards.
  small.rlim_cur = bytes;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = f();
  ::setrlimit(RLIMIT_FSIZE, &old);
  // The handler comes back after the limit, so there is no moment in which a long write would kill
  // the test run.
  std::signal(SIGXFSZ, oldHandler);
  return result;
}

// Builds a full track of 16 sectors with one fill byte. The IDs carry head 0 on either side, so
// the same helper serves side 1; `cylinder` goes into the IDs and does not choose where the track
// is laid.
floppy::Track TrdTrack(uint8_t cylinder, uint8_t fill) {
  floppy::Track track;
  track.formatted = true;
  track.bitsPerRevolution = floppy::kDoubleDensity5;
  for (uint8_t r = 1; r <= 16; ++r)
    track.sectors.push_back({{cylinder, 0, r, 1}, std::vector<uint8_t>(256, fill), false, false, false, false});
  return track;
}

// A write the host file system refuses is not reported as done; a new image
// is not left behind as a file of zeros, an old one keeps its contents, and
// the disk shows the file as it is again.
TEST_F(ImageFileTest, HostWriteFailureIsNotSuccessAndLeavesNoHalfFile) {
  const std::string fresh = dir / "big.trd";
  auto image = ImageFile::Open(fresh);
  const bool stored = WithFileSizeLimit(4096, [&] { return image->disk().ReplaceTrack(0, 0, TrdTrack(0, 1)); });
  EXPECT_FALSE(stored);
  EXPECT_FALSE(image->lastError().empty());
  EXPECT_FALSE(std::filesystem::exists(fresh)) << "no file of zeros left behind";
  EXPECT_FALSE(image->disk().writeProtected()) << "a full file system is not a protected disk";
  EXPECT_FALSE(image->Refresh());
  EXPECT_FALSE(image->disk().track(0, 0)->formatted) << "the disk shows the file again";
  EXPECT_TRUE(image->disk().ReplaceTrack(0, 0, TrdTrack(0, 1))) << "room again: the write goes through";
  EXPECT_EQ(Slurp(fresh).size(), 163840u);
  // The image grows to two sides (a whole new file) and that fails: the file stays as the last write left it.
  EXPECT_FALSE(WithFileSizeLimit(200000, [&] { return image->disk().ReplaceTrack(0, 1, TrdTrack(0, 2)); }));
  EXPECT_EQ(Slurp(fresh).size(), 163840u);
  image->Refresh();
  EXPECT_TRUE(image->disk().track(0, 0)->formatted);
  EXPECT_FALSE(image->disk().track(0, 1)->formatted);

  // In a command the new image is made at the commit, whole or not at all.
  const std::string other = dir / "other.trd";
  auto made = ImageFile::Open(other);
  ASSERT_TRUE(made->BeginCommand());
  EXPECT_TRUE(made->disk().ReplaceTrack(0, 0, TrdTrack(0, 1)));
  EXPECT_TRUE(made->disk().ReplaceTrack(0, 1, TrdTrack(0, 2)));
  EXPECT_FALSE(std::filesystem::exists(other)) << "nothing on the host before the commit";
  EXPECT_FALSE(WithFileSizeLimit(200000, [&] { return made->CommitCommand(); }));
  EXPECT_NE(made->lastError().find("cannot write the image safely"), std::string::npos) << made->lastError();
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_TRUE(made->Refresh()) << "the program sees the disk it wrote go";
  EXPECT_FALSE(made->disk().track(0, 0)->formatted);
  // With room again the next command formats it (a format rests on nothing read before).
  ASSERT_TRUE(made->BeginCommand());
  EXPECT_TRUE(made->disk().ReplaceTrack(0, 0, TrdTrack(0, 1))) << made->lastError();
  EXPECT_TRUE(made->CommitCommand()) << made->lastError();
  EXPECT_EQ(Slurp(other).size(), 163840u);

  // A change of layout rewrites the whole file; when that fails the old file stays.
  const std::string old = dir / "old.trd";
  WriteTrd(old, 40, 1);
  auto existing = ImageFile::Open(old);
  Disk& disk = existing->disk();
  const int info = disk.FindSector(0, 0, 9);
  ASSERT_GE(info, 0);
  std::vector<uint8_t> data = disk.track(0, 0)->sectors[size_t(info)].data;
  data[0xE3] = 0x16;  // 80 cylinders, two sides: 640 KB
  const bool grown = WithFileSizeLimit(200000, [&] { return disk.WriteSector(0, 0, unsigned(info), data, false); });
  EXPECT_FALSE(grown);
  const auto bytes = Slurp(old);
  ASSERT_EQ(bytes.size(), 163840u);
  EXPECT_EQ(bytes[5000], PatternByte(5000 / 256, 5000 % 256));
}

TEST_F(ImageFileTest, NewTypeByteRewritesTheFileInTheNewLayout) {
  const std::string path = dir / "shrink.trd";
  WriteTrd(path, 80, 2);
  {
    auto image = ImageFile::Open(path);
    Disk& disk = image->disk();
    const int info = disk.FindSector(0, 0, 9);
    ASSERT_GE(info, 0);
    std::vector<uint8_t> data = disk.track(0, 0)->sectors[size_t(info)].data;
    data[0xE3] = 0x18;  // 80 cylinders, one side
    disk.WriteSector(0, 0, unsigned(info), data, false);
    EXPECT_EQ(image->geometry(), (trdos::Geometry{80, 1}));
  }
  const auto bytes = Slurp(path);
  ASSERT_EQ(bytes.size(), 327680u);
  // Logical track 1 is now cylinder 1 side 0, which was logical track 2 before.
  EXPECT_EQ(bytes[4096 + 10], PatternByte(32, 10));
  EXPECT_EQ(ImageFile::Open(path)->geometry(), (trdos::Geometry{80, 1}));
}

TEST_F(ImageFileTest, SharedTestImagesLoad) {
  const std::filesystem::path fresh = std::filesystem::path(TOL_TESTDATA) / "trdos" / "fresh";
  if (!std::filesystem::exists(fresh)) GTEST_SKIP() << "test material not found at " << fresh;
  struct Case {
    const char* name;
    trdos::Geometry g;
  };
  for (const Case c : {Case{"format_80x2_ORACLE80.trd", {80, 2}}, Case{"format_40x2_ORACLE40.trd", {40, 2}},
                       Case{"format_80x1_ORACLE80.trd", {80, 1}}, Case{"format_40x1_ORACLE40.trd", {40, 1}}}) {
    // A private copy: the shared material is never opened for writing (nor locked),
    // whatever its permission bits are.
    const std::string copy = dir / c.name;
    std::filesystem::copy_file(fresh / c.name, copy);
    auto image = ImageFile::Open(copy);
    EXPECT_EQ(image->geometry(), c.g) << c.name;
    EXPECT_EQ(image->disk().track(0, 0)->sectors[8].data[0xE7], 0x10);
  }
}

// Puts one byte into a file where it lies, as another program would.
void PokeFile(const std::string& path, size_t offset, uint8_t value) {
  // Opening for reading and writing keeps the other bytes and the length; writing alone would
  // truncate the file. The stream closes on return, so the change is in the file before the caller
  // goes on.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(std::streamoff(offset));
  f.put(char(value));
}

uint8_t FirstByteOfLogical(const Disk& disk, unsigned logical) {
  // Counts 32 sectors to a cylinder, so it fits two-sided images only. Logical 20 becomes cylinder
  // 0, side 1, sector 20 % 16 + 1 = 5.
  const unsigned cylinder = logical / 32, side = (logical / 16) % 2;
  const int index = disk.FindSector(cylinder, side, uint8_t(logical % 16 + 1));
  // A sector not found reads as 0, so a check through this helper means something only when it
  // expects another value.
  return index < 0 ? 0 : disk.track(cylinder, side)->sectors[size_t(index)].data[0];
}

// Whatever another program does to the file shows at the next use of the
// medium as a disk change, then as the file's new contents.
TEST_F(ImageFileTest, ChangesByOthersAreDiskChanges) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    std::function<void(ImageFile&)> check;
  };
  const Case cases[] = {
      {"contents", [](const std::string& p) { PokeFile(p, 20 * 256, 0xAA); },
       [](ImageFile& i) { EXPECT_EQ(FirstByteOfLogical(i.disk(), 20), 0xAA); }},
      {"size", [](const std::string& p) { WriteTrd(p, 40, 2); },
       [](ImageFile& i) { EXPECT_EQ(i.geometry(), (trdos::Geometry{40, 2})); }},
      {"a new file in its place",
       [](const std::string& p) {
         WriteTrd(p + ".other", 80, 2);
         PokeFile(p + ".other", 20 * 256, 0xBB);
         std::filesystem::rename(p + ".other", p);
       },
       [](ImageFile& i) { EXPECT_EQ(FirstByteOfLogical(i.disk(), 20), 0xBB); }},
      {"removal", [](const std::string& p) { std::filesystem::remove(p); },
       [](ImageFile& i) {
         EXPECT_FALSE(i.fileExists());
         EXPECT_FALSE(i.disk().track(0, 0)->formatted) << "a missing file is a blank disk";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "changed.trd";
    WriteTrd(path, 80, 2);
    auto image = ImageFile::Open(path);
    floppy::FloppyDrive drive;
    drive.Insert(image->disk(), image.get());
    drive.Step(true);  // a step with a disk in the drive clears the change line
    drive.Refresh();
    EXPECT_FALSE(drive.changeLine()) << "nothing changed yet";
    c.change(path);
    drive.Refresh();
    EXPECT_TRUE(drive.changeLine());
    c.check(*image);
    EXPECT_EQ(drive.disk(), &image->disk()) << "the drive keeps the same disk object";
  }
}

// A write meets a file that someone else changed since it was read: refused,
// the other program's contents stay, and the disk must be read again from
// its first track (the catalogue) before anything is written.
TEST_F(ImageFileTest, WriteOverAnotherProgramsChangeIsRefused) {
  const std::string path = dir / "shared.trd";
  WriteTrd(path, 80, 2);
  auto image = ImageFile::Open(path);
  Disk& disk = image->disk();
  const std::vector<uint8_t> ours(256, 0x77);
  // Cylinder 1 side 0 is logical track 2.
  ASSERT_TRUE(disk.WriteSector(1, 0, 3, ours, false)) << "our own writes go through";
  EXPECT_FALSE(image->Refresh()) << "and do not count as someone else's change";
  EXPECT_EQ(Slurp(path)[(32 + 3) * 256], 0x77);

  PokeFile(path, 20 * 256, 0x55);
  EXPECT_FALSE(disk.WriteSector(1, 0, 4, ours, false));
  EXPECT_NE(image->lastError().find("changed by another program"), std::string::npos) << image->lastError();
  auto bytes = Slurp(path);
  EXPECT_EQ(bytes[20 * 256], 0x55);
  EXPECT_EQ(bytes[(32 + 4) * 256], PatternByte(32 + 4, 0)) << "nothing of ours went in";

  EXPECT_TRUE(image->Refresh());
  EXPECT_EQ(FirstByteOfLogical(disk, 20), 0x55);
  EXPECT_EQ(FirstByteOfLogical(disk, 32 + 4), PatternByte(32 + 4, 0)) << "the refused write is gone from the disk";
  EXPECT_FALSE(disk.WriteSector(1, 0, 4, ours, false)) << "not before the disk was read again";
  image->SectorRead(1, 0);
  EXPECT_FALSE(disk.WriteSector(1, 0, 4, ours, false)) << "a data track is not the catalogue";
  image->SectorRead(0, 0);
  EXPECT_TRUE(disk.WriteSector(1, 0, 4, ours, false));
  bytes = Slurp(path);
  EXPECT_EQ(bytes[20 * 256], 0x55);
  EXPECT_EQ(bytes[(32 + 4) * 256], 0x77);
}

// The same file in two drives of one program: each drive sees the other's
// writes as a disk change.
TEST_F(ImageFileTest, OneFileInTwoDrives) {
  const std::string path = dir / "ab.trd";
  WriteTrd(path, 80, 2);
  auto a = ImageFile::Open(path);
  auto b = ImageFile::Open(path);
  ASSERT_TRUE(a->disk().WriteSector(1, 0, 0, std::vector<uint8_t>(256, 0xA1), false));
  EXPECT_TRUE(b->Refresh());
  EXPECT_EQ(FirstByteOfLogical(b->disk(), 32), 0xA1);
  EXPECT_FALSE(b->disk().WriteSector(1, 0, 1, std::vector<uint8_t>(256, 0xB1), false));
  b->SectorRead(0, 0);
  ASSERT_TRUE(b->disk().WriteSector(1, 0, 1, std::vector<uint8_t>(256, 0xB1), false));
  EXPECT_TRUE(a->Refresh());
  EXPECT_EQ(FirstByteOfLogical(a->disk(), 33), 0xB1);
  const auto bytes = Slurp(path);
  EXPECT_EQ(bytes[32 * 256], 0xA1);
  EXPECT_EQ(bytes[33 * 256], 0xB1);
}

// A .trd's tracks other than the first are read from the file when they are
// first looked at. Each shows the file as the disk was loaded from it, or,
// when the file has changed meanwhile, nothing until the disk is loaded again
// (a disk change): never the new bytes among the old ones.
TEST_F(ImageFileTest, ATrackLaidLateIsTheLoadedFilesOrADiskChange) {
  constexpr unsigned kLogical = 5 * 32;  // cylinder 5, side 0: not looked at before the change
  struct Case {
    const char* what;
    bool inCommand;
    std::function<void(const std::string&, ImageFile&)> meanwhile;
    bool stillTheLoadedFile;
    uint8_t afterReload;  // first byte of kLogical once the disk shows the file as it now is
  };
  const auto poke = [](const std::string& p, ImageFile&) { PokeFile(p, kLogical * 256, 0xAA); };
  const Case cases[] = {
      {"changed in place", false, poke, false, 0xAA},
      {"changed in place during a command (by a program that takes no lock)", true, poke, false, 0xAA},
      {"cut short", false, [](const std::string& p, ImageFile&) { std::filesystem::resize_file(p, 64 * 256); },
       false, 0},
      {"a new file put in its place",
       false,
       [](const std::string& p, ImageFile&) {
         WriteTrd(p + ".other", 80, 2);
         PokeFile(p + ".other", kLogical * 256, 0xBB);
         std::filesystem::rename(p + ".other", p);
       },
       true, 0xBB},
      {"our own write elsewhere", false,
       [](const std::string&, ImageFile& i) {
         ASSERT_TRUE(i.disk().WriteSector(1, 0, 3, std::vector<uint8_t>(256, 0x77), false));
       },
       true, PatternByte(kLogical, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "late.trd";
    std::filesystem::remove(path);
    WriteTrd(path, 80, 2);
    // Dated back, so that any later change of the file shows in its time.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
    auto image = ImageFile::Open(path);
    if (c.inCommand) {
      ASSERT_TRUE(image->BeginCommand());
    }
    ASSERT_TRUE(image->disk().track(0, 0)->formatted);
    c.meanwhile(path, *image);
    const floppy::Track* late = image->disk().track(5, 0);
    if (c.stillTheLoadedFile) {
      ASSERT_TRUE(late->formatted);
      EXPECT_EQ(late->sectors[0].data[0], PatternByte(kLogical, 0));
      EXPECT_EQ(late->sectors[15].data[255], PatternByte(kLogical + 15, 255));
    } else {
      EXPECT_FALSE(late->formatted) << "the track is not read from a file other than the loaded one";
    }
    if (c.inCommand) image->DiscardCommand();
    const bool reloaded = image->Refresh();
    EXPECT_EQ(reloaded, c.afterReload != PatternByte(kLogical, 0));
    EXPECT_EQ(FirstByteOfLogical(image->disk(), kLogical), c.afterReload);
  }
}

// With no descriptor to spare for reading tracks later, a .trd is read whole
// at its load, and every track still shows the file.
TEST_F(ImageFileTest, ATrdIsReadWholeWhenNoDescriptorIsLeftForLateReads) {
  const std::string path = dir / "whole.trd";
  WriteTrd(path, 80, 2);
  // The same work once with descriptors to spare: the sanitizers' checks of it need their own.
  ImageFile::Open(path)->disk().track(79, 0);
  const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  ::close(probe);
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit tight = old;
  tight.rlim_cur = rlim_t(probe) + 1;  // room for the image's own descriptor only
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  auto image = ImageFile::Open(path);
  ::setrlimit(RLIMIT_NOFILE, &old);
  ASSERT_TRUE(image->fileExists());
  PokeFile(path, 79 * 32 * 256, 0xAA);  // changed after the load: the disk shows the load
  const floppy::Track* last = image->disk().track(79, 0);
  ASSERT_TRUE(last->formatted);
  EXPECT_EQ(last->sectors[0].data[0], PatternByte(79 * 32, 0));
}

// Two processes that each read a counter from the disk and write it back
// one higher, as fast as they can: every write that was reported as done
// is in the final count, none was lost in between.
TEST_F(ImageFileTest, TwoProcessesNeverLoseAWrite) {
  const std::string path = dir / "count.trd";
  WriteTrd(path, 40, 1);
  PokeFile(path, 0, 0);
  PokeFile(path, 1, 0);
  constexpr int kRounds = 150;
  pid_t children[2];
  for (pid_t& child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto image = ImageFile::Open(path);
      int stored = 0;
      for (int round = 0; round < kRounds; ++round) {
        image->Refresh();
        image->SectorRead(0, 0);
        const auto& data = image->disk().track(0, 0)->sectors[0].data;
        const unsigned count = data[0] | data[1] << 8;
        std::vector<uint8_t> next(256, 0);
        next[0] = uint8_t(count + 1);
        next[1] = uint8_t((count + 1) >> 8);
        if (image->disk().WriteSector(0, 0, 0, next, false)) ++stored;
      }
      image.reset();
      ::_exit(stored);
    }
  }
  int total = 0;
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    total += WEXITSTATUS(status);
  }
  const auto bytes = Slurp(path);
  EXPECT_EQ(bytes[0] | bytes[1] << 8, total);
  EXPECT_GE(total, kRounds) << "one process alone stores every round";
}

// A .trd written whole (its disk type byte now names another layout) holds
// what the disk holds: sectors that a configured fault hides in memory keep
// their bytes, and where a track has a copy of a sector with a damaged ID ahead
// of the real one, the real one's data goes into the file.
TEST_F(ImageFileTest, AWholeRewriteKeepsFaultedSectorsAndTheReadableCopy) {
  const std::string path = dir / "w.trd";
  WriteTrd(path, 40, 1);
  auto image = ImageFile::Open(path);
  std::vector<floppy::Fault> faults;
  std::string error;
  ASSERT_TRUE(floppy::ParseFaults("nodata:20,idcrc:21", faults, error)) << error;
  image->SetLoadHook([&](Disk& d, const Geometry& g) { floppy::ApplyFaults(d, g, faults); });
  Disk& disk = image->disk();
  floppy::Track* track = disk.mutableTrack(1, 0);  // logical sectors 16-31
  floppy::Sector ghost = track->sectors[6];          // logical 22
  ghost.idCrcError = true;
  ghost.data.assign(256, 0xEE);
  track->sectors.insert(track->sectors.begin(), ghost);
  const int info = disk.FindSector(0, 0, trdos::kInfoSectorId);
  std::vector<uint8_t> system = disk.track(0, 0)->sectors[size_t(info)].data;
  system[trdos::kInfoDiskType] = trdos::kTypeByte40x2;
  ASSERT_TRUE(disk.WriteSector(0, 0, unsigned(info), system, false)) << image->lastError();
  image.reset();
  const auto bytes = Slurp(path);
  ASSERT_EQ(bytes.size(), (trdos::Geometry{40, 2}.bytes()));
  for (unsigned l : {20u, 21u, 22u}) {
    const size_t at = (l + 16) * 256;  // cylinder 1 side 0 is logical track 2 of 40x2
    EXPECT_EQ(bytes[at], PatternByte(l, 0)) << l;
    EXPECT_EQ(bytes[at + 255], PatternByte(l, 255)) << l;
  }
}

// Damage of the medium outlives every format and write: a weak track formats
// and takes data but reads back with CRC errors, an unwritable one takes nothing.
TEST(DiskDamageTest, SurvivesFormattingAndFollowsThePitch) {
  std::vector<floppy::Fault> faults;
  std::string error;
  ASSERT_TRUE(floppy::ParseFaults("damaged:5,unwritable:6-7", faults, error)) << error;
  Disk disk(TrackPitch::Tpi96);
  floppy::ApplyFaults(disk, trdos::Geometry{80, 2}, faults);
  EXPECT_EQ(disk.damage(2, 1), floppy::TrackDamage::Weak);
  EXPECT_EQ(disk.damage(3, 0), floppy::TrackDamage::Unwritable);
  EXPECT_EQ(disk.damage(3, 1), floppy::TrackDamage::Unwritable);
  EXPECT_EQ(disk.damage(2, 0), floppy::TrackDamage::None);
  ASSERT_TRUE(disk.ReplaceTrack(2, 1, TrdTrack(2, 0xE5)));
  EXPECT_TRUE(disk.track(2, 1)->sectors[4].dataCrcError) << "formatted, but does not verify";
  ASSERT_TRUE(disk.WriteSector(2, 1, 4, std::vector<uint8_t>(256, 1), false));
  EXPECT_TRUE(disk.track(2, 1)->sectors[4].dataCrcError) << "a write does not mend the surface";
  EXPECT_FALSE(disk.ReplaceTrack(3, 0, TrdTrack(3, 0xE5)));
  EXPECT_FALSE(disk.track(3, 0)->formatted);
  ASSERT_TRUE(disk.ReplaceTrack(2, 0, TrdTrack(2, 0xE5)));
  EXPECT_FALSE(disk.track(2, 0)->sectors[0].dataCrcError);
  disk.ChangePitch(TrackPitch::Tpi48);  // narrow cylinder 2 lies inside wide cylinder 1
  EXPECT_EQ(disk.damage(1, 1), floppy::TrackDamage::Weak);
}

TEST(FloppyDriveTest, HeadsReadTracksOfTheirOwnPitch) {
  Disk wide(TrackPitch::Tpi48);
  for (unsigned c = 0; c < 40; ++c) floppy::LayTrdTrack(wide, c, 0, uint8_t(c), nullptr);
  floppy::FloppyDrive hd(floppy::DriveType::M12);
  hd.Insert(wide);
  for (int i = 0; i < 11; ++i) hd.Step(true);
  ASSERT_NE(hd.TrackUnderHead(0), nullptr);
  // The head stands at 96 tpi position 11, and 11 / 2 = 5 is the wide cylinder below it.
  EXPECT_EQ(hd.TrackUnderHead(0)->sectors[0].id.c, 5) << "a narrow head between wide tracks";
  for (int i = 0; i < 200; ++i) hd.Step(true);
  EXPECT_EQ(hd.head(), floppy::kMaxCylinders96 - 1) << "the mechanical stop";
  // Formatting through the narrow head re-records the medium at 96 tpi.
  unsigned cylinder = 0;
  // More steps than there are cylinders bring the head to 0 from anywhere; the one step after that
  // puts it at 1.
  for (int i = 0; i < 200; ++i) hd.Step(false);
  hd.Step(true);
  ASSERT_TRUE(hd.MediumPlace(0, cylinder, true));
  EXPECT_EQ(cylinder, 1u);
  EXPECT_EQ(wide.pitch(), TrackPitch::Tpi96);
  // After the conversion wide cylinder 5 fills narrow cylinders 10 and 11, so both still carry its
  // ID.
  EXPECT_EQ(wide.track(11, 0)->sectors[0].id.c, 5);

  Disk narrow(TrackPitch::Tpi96);
  floppy::LayTrdTrack(narrow, 0, 0, 0, nullptr);
  floppy::FloppyDrive dd(floppy::DriveType::K360);
  dd.Insert(narrow);
  EXPECT_EQ(dd.TrackUnderHead(0), nullptr) << "a wide head over two narrow tracks reads nothing";
  EXPECT_FALSE(dd.Spinning());
  dd.SetMotor(true);
  EXPECT_TRUE(dd.Spinning());
  // A fifth of a second is one turn at 300 rpm.
  EXPECT_EQ(dd.RevolutionNs(), machine::kSecond / 5);
  // 250 kbit/s for 1/5 s and 300 kbit/s for 1/6 s both make 50000 bits, so a track has the same
  // length in either drive and can be read in both.
  EXPECT_EQ(dd.BitsPerRevolutionAt(250), hd.BitsPerRevolutionAt(300));
}

TEST(FaultListTest, ParsesTheConfigurationSyntax) {
  std::vector<floppy::Fault> faults;
  std::string error;
  ASSERT_TRUE(floppy::ParseFaults("crc:17, missing:33-35,unformatted:5,protect", faults, error)) << error;
  // A range is kept as one entry with its first and last number, not as one entry for each sector.
  ASSERT_EQ(faults.size(), 4u);
  EXPECT_EQ(faults[1].kind, floppy::FaultKind::Missing);
  EXPECT_EQ(faults[1].first, 33u);
  EXPECT_EQ(faults[1].last, 35u);
  EXPECT_EQ(faults[3].kind, floppy::FaultKind::Protect);
  // Besides missing, reversed and too large numbers, a colon after a word that takes no number is
  // an error as well.
  for (const char* bad : {"crc", "crc:", "crc:x", "crc:5-2", "crc:99999", "bogus:1", "protect:1", "nodisk:"})
    EXPECT_FALSE(floppy::ParseFaults(bad, faults, error)) << bad;
  EXPECT_TRUE(floppy::ParseFaults("", faults, error));
  // The same vector served the calls above, so this also shows that ParseFaults replaces its
  // contents and does not add to them.
  EXPECT_TRUE(faults.empty());
}

TEST(PcTest, BuildsDrivesFromTheConfiguration) {
  TempDir dir;
  const std::string a = dir / "a.trd";
  WriteTrd(a, 40, 2);
  pc::PcConfig config;
  config.floppies[0] = pc::FloppyUnitConfig{floppy::DriveType::M12, a, test_support::Faults("protect")};
  config.floppies[1] = pc::FloppyUnitConfig{floppy::DriveType::K360, dir / "none.trd", test_support::Faults("nodisk")};
  config.floppies[2] = pc::FloppyUnitConfig{floppy::DriveType::K720, "", test_support::Faults("crc:1")};
  pc::Pc pc(config);
  EXPECT_EQ(pc.machine().BiosDriveType(0), machine::kBiosDrive1200K);
  EXPECT_EQ(pc.machine().BiosDriveType(1), machine::kBiosDrive360K);
  EXPECT_EQ(pc.machine().FloppyDriveCount(), 3);
  ASSERT_NE(pc.drive(0)->disk(), nullptr);
  EXPECT_TRUE(pc.drive(0)->WriteProtected());
  EXPECT_EQ(pc.drive(1)->disk(), nullptr) << "nodisk";
  EXPECT_EQ(pc.drive(2)->disk(), nullptr);
  EXPECT_EQ(pc.drive(3), nullptr);
  EXPECT_TRUE(pc.warnings().empty()) << "an empty drive ignores its fault list";
  pc.Eject(0);
  EXPECT_EQ(pc.drive(0)->disk(), nullptr);
  const std::string folder = dir / "folder.trd";
  std::filesystem::create_directory(folder);
  EXPECT_TRUE(pc.InsertImage(0, folder));
  ASSERT_EQ(pc.warnings().size(), 1u) << "a directory is no disk image";
  EXPECT_EQ(pc.warnings()[0], "not a disk image file: " + folder)
      << "the message names the file the user gave, not the emulated drive";

  pc::Pc defaults;
  EXPECT_EQ(defaults.machine().FloppyDriveCount(), 1);
  EXPECT_EQ(defaults.drive(0)->type(), floppy::DriveType::M12);
  EXPECT_EQ(defaults.drive(0)->disk(), nullptr);
}

TEST(PcTest, EnvironmentVariablesDescribeTheUnits) {
  TempDir dir;
  const std::string b = dir / "b.trd";
  WriteTrd(b, 80, 2);
  const config::EnvMap env{{"TOLVAR_A_TYPE", "360K"}, {"TOLVAR_B", b}, {"TOLVAR_B_FAULTS", "crc:1"}};
  std::vector<std::string> problems;
  const pc::PcConfig config = pc::PcConfigFrom(config::ParseConfig(env, "/", problems));
  EXPECT_TRUE(problems.empty());
  ASSERT_TRUE(config.floppies[0]);
  EXPECT_EQ(config.floppies[0]->type, floppy::DriveType::K360);
  ASSERT_TRUE(config.floppies[1]);
  EXPECT_EQ(config.floppies[1]->image, b);
  EXPECT_EQ(config.floppies[1]->faults, test_support::Faults("crc:1"));
  pc::Pc pc(config);
  EXPECT_TRUE(pc.drive(1)->TrackUnderHead(0)->sectors[1].dataCrcError);
}

}  // namespace
}  // namespace tol::testing
