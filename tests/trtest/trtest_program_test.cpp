// The real trtest binary, driven through pipes as a script would, on copies
// of real disks and on fresh ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/formats/sha1.h"
#include "tests/support/run_program.h"
#include "tests/trvol/images.h"

namespace tol::trdisk {
namespace {

using test_support::RunResult;
using testing::TempDir;

const std::string kTrtest = TOL_BINARY_DIR "/trtest/trtest";

const std::string kMenu =
    "0 - Exit\n1 - Delete\n2 - Rename\n3 - Squeeze\n4 - Dir\n5 - Type\n6 - Dump\n7 - Format\n"
    "Enter command: ";

std::string Start(const char* driveLine = "Type of drive \"A\"   is    5.25in. 1.2M\n") {
  return std::string("\nNumber of floppy drives: 1\n") + driveLine + "; ErrorCode  0\n";
}

bool HaveTestData() { return std::filesystem::exists(TOL_TESTDATA "/trdos/images"); }

struct TrtestRun : ::testing::Test {
  // A writable copy of a real image, or a fresh disk with files of these sizes.
  std::string Copy(const char* name) {
    const std::string p = dir / name;
    std::filesystem::copy_file(std::string(TOL_TESTDATA "/trdos/images/") + name, p);
    std::filesystem::permissions(p, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return p;
  }
  std::string Fresh(const std::vector<unsigned>& files) {
    bytes = testing::FreshImage(1);
    testing::AddFiles(bytes, files);
    const std::string p = dir / "fresh.trd";
    testing::WriteBytes(p, bytes);
    return p;
  }
  RunResult Trtest(const std::string& image, const std::string& input, std::map<std::string, std::string> env = {}) {
    env["TOLVAR_A"] = image;
    return test_support::Run(dir.path(), kTrtest, "", input, env);
  }
  TempDir dir;
  std::vector<std::uint8_t> bytes;
};

TEST_F(TrtestRun, DirOfARealDisk) {
  if (!HaveTestData()) GTEST_SKIP() << "no test material at " TOL_TESTDATA;
  const RunResult r = Trtest(Copy("zxword.trd"), "4\n0\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Start() + kMenu + "4\n" +
                       "VolName: \"        \" Disk type: 16\n"
                       "ploader  C   18176;  1059\n"
                       "boot     B     120;   120\n"
                       "tzxun260 C       0; 16384\n"
                       "tzxun261 C       0; 16384\n"
                       "tzxun262 C       0; 16384\n"
                       "tzxun263 C       0; 16384\n"
                       "ZXW2.6mh W   38912; 11173\n" +
                       kMenu + "0\n");
}

TEST_F(TrtestRun, CommandsOutsideTheMenuShowItAgain) {
  const RunResult r = Trtest(Fresh({}), "9\nx\n\n4\n0\n");
  // An empty line is passed over with a "?" prompt of its own.
  EXPECT_EQ(r.out, Start() + kMenu + "9\n" + kMenu + "x\n" + kMenu + "\n?4\n" +
                       "VolName: \"TEST    \" Disk type: 16\n" + kMenu + "0\n");
}

TEST_F(TrtestRun, ExitRightAfterStartWritesNothing) {
  // A write-protected disk: any write would end in the error prompt.
  const std::string image = Fresh({3});
  std::filesystem::permissions(image, std::filesystem::perms::owner_read);
  const RunResult r = Trtest(image, "0\n");
  EXPECT_EQ(r.out, Start() + kMenu + "0\n");
}

TEST_F(TrtestRun, DeleteAndRenameReachTheDiskAtExit) {
  const std::string image = Fresh({3, 4, 5});
  const RunResult r = Trtest(image, "1\nF1\nC\n2\nF2\nC\nNEWNAME\n4\n0\n");
  EXPECT_EQ(r.out, Start() + kMenu + "1\nName:F1\nType:C\n" + kMenu + "2\nOld name:F2\nType:C\nNew name:NEWNAME\n" +
                       kMenu + "4\nVolName: \"TEST    \" Disk type: 16\n"
                       "F0       C       0;   768\n"
                       "\x01" "1       C       0;  1024\n"
                       "NEWNAME  C       0;  1280\n" + kMenu + "0\n");
  const auto disk = testing::Slurp(image);
  EXPECT_EQ(disk[16], 0x01);
  EXPECT_EQ(std::string(disk.begin() + 32, disk.begin() + 40), "NEWNAME ");
  EXPECT_EQ(disk[8 * 256 + 0xF4], 1);
}

TEST_F(TrtestRun, RenameToANameBeginningWithTheDeletedMarkerIsRefused) {
  const std::string image = Fresh({3, 4});
  const auto before = testing::Slurp(image);
  const RunResult r = Trtest(image, std::string("2\nF1\nC\n\x01") + "GONE\n0\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(testing::Slurp(image), before);
}

TEST_F(TrtestRun, TypeWritesTheFileByItsLength) {
  // A 20-sector file of text with TABs whose length says 5000 bytes.
  bytes = testing::FreshImage(1);
  testing::AddFiles(bytes, {20});
  std::string text;
  for (unsigned i = 0; text.size() < 20 * 256; ++i) text += "line " + std::to_string(i) + "\tvalue\n";
  std::copy_n(text.begin(), 20 * 256, bytes.begin() + 16 * 256);
  SystemImage img = testing::SystemOf(bytes);
  CatalogueEntry e = EntryAt(img, 0);
  e.length = 5000;
  PutEntry(img, 0, e);
  testing::PutSystem(bytes, img);
  const std::string image = dir / "text.trd";
  testing::WriteBytes(image, bytes);
  const RunResult r = Trtest(image, "5\nF0\nC\n0\n");
  std::string shown;
  for (char c : text.substr(0, 5000)) shown += c == '\t' ? std::string("  ") : std::string(1, c);
  EXPECT_EQ(r.out, Start() + kMenu + "5\nName:F0\nType:C\n; ErrorCode  0\n" + shown + kMenu + "0\n");
}

TEST_F(TrtestRun, TypeOnAPipeGivesTheBytesAsWritten) {
  // Every byte value, lines that end in CR alone, backspaces and bells: a pipe gets them
  // as the file holds them (TABs are two spaces), none applied to a line or re-encoded.
  std::string text;
  for (int b = 0; b < 256; ++b) text.push_back(static_cast<char>(b));
  text += "one\rtwo\rthree\r";
  text += "abc\b\bX\a\a!\n";
  text += "\xB0\xCD\x82\xFF\x80";
  bytes = testing::FreshImage(1);
  testing::AddFiles(bytes, {2});
  std::copy(text.begin(), text.end(), bytes.begin() + 16 * 256);
  SystemImage img = testing::SystemOf(bytes);
  CatalogueEntry e = EntryAt(img, 0);
  e.length = static_cast<std::uint16_t>(text.size());
  PutEntry(img, 0, e);
  testing::PutSystem(bytes, img);
  const std::string image = dir / "bytes.trd";
  testing::WriteBytes(image, bytes);
  const RunResult r = Trtest(image, "5\nF0\nC\n0\n");
  std::string shown;
  for (char c : text) shown += c == '\t' ? std::string("  ") : std::string(1, c);
  EXPECT_EQ(r.out, Start() + kMenu + "5\nName:F0\nType:C\n; ErrorCode  0\n" + shown + kMenu + "0\n");
}

TEST_F(TrtestRun, TheErrorPromptOnAPipeKeepsItsLeadingSpace) {
  const RunResult r = Trtest(Fresh({3}), "6\n17\ni\n0\n", {{"TOLVAR_A_FAULTS", "crc:17"}});
  EXPECT_NE(r.out.find("Enter sector number: 17\n Drive \"A\", Sector 17: CRC read error\n"
                       "Abort,Retry,Ignore,Fail?\nsector: 17; ErrCode: "),
            std::string::npos)
      << r.out;
}

TEST_F(TrtestRun, TypeOfAMissingNameOrAnEmptyFile) {
  const std::string image = Fresh({2});
  SystemImage img = testing::SystemOf(bytes);
  CatalogueEntry e = EntryAt(img, 0);
  e.length = 0;
  PutEntry(img, 0, e);
  testing::PutSystem(bytes, img);
  testing::WriteBytes(image, bytes);
  const RunResult r = Trtest(image, "5\nNOPE\nC\n5\nF0\nC\n0\n");
  EXPECT_EQ(r.out, Start() + kMenu + "5\nName:NOPE\nType:C\n; ErrorCode 17\n" + kMenu +
                       "5\nName:F0\nType:C\n; ErrorCode  0\n" + kMenu + "0\n");
}

TEST_F(TrtestRun, DumpOfTheDiskInformationSector) {
  const RunResult r = Trtest(Fresh({}), "6\n8\n0\n");
  std::string dump;
  const auto fresh = testing::FreshImage(1);
  for (unsigned i = 0; i < 256; ++i) {
    char cell[8];
    std::snprintf(cell, sizeof cell, "%4X", fresh[8 * 256 + i]);
    dump += cell;
    if (i % 16 == 15) dump += "\n";
  }
  EXPECT_EQ(r.out, Start() + kMenu + "6\nEnter sector number: 8\nsector: 8; ErrCode:  0\n" + dump + kMenu + "0\n");
  // The identification byte: the 8th value of the 15th line.
  EXPECT_NE(r.out.find("\n   0   0   1  16   0  F0   9  10"), std::string::npos);
}

TEST_F(TrtestRun, FormatAnsweredNoDoesNothingYesFormatsEveryTrack) {
  const std::string image = Fresh({3});
  RunResult r = Trtest(image, "7\nn\n0\n");
  EXPECT_EQ(r.out, Start() + kMenu + "7\nFORMAT ! Are you sure? n\n" + kMenu + "0\n");
  r = Trtest(image, "7\ny\n0\n");
  std::string tracks;
  for (unsigned t = 0; t < 160; ++t) {
    char line[64];
    std::snprintf(line, sizeof line, "Track: %4u formatted verified\n", t);
    tracks += line;
  }
  EXPECT_EQ(r.out, Start() + kMenu + "7\nFORMAT ! Are you sure? y\n" + tracks + kMenu + "0\n");
  // Empty tracks, not a TR-DOS volume: the next start fails.
  r = Trtest(image, "0\n");
  EXPECT_EQ(r.out, "\nNumber of floppy drives: 1\nType of drive \"A\"   is    5.25in. 1.2M\n; ErrorCode 14\n");
}

TEST_F(TrtestRun, AfterAFormatTheOldCatalogueIsGone) {
  // Format, then Delete and Exit: nothing of the old catalogue may come back
  // onto the blank disk; Dump still maps sectors as before.
  const std::string image = Fresh({3});
  const RunResult r = Trtest(image, "7\ny\n1\nF0\nC\n4\n6\n17\n0\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Track:  159 formatted verified\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("4\nVolName: \"\" Disk type:  0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sector: 17; ErrCode:  0\n"), std::string::npos) << r.out;
  const auto disk = testing::Slurp(image);
  const SystemImage img = testing::SystemOf(disk);
  EXPECT_FALSE(IsTrdosImage(img));
  EXPECT_NE(img[0], 'F');
  EXPECT_NE(img[0], kDeletedMarker);
}

TEST_F(TrtestRun, SqueezeIsWrittenAtExit) {
  const std::string image = Fresh({10, 20, 5});
  const auto before = testing::Slurp(image);
  const RunResult r = Trtest(image, "1\nF0\nC\n3\n0\n");
  EXPECT_EQ(r.exitCode, 0);
  const auto disk = testing::Slurp(image);
  const SystemImage img = testing::SystemOf(disk);
  EXPECT_EQ(EntryAt(img, 0).name, PadName("F1"));
  EXPECT_EQ(EntryAt(img, 0).FirstLogical(), 16);
  EXPECT_EQ(EntryAt(img, 1).FirstLogical(), 36);
  EXPECT_EQ(InfoOf(img).fileCount, 2);
  EXPECT_TRUE(std::equal(disk.begin() + 16 * 256, disk.begin() + 41 * 256, before.begin() + 26 * 256));
  const std::string check = "python3 " TOL_SOURCE_DIR "/tests/trvol/check_trd.py " + image + " >/dev/null";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST_F(TrtestRun, AbortDuringASqueezeLeavesTheDiskAsBefore) {
  // F1 moves down over F0; F2's first sector has a CRC error and the user
  // answers Abort: the program ends in the middle of the squeeze, which is
  // one command, so nothing of it reaches the image (nor the delete before
  // it, which the volume module keeps until the disk is closed).
  const std::string image = Fresh({10, 20, 5});
  const auto before = testing::Slurp(image);
  const RunResult r = Trtest(image, "1\nF0\nC\n3\na\n", {{"TOLVAR_A_FAULTS", "crc:46"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Drive \"A\", Sector 46: CRC read error\nAbort,Retry,Ignore,Fail?\n"), std::string::npos)
      << r.out;
  EXPECT_TRUE(testing::Slurp(image) == before) << "no sector of the image changed";
}

TEST_F(TrtestRun, TerminatingSignalAfterASqueezeWritesTheCatalogue) {
  // The squeeze has moved F1 and F2; the program is killed while it waits
  // for the next command, long before Exit.
  const std::string image = Fresh({10, 20, 5});
  const std::string script =
      "cd " + test_support::Quote(dir.path()) + " && mkfifo fifo && "
      "(env -i PATH=/usr/bin:/bin TOLVAR_A=" + test_support::Quote(image) + " " +
      test_support::Quote(kTrtest) + " <fifo >out.txt 2>&1 & pid=$!; exec 3>fifo; "
      "printf '1\\nF0\\nC\\n3\\n' >&3; "
      "for i in $(seq 100); do grep -q 'Enter command: $' out.txt 2>/dev/null && "
      "[ $(grep -c 'Enter command' out.txt) -ge 3 ] && break; sleep 0.05; done; "
      "kill -TERM $pid; wait $pid; exec 3>&-)";
  std::system(("bash -c " + test_support::Quote(script)).c_str());
  const SystemImage img = testing::SystemOf(testing::Slurp(image));
  EXPECT_EQ(EntryAt(img, 0).name, PadName("F1"));
  EXPECT_EQ(EntryAt(img, 0).FirstLogical(), 16);
  EXPECT_EQ(EntryAt(img, 1).FirstLogical(), 36);
  EXPECT_EQ(InfoOf(img).fileCount, 2);
}

TEST_F(TrtestRun, AbortWithoutASqueezeWritesNothing) {
  const std::string image = Fresh({10, 20, 5});
  const RunResult r = Trtest(image, "1\nF0\nC\n6\n46\na\n", {{"TOLVAR_A_FAULTS", "crc:46"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(testing::Slurp(image)[0], 'F') << "the delete stayed in memory";
}

TEST_F(TrtestRun, NoDriveAtAll) {
  const RunResult r = test_support::Run(dir.path(), kTrtest, "", "f\n", {{"TOLVAR_A_TYPE", "none"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("\nNumber of floppy drives: 0\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("Type of drive"), std::string::npos);
  EXPECT_NE(r.out.find("; ErrorCode 23\n"), std::string::npos) << r.out;
}

TEST_F(TrtestRun, DamagedCataloguesGiveConsistentResults) {
  // Random catalogues on a TR-DOS disk: listing, squeezing and dumping end
  // normally, and nothing is written outside the image.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    bytes = testing::FreshImage(1);
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < kSystemBlockBytes; ++i) bytes[i] = static_cast<std::uint8_t>(random());
    for (std::size_t i = 0; i < 128; i += 3) bytes[i * 16] = kDeletedMarker;  // something to squeeze
    bytes[8 * 256 + 0xE7] = 0x10;
    bytes[8 * 256 + 0xE3] = 0x16;
    const std::string image = dir / "random.trd";
    testing::WriteBytes(image, bytes);
    const RunResult r = Trtest(image, "4\n3\n4\n6\n9999\n5\nX\nC\n0\n");
    EXPECT_EQ(r.exitCode, 0) << seed;
    const std::string end = kMenu + "0\n";
    ASSERT_GE(r.out.size(), end.size()) << seed;
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << seed;
    EXPECT_NE(r.out.find("sector: 9999; ErrCode:  1\n"), std::string::npos) << seed;
    EXPECT_EQ(std::filesystem::file_size(image), 655360u) << seed;
  }
}

TEST_F(TrtestRun, AnImageThatDoesNotExistIsRefusedWithoutAQuestion) {
  // A typo must not lead to a disk that a Format would create: nothing is asked,
  // nothing is created.
  const std::string missing = dir / "typo.trd";
  for (bool onCommandLine : {true, false}) {
    const RunResult r = onCommandLine ? test_support::Run(dir.path(), kTrtest, missing, "7\ny\n0\n", {})
                                      : Trtest(missing, "7\ny\n0\n");
    EXPECT_EQ(r.exitCode, 1) << onCommandLine;
    EXPECT_EQ(r.out, "") << onCommandLine;
    EXPECT_EQ(r.err, "trtest: no such image file: " + missing + "\n") << onCommandLine;
    EXPECT_FALSE(std::filesystem::exists(missing)) << onCommandLine;
  }
}

TEST_F(TrtestRun, ImageAsCommandLineArgument) {
  const std::string image = Fresh({});
  const RunResult r = test_support::Run(dir.path(), kTrtest, image, "4\n0\n", {});
  EXPECT_EQ(r.out, Start() + kMenu + "4\nVolName: \"TEST    \" Disk type: 16\n" + kMenu + "0\n");
}

TEST_F(TrtestRun, EveryRealDiskOpensAndLists) {
  if (!HaveTestData()) GTEST_SKIP() << "no test material";
  for (const auto& entry : std::filesystem::directory_iterator(TOL_TESTDATA "/trdos/images")) {
    const std::string name = entry.path().filename().string();
    const std::string image = Copy(name.c_str());
    const RunResult r = Trtest(image, "4\n3\n4\n0\n");
    EXPECT_EQ(r.exitCode, 0) << name;
    if (name == "not-trdos-type-00.trd") {
      EXPECT_NE(r.out.find("; ErrorCode 14\n"), std::string::npos) << name;
      continue;
    }
    EXPECT_NE(r.out.find("VolName: "), std::string::npos) << name;
    // After the squeeze the disk follows the layout rules.
    const std::string check = "python3 " TOL_SOURCE_DIR "/tests/trvol/check_trd.py " + image + " >/dev/null";
    if (name != "stale-first-free.trd") {
      EXPECT_EQ(std::system(check.c_str()), 0) << name;
    }
    std::filesystem::remove(image);
  }
}

TEST_F(TrtestRun, TypeOfASideOneFileOnImagesNumberingSideOneWithHeadOne) {
  const std::string formats = TOL_TESTDATA "/trdos/formats/";
  if (!std::filesystem::exists(formats)) GTEST_SKIP() << "no test material at " << formats;
  struct Case {
    const char* disk;  // the sample in formats/ (with each extension) and as a .trd in images/
    const char* name;
    char type;
    std::size_t firstSector, sectors;  // logical, where the .trd holds it
    const char* sha1;  // of its whole sectors, as the reference reader gives it
  };
  const Case cases[] = {
      // Tracks 1 to 5: both sides, starting on side 1.
      {"zxword", "tzxun260", 'C', 16 + 6, 64, "ea3cbbe9938bef5a110516925b2e012fd258e761"},
      {"42-files-one-deleted", "boot", 'B', 145 * 16 + 12, 3, "6f4211693d1427ec1e00943372bccd8f6068823a"},
  };
  for (const Case& c : cases) {
    const auto trd = testing::Slurp(std::string(TOL_TESTDATA "/trdos/images/") + c.disk + ".trd");
    const auto* data = trd.data() + c.firstSector * 256;
    ASSERT_EQ(test::Sha1Hex({data, c.sectors * 256}), c.sha1) << c.disk;
    for (const char* extension : {".fdi", ".udi", ".td0"}) {
      const std::string image = dir / std::string(c.disk) + extension;
      std::filesystem::copy_file(formats + c.disk + extension, image, std::filesystem::copy_options::overwrite_existing);
      std::filesystem::permissions(image, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      SCOPED_TRACE(image);
      const RunResult r = Trtest(image, std::string("5\n") + c.name + "\n" + c.type + "\n0\n");
      EXPECT_EQ(r.exitCode, 0);
      // Type writes the file by its length field, TABs as two spaces.
      std::size_t bytes = 0;
      for (std::size_t e = 0; e < 128; ++e) {
        const auto* entry = trd.data() + 16 * e;
        std::string name(entry, entry + 8);
        name.erase(name.find_last_not_of(' ') + 1);
        if (name == c.name && entry[8] == c.type) bytes = entry[11] | entry[12] << 8;
      }
      ASSERT_GT(bytes, 0u);
      std::string shown;
      for (std::size_t i = 0; i < bytes; ++i)
        shown += data[i] == '\t' ? std::string("  ") : std::string(1, static_cast<char>(data[i]));
      EXPECT_EQ(r.out, Start() + kMenu + "5\nName:" + c.name + "\nType:" + c.type + "\n; ErrorCode  0\n" + shown +
                           kMenu + "0\n");
    }
  }
}

}  // namespace
}  // namespace tol::trdisk
