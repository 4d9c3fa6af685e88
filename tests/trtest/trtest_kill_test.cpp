// trtest killed (SIGKILL, as a power cut) in the middle of a squeeze of a
// real disk: at the first, a middle and the last move, while a file passes
// through the free space, and right after the squeeze. Each time the disk
// must hold a consistent catalogue whose every live entry names that file's
// own data, checked with an independent reader against the original disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "tests/support/run_program.h"
#include "tests/trvol/catalogue_check.h"
#include "tests/trvol/images.h"
#include "tests/support/files.h"

namespace tol::trdisk {
namespace {

using test_support::Quote;
using testing::CheckCatalogue;
using testing::TempDir;

const std::string kTrtest = TOL_BINARY_DIR "/trtest/trtest";
const std::string kImages = TOL_TESTDATA "/trdos/images/";

// Starts trtest on `image` with `input` in a FIFO that stays open, waits
// until its output holds `waitFor` `times` times, and kills it with SIGKILL.
// Returns the output.
std::string RunAndKill(const TempDir& dir, const std::string& image, const std::string& input,
                       const std::string& faults, const std::string& waitFor, int times) {
  std::filesystem::remove(dir / "fifo");
  const std::string script =
      "cd " + Quote(dir.path()) + " && mkfifo fifo && "
      "(env -i PATH=/usr/bin:/bin TOLVAR_A=" + Quote(image) +
      (faults.empty() ? std::string() : " TOLVAR_A_FAULTS=" + Quote(faults)) + " " +
      Quote(kTrtest) + " <fifo >out.txt 2>&1 & pid=$!; exec 3>fifo; printf %s " + Quote(input) + " >&3; "
      "for i in $(seq 600); do [ $(grep -c -F " + Quote(waitFor) + " out.txt 2>/dev/null || echo 0) -ge " +
      std::to_string(times) + " ] && break; sleep 0.05; done; "
      "kill -KILL $pid; wait $pid; exec 3>&-)";
  std::system(("bash -c " + Quote(script)).c_str());
  return tol::test_support::SlurpText(dir / "out.txt");
}

struct KillDuringSqueeze : ::testing::Test {
  void SetUp() override {
    if (!std::filesystem::exists(kImages + "83-files.trd")) GTEST_SKIP() << "no test material at " TOL_TESTDATA;
    // 83 files; deleting entries 1 (14 sectors) and 40 (46 sectors) makes
    // every file behind entry 1 move, some of them by less than their length.
    original = testing::Slurp(kImages + "83-files.trd");
    for (std::size_t i : {1, 40}) original[i * 16] = 0x01;
    original[8 * 256 + 0xF4] = 2;
    for (const auto& f : CheckCatalogue(original).live) data[f.key] = Data(original, f);
    ASSERT_EQ(data.size(), 81u);
  }
  static std::vector<std::uint8_t> Data(const std::vector<std::uint8_t>& disk, const testing::CheckedFile& f) {
    return {disk.begin() + f.first * 256, disk.begin() + (f.first + f.sectors) * 256};
  }
  // The disk after the kill: consistent, every original file there once with its own data.
  void ExpectIntact(const std::string& image, const std::string& what) {
    const auto disk = testing::Slurp(image);
    const testing::CatalogueCheck c = CheckCatalogue(disk);
    for (const std::string& p : c.problems) ADD_FAILURE() << what << ": " << p;
    std::set<std::string> seen;
    for (const auto& f : c.live) {
      EXPECT_TRUE(seen.insert(f.key).second) << what << ": " << f.key << " twice";
      ASSERT_TRUE(data.count(f.key)) << what << ": " << f.key << " is new";
      EXPECT_TRUE(Data(disk, f) == data[f.key]) << what << ": " << f.key << " at " << f.first << " damaged";
    }
    EXPECT_EQ(seen.size(), data.size()) << what;
  }
  TempDir dir;
  std::vector<std::uint8_t> original;
  std::map<std::string, std::vector<std::uint8_t>> data;
};

TEST_F(KillDuringSqueeze, AtEveryStageEachLiveEntryNamesItsOwnData) {
  struct Case { const char* what; const char* faults; };
  const Case cases[] = {
      // entry 2 (11 sectors at 38) is the first to move
      {"first move", "crc:38"},
      // entry 5 (16 sectors at 71) moves down by 14: through the free space
      // behind the data, and the kill comes as it is written to its place (57)
      {"from the free space to its place", "missing:57"},
      // entry 41 (55 sectors at 838): a piece is already at its new place
      {"middle move", "crc:868"},
      // entry 82 (32 sectors at 1873): the last sector of the last file
      {"last move", "crc:1904"},
  };
  for (const Case& c : cases) {
    const std::string image = dir / "disk.trd";
    testing::WriteBytes(image, original);
    const std::string out = RunAndKill(dir, image, "3\n", c.faults, "Abort,Retry,Ignore,Fail?", 1);
    ASSERT_NE(out.find("Abort,Retry,Ignore,Fail?"), std::string::npos) << c.what << "\n" << out;
    ExpectIntact(image, c.what);
  }
}

TEST_F(KillDuringSqueeze, RightAfterTheSqueezeTheDiskIsCompact) {
  const std::string image = dir / "disk.trd";
  testing::WriteBytes(image, original);
  const std::string out = RunAndKill(dir, image, "3\n", "", "Enter command: ", 2);
  ASSERT_NE(out.find("3\n0 - Exit"), std::string::npos) << out;
  ExpectIntact(image, "after the squeeze");
  const std::string check = "python3 " TOL_SOURCE_DIR "/tests/trvol/check_trd.py " + Quote(image) + " >/dev/null";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace
}  // namespace tol::trdisk
