// The real tolfmt binary, driven through pipes as a script would.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "tests/support/run_program.h"
#include "tests/trvol/images.h"

namespace tol::trdisk {
namespace {

using test_support::RunResult;
using testing::TempDir;

const std::string kTolfmt = TOL_BINARY_DIR "/tolfmt/tolfmt";
const std::string kUsage = "Usage:\n  tolfmt d: [/MAX] [/40S] [/40D] [/80S] [/80D]\n";

// The progress line as tolfmt writes it: F while a track is formatted, then backspace and
// V once it verified (a pipe gets the bytes as written).
std::string Progress(unsigned trackSides) {
  std::string s;
  for (unsigned i = 0; i < trackSides; ++i) {
    s += "F\bV";
    if (i % 40 == 39) s += '\n';
  }
  if (trackSides % 40) s += '\n';
  return s;
}

struct TolfmtRun : ::testing::Test {
  RunResult Tolfmt(const std::string& args, const std::string& input, std::map<std::string, std::string> env = {}) {
    if (!env.count("TOLVAR_A")) env["TOLVAR_A"] = image;
    return test_support::Run(dir.path(), kTolfmt, args, input, env);
  }
  TempDir dir;
  std::string image = dir / "new.trd";
};

TEST_F(TolfmtRun, CommandLinesThatShowTheUsage) {
  for (const char* args : {"", "/40S", "a: b:", "a: /40S /40D", "a: /MAXI", "'a:\\'", "a:/40s", "x", "a: //40S"}) {
    const RunResult r = Tolfmt(args, "");
    EXPECT_EQ(r.exitCode, 0) << args;
    EXPECT_EQ(r.out, kUsage) << args;
    EXPECT_FALSE(std::filesystem::exists(image)) << "no disk access for " << args;
  }
}

struct Geometry { const char* option; unsigned sides; std::size_t bytes; const char* reference; std::uint8_t type; };

TEST_F(TolfmtRun, EveryGeometryMatchesTheRealFormat) {
  const Geometry cases[] = {
      {"/80D", 160, 655360, "format_80x2_ORACLE80.trd", 0x16},
      {"/40D", 80, 327680, "format_40x2_ORACLE40.trd", 0x17},
      {"/80S", 80, 327680, "format_80x1_ORACLE80.trd", 0x18},
      {"/40S", 40, 163840, "format_40x1_ORACLE40.trd", 0x19},
  };
  for (const Geometry& g : cases) {
    std::filesystem::remove(image);
    const RunResult r = Tolfmt(std::string("a: ") + g.option, "ORACLE\nN\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Progress(g.sides) + "0 bad tracks encountered\nEnter volume name: ORACLE\n\nFormat completed\n"
                         "Format another (Y/N): N\n") << g.option;
    ASSERT_TRUE(std::filesystem::exists(image)) << "the image file is created";
    EXPECT_EQ(std::filesystem::file_size(image), g.bytes) << g.option;
    const auto disk = testing::Slurp(image);
    EXPECT_EQ(disk[8 * 256 + 0xE3], g.type);
    EXPECT_EQ(std::string(disk.begin() + 8 * 256 + 0xF5, disk.begin() + 8 * 256 + 0xFD), "ORACLE  ");
    const std::string ref = std::string(TOL_TESTDATA "/trdos/fresh/") + g.reference;
    if (!std::filesystem::exists(ref)) continue;
    const std::string check = "python3 " TOL_SOURCE_DIR "/tests/trvol/check_trd.py " + image + " --fresh " + ref;
    EXPECT_EQ(std::system((check + " >/dev/null").c_str()), 0) << check;
  }
}

TEST_F(TolfmtRun, GeometryChangeRewritesTheImage) {
  testing::WriteBytes(image, testing::FreshImage(1));
  const RunResult r = Tolfmt("A: /40s", "\nn\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(std::filesystem::file_size(image), 163840u);
  const auto disk = testing::Slurp(image);
  EXPECT_EQ(std::string(disk.begin() + 8 * 256 + 0xF5, disk.begin() + 8 * 256 + 0xFD), "        ");
  EXPECT_EQ(disk[8 * 256 + 0xE5], 0x70);
  EXPECT_EQ(disk[8 * 256 + 0xE6], 0x02);
}

TEST_F(TolfmtRun, CommaSeparatesArgumentsAndTheOrderIsFree) {
  for (const char* args : {"a:,/40s", "/40S a:"}) {
    std::filesystem::remove(image);
    const RunResult r = Tolfmt(args, "X\nN\n");
    EXPECT_EQ(r.out, Progress(40) + "0 bad tracks encountered\nEnter volume name: X\n\nFormat completed\n"
                         "Format another (Y/N): N\n") << args;
  }
}

TEST_F(TolfmtRun, DoubleDensityDrive) {
  const std::string b = dir / "b.trd";
  const std::map<std::string, std::string> env = {{"TOLVAR_B", b}, {"TOLVAR_B_TYPE", "360K"}};
  RunResult r = Tolfmt("b: /80D", "", env);
  EXPECT_EQ(r.out, "Incompatible drive type and command parameters\n");
  EXPECT_FALSE(std::filesystem::exists(b));
  r = Tolfmt("b:", "DD\nN\n", env);
  EXPECT_EQ(r.out, Progress(80) + "0 bad tracks encountered\nEnter volume name: DD\n\nFormat completed\n"
                       "Format another (Y/N): N\n");
  const auto disk = testing::Slurp(b);
  EXPECT_EQ(disk.size(), 327680u);
  EXPECT_EQ(disk[8 * 256 + 0xE3], 0x17);
}

TEST_F(TolfmtRun, OnlyFiveAndAQuarterInchDrives) {
  for (const char* args : {"c:", "d: /40D"}) {
    const RunResult r = Tolfmt(args, "");
    EXPECT_EQ(r.out, "5.25\" floppy drive allowed only\n") << args;
  }
  const RunResult r = Tolfmt("a:", "", {{"TOLVAR_A", image}, {"TOLVAR_A_TYPE", "1.44M"}});
  EXPECT_EQ(r.out, "5.25\" floppy drive allowed only\n");
}

TEST_F(TolfmtRun, WriteProtectedDisk) {
  testing::WriteBytes(image, testing::FreshImage(1));
  std::filesystem::permissions(image, std::filesystem::perms::owner_read);
  const RunResult r = Tolfmt("a:", "N\n");
  EXPECT_EQ(r.out, "\nFloppy write protected\n\nFormat terminated\nFormat another (Y/N): N\n");
  EXPECT_EQ(r.exitCode, 4);  // the pass did not complete: write-protected
}

// The host file system takes no more (here: the file-size limit, with SIGXFSZ
// ignored as a full disk would leave it): the pass is stored at its end, so
// that is where it fails, saying why, not "Floppy write protected", and no
// new image is left behind.
TEST_F(TolfmtRun, HostWriteFailureIsAnError) {
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 200 * 1024;  // the first side fits, the second needs a larger file
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const RunResult r = Tolfmt("a: /80D", "\nN\n");
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(r.out, Progress(160) + "0 bad tracks encountered\nEnter volume name: \n" + image +
                       ": cannot write the image safely: File too large\n\nFormat terminated\n"
                       "Format another (Y/N): N\n");
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_FALSE(std::filesystem::exists(image)) << "no new image of zeros";
}

// A damaged place of the medium (a fault list item): one that formats but does
// not verify is a bad track, one that takes no format ends the run with "Error".
TEST_F(TolfmtRun, DamagedTracks) {
  RunResult r = Tolfmt("a: /80D", "BAD\nN\n", {{"TOLVAR_A_FAULTS", "damaged:5,damaged:100-101"}});
  std::string progress = Progress(160);
  // Track side k is the (k + 1)th "F\bV" (one newline per 40 before it); the bad ones
  // are cylinder 2 side 1 and cylinder 50 on both sides.
  for (unsigned k : {5u, 100u, 101u}) progress[k * 3 + k / 40 + 2] = 'B';
  EXPECT_EQ(r.out, progress + "3 bad tracks encountered\nEnter volume name: BAD\n\nFormat completed\n"
                                "Format another (Y/N): N\n");
  EXPECT_EQ(r.exitCode, 0);  // bad tracks do not stop a pass
  EXPECT_TRUE(std::filesystem::exists(image));

  std::filesystem::remove(image);
  r = Tolfmt("a: /80D", "N\n", {{"TOLVAR_A_FAULTS", "unwritable:3"}});
  EXPECT_EQ(r.out, "F\bVF\bVF\bV\nError\n\nFormat terminated\nFormat another (Y/N): N\n");
  EXPECT_EQ(r.exitCode, 5);
}

TEST_F(TolfmtRun, FormatAnotherAsksUntilYOrN) {
  const RunResult r = Tolfmt("a: /40S", "ONE\nx\n\ny\nTWO\nn\n");
  const std::string run = Progress(40) + "0 bad tracks encountered\nEnter volume name: ";
  EXPECT_EQ(r.out, run + "ONE\n\nFormat completed\nFormat another (Y/N): x\nFormat another (Y/N): \n"
                         "Format another (Y/N): y\n" + run + "TWO\n\nFormat completed\nFormat another (Y/N): n\n");
  const auto disk = testing::Slurp(image);
  EXPECT_EQ(std::string(disk.begin() + 8 * 256 + 0xF5, disk.begin() + 8 * 256 + 0xFD), "TWO     ");
}

TEST_F(TolfmtRun, LongVolumeNameIsCut) {
  const RunResult r = Tolfmt("a: /40S", "ABCDEFGHIJK\nN\n");
  const auto disk = testing::Slurp(image);
  EXPECT_EQ(std::string(disk.begin() + 8 * 256 + 0xF5, disk.begin() + 8 * 256 + 0xFD), "ABCDEFGH");
}

TEST_F(TolfmtRun, EmptyDriveEndsTheRunWithError) {
  const RunResult r = Tolfmt("a:", "N\n", {{"TOLVAR_A", image}, {"TOLVAR_A_FAULTS", "nodisk"}});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.out, "\nError\n\nFormat terminated\nFormat another (Y/N): N\n");
}

TEST_F(TolfmtRun, EndOfInputEndsTheProgram) {
  const RunResult r = Tolfmt("a: /40S", "");
  EXPECT_EQ(r.exitCode, 0);
  // Nothing typed: an empty name, and no other disk.
  EXPECT_EQ(r.out, Progress(40) + "0 bad tracks encountered\nEnter volume name: \nFormat completed\n"
                       "Format another (Y/N): ");
}

// A pass that did not complete decides the exit status, also when a later one completes.
TEST_F(TolfmtRun, AFailedPassBeforeACompletedOneStillEndsNonZero) {
  testing::WriteBytes(image, testing::FreshImage(1));
  std::filesystem::permissions(image, std::filesystem::perms::owner_read);
  const RunResult r = Tolfmt("a: /40S", "y\nN\n");
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.out, "\nFloppy write protected\n\nFormat terminated\nFormat another (Y/N): y\n"
                   "\nFloppy write protected\n\nFormat terminated\nFormat another (Y/N): N\n");
}

// Before a pass wipes the disk the formatter says what is on it; an empty or a new disk gets no word.
TEST_F(TolfmtRun, SaysWhatTheDiskHoldsBeforeItIsWiped) {
  struct Case {
    const char* name;
    std::function<void()> make;  // the image before the run (none: a new one)
    std::string said;            // the line before the progress, empty for none
  };
  const Case cases[] = {
      {"two files", [&] {
         auto bytes = testing::FreshImage(1, "MYDISK");
         testing::AddFiles(bytes, {3, 5});
         testing::WriteBytes(image, bytes);
       },
       "The disk in A: holds 2 files, label \"MYDISK  \": formatting erases them\n"},
      {"one file and a deleted one", [&] {
         auto bytes = testing::FreshImage(1, "X");
         testing::AddFiles(bytes, {1, 2});
         bytes[0] = 0x01;  // the first entry deleted
         bytes[8 * 256 + 0xF5] = 0x1B;  // a control byte in the label shows as '?'
         testing::WriteBytes(image, bytes);
       },
       "The disk in A: holds 1 file (and 1 deleted), label \"?       \": formatting erases them\n"},
      {"not a TR-DOS disk", [&] { testing::WriteBytes(image, std::vector<std::uint8_t>(655360, 0xE5)); },
       "The disk in A: has no TR-DOS catalogue: formatting erases what it holds\n"},
      {"an empty TR-DOS disk", [&] { testing::WriteBytes(image, testing::FreshImage(1)); }, ""},
      {"no image yet", [&] { std::filesystem::remove(image); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(image);
    c.make();
    const RunResult r = Tolfmt("a: /40S", "NEW\nN\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, c.said + Progress(40) + "0 bad tracks encountered\nEnter volume name: NEW\n\nFormat completed\n"
                                             "Format another (Y/N): N\n");
  }
  // A write-protected disk loses nothing: no word before "Floppy write protected".
  auto bytes = testing::FreshImage(1);
  testing::AddFiles(bytes, {3});
  testing::WriteBytes(image, bytes);
  std::filesystem::permissions(image, std::filesystem::perms::owner_read);
  RunResult r = Tolfmt("a: /40S", "N\n");
  EXPECT_EQ(r.out, "\nFloppy write protected\n\nFormat terminated\nFormat another (Y/N): N\n");
  EXPECT_EQ(r.exitCode, 4);
  std::filesystem::remove(image);
  // A real disk, and a second pass over the disk just formatted says nothing.
  const std::string real = TOL_TESTDATA "/trdos/images/zxword.trd";
  if (!std::filesystem::exists(real)) GTEST_SKIP() << "no test material at " << real;
  std::filesystem::copy_file(real, image, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(image, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  r = Tolfmt("a: /40S", "ONE\ny\nTWO\nN\n");
  const std::string run = Progress(40) + "0 bad tracks encountered\nEnter volume name: ";
  EXPECT_EQ(r.out, "The disk in A: holds 7 files, label \"        \": formatting erases them\n" + run +
                       "ONE\n\nFormat completed\nFormat another (Y/N): y\n" + run +
                       "TWO\n\nFormat completed\nFormat another (Y/N): N\n");
}

// A disk whose side 1 another writer numbered with head 1 becomes a TR-DOS disk with head 0 on
// both sides, as TR-DOS formats it; an independent reader of the container sees the IDs.
TEST_F(TolfmtRun, FormattingWritesHeadZeroOnBothSides) {
  const std::string sample = TOL_TESTDATA "/trdos/formats/zxword.udi";
  const std::string ref = TOL_TESTDATA "/trdos/fresh/format_80x2_ORACLE80.trd";
  if (!std::filesystem::exists(sample) || !std::filesystem::exists(ref)) GTEST_SKIP() << "no test material";
  image = dir / "zxword.udi";
  std::filesystem::copy_file(sample, image);
  std::filesystem::permissions(image, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const RunResult r = Tolfmt("a: /80D", "ORACLE\nN\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "The disk in A: holds 7 files, label \"        \": formatting erases them\n" + Progress(160) +
                       "0 bad tracks encountered\nEnter volume name: ORACLE\n\nFormat completed\n"
                       "Format another (Y/N): N\n");
  const std::string trd = dir / "read-back.trd";
  const RunResult sectors = test_support::Run(
      dir.path(), "/usr/bin/env",
      "python3 " TOL_SOURCE_DIR "/tests/trvol/sector_image.py " + test_support::Quote(image) + " " +
          test_support::Quote(trd),
      "", {});
  EXPECT_EQ(sectors.exitCode, 0) << sectors.out << sectors.err;
  EXPECT_NE(sectors.out.find(R"("headNumbers": {"0": [0], "1": [0]})"), std::string::npos) << sectors.out;
  const std::string check = "python3 " TOL_SOURCE_DIR "/tests/trvol/check_trd.py " + trd + " --fresh " + ref;
  EXPECT_EQ(std::system((check + " >/dev/null").c_str()), 0) << check;
}

}  // namespace
}  // namespace tol::trdisk
