// The real toldisk binary on copies of the real images: listings against an independent
// reading of the catalogue bytes, round trips of the real archive files, the consistency
// check on damaged disks, and the exit status of each kind of failure.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/toldisk/toldisk_run.h"
#include "toldisk/disk_session.h"
#include "toldisk/exit_codes.h"

namespace fs = std::filesystem;
namespace tk = tol::toldisk;
using Bytes = std::vector<std::uint8_t>;

// Each image is read twice, by the tool and by RawCatalogue from the file's own bytes, and each
// raw entry is then looked for as a piece of JSON text. Key order and the lack of spaces therefore
// count as part of the expected output.
TEST_F(ToldiskTest, JsonListingAgreesWithTheCatalogueBytes) {
  for (const auto& f : fs::directory_iterator(kData / "images")) {
    // ls refuses this image with kExitNotTrdos, so the status assertion below could not hold for
    // it.
    if (f.path().filename() == "not-trdos-type-00.trd") continue;
    const ToolRun r = Toldisk(dir_, {"ls", "--json", f.path().string()});
    ASSERT_EQ(r.status, 0) << f.path() << r.out;
    const std::vector<RawEntry> raw = RawCatalogue(Slurp(f.path()));
    std::size_t at = 0;
    for (const RawEntry& e : raw) {
      const std::string want = "\"name\":\"" + JsonEscaped(e.name) + "\",\"type\":\"" + JsonEscaped(std::string(1, e.type)) +
                               "\",\"start\":" + std::to_string(e.start) + ",\"length\":" + std::to_string(e.length) +
                               ",\"sectors\":" + std::to_string(e.sectors) + ",\"track\":" + std::to_string(e.track) +
                               ",\"sector\":" + std::to_string(e.sector) + ",\"deleted\":false";
      // The search starts from the previous match, not from the top, so entries listed out of
      // catalogue order fail as well as missing ones.
      at = r.out.find(want, at);
      // This has to be fatal: npos must not become the starting point of the next search.
      ASSERT_NE(at, std::string::npos) << f.path() << ": " << want;
    }
    // The searches above would not notice an extra entry in the listing; the count does. Since raw
    // entries are expected with deleted false, RawCatalogue has to leave deleted ones out for both
    // checks to hold.
    EXPECT_NE(r.out.find("\"fileCount\":" + std::to_string(raw.size()) + ","), std::string::npos) << f.path();
  }
}

TEST_F(ToldiskTest, ArchiveFilesRoundTripByteForByte) {
  ASSERT_EQ(Toldisk(dir_, {"format", "--geometry", "80D", "--label", "ROUND", "disk.trd"}).status, 0);
  std::vector<fs::path> archives;
  for (const auto& f : fs::directory_iterator(kData / "archives")) {
    const std::string n = f.path().filename().string();
    // rfind with position 0 can match at the very start of the name and nowhere else, so this is a
    // prefix test.
    if (n.rfind("bad-", 0) == 0 || n.rfind("damaged-", 0) == 0 || n.rfind("short-", 0) == 0) continue;
    archives.push_back(f.path());
  }
  // With no archives the loops below would run zero times and the test would prove nothing.
  ASSERT_FALSE(archives.empty());
  for (const fs::path& a : archives) ASSERT_EQ(Toldisk(dir_, {"put", "disk.trd", a.string()}).status, 0) << a;
  fs::create_directories(dir_ / "out");
  ASSERT_EQ(Toldisk(dir_, {"get", "--archive", "disk.trd", "*", "out"}).status, 0);
  for (const fs::path& a : archives) {
    const Bytes original = Slurp(a);
    bool found = false;
    // The names under out are not assumed to equal the archive names, so an archive counts as
    // returned when the content of some file there equals it. Once found is true the remaining
    // files are not read.
    for (const auto& g : fs::directory_iterator(dir_ / "out")) found = found || Slurp(g.path()) == original;
    EXPECT_TRUE(found) << a << " did not come back byte for byte";
  }
  EXPECT_EQ(Toldisk(dir_, {"check", "disk.trd"}).status, 0);
}

TEST_F(ToldiskTest, PlainFilesInAndOut) {
  ASSERT_EQ(Toldisk(dir_, {"format", "--geometry", "40D", "d.trd"}).status, 0);
  Bytes code(1000);
  // Seven is odd, so the low byte of i * 7 goes through all 256 values before it repeats; 1000
  // bytes therefore carry each byte value at least three times.
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 7);
  std::ofstream(dir_ / "game.bin", std::ios::binary).write(reinterpret_cast<const char*>(code.data()), 1000);
  // Opening and closing the stream is enough to create a file of length zero.
  std::ofstream(dir_ / "empty.bin", std::ios::binary).close();
  ASSERT_EQ(Toldisk(dir_, {"put", "--name", "Game", "--type", "C", "--start", "32768", "d.trd", "game.bin"}).status, 0);
  // Without --name, --type and --start, the listing below expects the name from the host file
  // name, type C and start 0.
  ASSERT_EQ(Toldisk(dir_, {"put", "d.trd", "empty.bin"}).status, 0);
  const ToolRun ls = Toldisk(dir_, {"ls", "--long", "d.trd"});
  // 1000 bytes need four sectors of 256, which hold 1024; the length column keeps the exact size,
  // and get must return 1000 bytes, not 1024.
  EXPECT_NE(ls.out.find("Game     <C>   4  start 32768  length  1000"), std::string::npos) << ls.out;
  // An empty file takes one sector, so that TR-DOS's own squeeze treats it as any other file.
  EXPECT_NE(ls.out.find("empty    <C>   1  start     0  length     0"), std::string::npos) << ls.out;
  ASSERT_EQ(Toldisk(dir_, {"get", "-o", "back.bin", "d.trd", "Game.C"}).status, 0);
  EXPECT_EQ(Slurp(dir_ / "back.bin"), code);
  ASSERT_EQ(Toldisk(dir_, {"get", "-o", "back0", "d.trd", "empty.C"}).status, 0);
  // The sector that the empty file occupies must not leak into the output: the recorded length
  // decides.
  EXPECT_EQ(fs::file_size(dir_ / "back0"), 0u);
  // A name that is taken is refused unless --force; rm, mv and squeeze keep the disk clean.
  EXPECT_EQ(Toldisk(dir_, {"put", "--name", "Game", "d.trd", "game.bin"}).status, tk::kExitExists);
  EXPECT_EQ(Toldisk(dir_, {"put", "--force", "--name", "Game", "d.trd", "game.bin"}).status, 0);
  // The rename comes before the rm, so the listing at the end shows that the file kept its new
  // name through both the deletion and the squeeze.
  EXPECT_EQ(Toldisk(dir_, {"mv", "d.trd", "empty.C", "nothing"}).status, 0);
  EXPECT_EQ(Toldisk(dir_, {"rm", "d.trd", "G*"}).status, 0);
  EXPECT_EQ(Toldisk(dir_, {"squeeze", "d.trd"}).status, 0);
  const ToolRun after = Toldisk(dir_, {"ls", "d.trd"});
  EXPECT_NE(after.out.find("nothing  <C>   1"), std::string::npos) << after.out;
  // 40D has 80 track sides of 16 sectors, 1280 in all. Less the 16 of the system track and the one
  // held by "nothing", 1263 are free, so the squeeze must have reclaimed what Game used.
  EXPECT_NE(after.out.find("1 File(s)  0 Del. File(s)  Free sector 1263"), std::string::npos) << after.out;
  EXPECT_EQ(Toldisk(dir_, {"check", "d.trd"}).status, 0);
}

TEST_F(ToldiskTest, CheckFindsTheDamagedDisksAndRepairsCounts) {
  struct Case {
    const char* image;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"images/zxword.trd", 0, "clean"},
      {"images/full-catalogue.trd", 0, "clean"},
      {"images/92-files.trd", 0, "clean"},
      {"fresh/format_40x1_ORACLE40.trd", 0, "clean"},
      {"images/stale-free-count.trd", tk::kExitProblems, "free sectors says 2544, the catalogue leaves 2367"},
      {"images/stale-first-free.trd", tk::kExitProblems, "first free place says track 1 sector 2"},
      {"images/not-trdos-type-00.trd", tk::kExitNotTrdos, "not a TR-DOS disk"},
  };
  // The images are checked in place, which is fine without --repair; the repair below works on a
  // copy.
  for (const Case& c : cases) {
    const ToolRun r = Toldisk(dir_, {"check", (kData / c.image).string()});
    EXPECT_EQ(r.status, c.status) << c.image << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.image << r.out;
  }
  const fs::path stale = Copy("images/stale-free-count.trd");
  const ToolRun repaired = Toldisk(dir_, {"check", "--repair", stale.string()});
  EXPECT_EQ(repaired.status, 0) << repaired.out;
  EXPECT_NE(repaired.out.find("(repaired)"), std::string::npos);
  // A second run without --repair shows that the corrected count reached the image file and not
  // just the first run's output.
  EXPECT_EQ(Toldisk(dir_, {"check", stale.string()}).status, 0);
  const Bytes disk = Slurp(stale);
  // Offset 0x8E5 is 8 * 256 + 0xE5, in the ninth sector of the disk. The free count is stored low
  // byte first: 0x3F and 0x09 give 63 + 9 * 256 = 2367.
  EXPECT_EQ(disk[0x8E5] | disk[0x8E6] << 8, 2367);
}

TEST_F(ToldiskTest, ExitStatusSaysWhatHappened) {
  EXPECT_EQ(Toldisk(dir_, {}).status, tk::kExitUsage);
  EXPECT_EQ(Toldisk(dir_, {"frobnicate"}).status, tk::kExitUsage);
  // x.trd is never created here, so a usage error rather than kExitNotFound shows that a bad
  // option wins over a missing image.
  EXPECT_EQ(Toldisk(dir_, {"ls", "--nonsense", "x.trd"}).status, tk::kExitUsage);
  EXPECT_EQ(Toldisk(dir_, {"ls", "missing.trd"}).status, tk::kExitNotFound);
  const fs::path z = Copy("images/zxword.trd");
  EXPECT_EQ(Toldisk(dir_, {"get", z.string(), "nosuch.C"}).status, tk::kExitNotFound);
  EXPECT_EQ(Toldisk(dir_, {"ls", (kData / "images/not-trdos-type-00.trd").string()}).status, tk::kExitNotTrdos);
  fs::create_directories(dir_ / "adir");
  // A directory does exist, so it is reported as not being a TR-DOS disk, not as missing.
  EXPECT_EQ(Toldisk(dir_, {"ls", "adir"}).status, tk::kExitNotTrdos);

  // Catalogue full: all 128 entries in use.
  const fs::path full = Copy("images/full-catalogue.trd");
  std::ofstream(dir_ / "x.bin") << "x";
  EXPECT_EQ(Toldisk(dir_, {"put", full.string(), "x.bin"}).status, tk::kExitCatalogueFull);
  // Disk full: a 40-track one-sided disk holds 624 sectors.
  ASSERT_EQ(Toldisk(dir_, {"format", "--geometry", "40S", "small.trd"}).status, 0);
  // 65280 bytes are exactly 255 sectors. Two such files take 510 of the 624, leaving 114, so the
  // third put is the one that must fail.
  std::ofstream(dir_ / "big.bin", std::ios::binary) << std::string(65280, 'b');
  int status = 0;
  for (int i = 0; i < 4 && status == 0; ++i)
    status = Toldisk(dir_, {"put", "--name", "big" + std::to_string(i), "small.trd", "big.bin"}).status;
  EXPECT_EQ(status, tk::kExitDiskFull);
  // The refused put must leave the catalogue and the free count in agreement.
  EXPECT_EQ(Toldisk(dir_, {"check", "small.trd"}).status, 0);
  // A write-protected image, and a CRC error under the file: the controller's status, no prompt.
  fs::permissions(z, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The rm must fail without changing the disk, because the next command still reads boot.B from
  // the same image.
  const ToolRun protectedRun = Toldisk(dir_, {"rm", z.string(), "boot.B"});
  EXPECT_EQ(protectedRun.status, tk::kExitDiskError) << protectedRun.out;
  const ToolRun crc = Toldisk(dir_, {"get", "-o", "b", z.string(), "boot.B"}, "TOLVAR_A_FAULTS=crc:21");
  EXPECT_EQ(crc.status, tk::kExitDiskError) << crc.out;
  EXPECT_NE(crc.out.find("boot.B: CRC error at logical sector 21"), std::string::npos) << crc.out;
}

// Each command takes the options of its own table: another command's option, a flag
// given a value and a value left out are usage errors that name the option; the short
// forms are the command's own, and they combine as ls and mtools take them.
TEST_F(ToldiskTest, OptionsAreTheCommandsOwn) {
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string says;
  };
  const std::string z = (kData / "images/zxword.trd").string();
  // In the cases that succeed or get past the options, -laj is three flags in one word, -- turns
  // the following -l into a file name, and -o- sends the file to the output instead of to a host
  // file.
  const std::vector<Case> cases = {
      {{"info", "--force", z}, tk::kExitUsage, "toldisk info: --force is not an option of info\nUsage: toldisk info"},
      {{"info", "-f", z}, tk::kExitUsage, "toldisk info: -f is not an option of info\n"},
      {{"rm", "-l", z, "boot.B"}, tk::kExitUsage, "toldisk rm: -l is not an option of rm\n"},
      {{"ls", "--frobnicate", z}, tk::kExitUsage, "toldisk ls: unknown option --frobnicate\nUsage: toldisk ls"},
      {{"ls", "-lZ", z}, tk::kExitUsage, "toldisk ls: unknown option -Z\n"},
      {{"ls", "--json=yes", z}, tk::kExitUsage, "toldisk ls: --json takes no value\nUsage: toldisk ls"},
      {{"get", z, "boot.B", "-o"}, tk::kExitUsage, "toldisk get: -o needs a value\n"},
      {{"ls", "-laj", z}, 0, "\"arg\":\"boot.B\"}"},
      {{"info", "-j", z}, 0, "\"format\":\"TRD\""},
      {{"ls", "--", z, "-l"}, tk::kExitNotFound, "-l: no such file on the disk"},
      {{"get", "-o-", z, "boot.B"}, 0, "ZX-Poly loader"},
  };
  for (const Case& c : cases) {
    const ToolRun r = Toldisk(dir_, c.words);
    // The messages print words[0] and words[1], so each case needs at least two words.
    EXPECT_EQ(r.status, c.status) << c.words[0] << " " << c.words[1] << ": " << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.words[0] << " " << c.words[1] << ": " << r.out;
  }
  // A command's help lists its options, long and short, from the same table.
  const ToolRun help = Toldisk(dir_, {"put", "--help"});
  EXPECT_EQ(help.status, 0);
  // --line has no short form; six spaces stand where "  -t, " would be, which keeps the long names
  // in one column.
  for (const char* row : {"  -t, --type T ", "  -s, --start S ", "      --line N "})
    EXPECT_NE(help.out.find(row), std::string::npos) << row << "\n" << help.out;
}

TEST_F(ToldiskTest, ViewsBasicScreensAndBytes) {
  const ToolRun basic = Toldisk(dir_, {"view", (kData / "images/zxword.trd").string(), "boot.B"});
  EXPECT_EQ(basic.status, 0);
  EXPECT_NE(basic.out.find("Auto-start line: 10\n  10 CLEAR 24499\n"), std::string::npos) << basic.out;
  const ToolRun hidden = Toldisk(dir_, {"view", "--hidden", (kData / "images/umt.trd").string(), "UMTv2.3>.B"});
  // Sinclair BASIC keeps a binary value behind the digits of a number. Here the text says 0 while
  // the stored value is 24499, and --hidden shows both.
  EXPECT_NE(hidden.out.find("   1 CLEAR 0{=24499}"), std::string::npos) << hidden.out;

  ASSERT_EQ(Toldisk(dir_, {"format", "--geometry", "80D", "s.trd"}).status, 0);
  // A Spectrum screen is 6144 bytes of pixels followed by 768 attribute bytes, so index 6144 is
  // the attribute of the top left character cell.
  Bytes screen(6912, 0);
  // Ink 2 (red) sits in the low three bits and paper 1 (blue) in the next three, giving 0x0A.
  screen[6144] = 0x02 | (0x01 << 3);
  screen[0] = 0x80;
  std::ofstream(dir_ / "screen.C", std::ios::binary).write(reinterpret_cast<const char*>(screen.data()), 6912);
  ASSERT_EQ(Toldisk(dir_, {"put", "--start", "16384", "s.trd", "screen.C"}).status, 0);
  const ToolRun ansi = Toldisk(dir_, {"view", "s.trd", "screen.C"});
  // The upper half block shows two pixel rows in one character: the set pixel on top in red ink
  // (31), the clear one below in blue paper (44). The escape is 8 bytes and the block 3 in UTF-8,
  // hence 11.
  EXPECT_EQ(ansi.out.substr(0, 11), "\x1b[31;44m\u2580");
  const ToolRun png = Toldisk(dir_, {"view", "--png", "s.png", "s.trd", "screen.C"});
  // A build without libpng says so in its output, and the PNG checks are then passed over.
  if (png.out.find("without libpng") == std::string::npos) {
    EXPECT_EQ(png.status, 0) << png.out;
    const Bytes head = Slurp(dir_ / "s.png");
    // Fatal, because the next line reads bytes 1 to 3 of the signature and must not run past a
    // short file.
    ASSERT_GE(head.size(), 8u);
    EXPECT_EQ(std::string(head.begin() + 1, head.begin() + 4), "PNG");
  }
  const ToolRun hex = Toldisk(dir_, {"view", "--hex", "s.trd", "screen.C"});
  // The address column begins at the file's start address, 16384 or 0x4000, not at zero; the first
  // byte is the 0x80 set above.
  EXPECT_EQ(hex.out.substr(0, 19), "00004000  80 00 00 ");
}

TEST_F(ToldiskTest, ConvertsBetweenFormatsAndSaysWhatWouldBeLost) {
  const ToolRun toScl = Toldisk(dir_, {"convert", (kData / "images/zxword.trd").string(), "z.scl"});
  ASSERT_EQ(toScl.status, 0) << toScl.out;
  const ToolRun trd = Toldisk(dir_, {"ls", (kData / "images/zxword.trd").string()});
  const ToolRun scl = Toldisk(dir_, {"ls", "z.scl"});
  EXPECT_EQ(scl.out.substr(scl.out.find('\n')), trd.out.substr(trd.out.find('\n')));  // all but the title line
  // A deleted file cannot go into an SCL: nothing is written unless forced.
  const fs::path deleted = kData / "images/one-deleted.trd";
  const ToolRun refused = Toldisk(dir_, {"convert", deleted.string(), "d.scl"});
  EXPECT_EQ(refused.status, tk::kExitProblems) << refused.out;
  EXPECT_NE(refused.out.find("would drop"), std::string::npos) << refused.out;
  // The refusal has to come before the output is created, so not even an empty d.scl may remain.
  EXPECT_FALSE(fs::exists(dir_ / "d.scl"));
  EXPECT_EQ(Toldisk(dir_, {"convert", "--force", deleted.string(), "d.scl"}).status, 0);
  EXPECT_EQ(Toldisk(dir_, {"check", "d.scl"}).status, 0);
  EXPECT_EQ(Toldisk(dir_, {"convert", "missing.trd", "x.scl"}).status, tk::kExitNotFound);
}

// This needs neither the binary nor a scratch directory, so it is a plain TEST that calls
// VolErrorText directly; the two errors must not share one wording.
TEST(ToldiskMessages, TransferCountAndControllerFailureReadApart) {
  EXPECT_NE(tk::VolErrorText(tol::trdisk::errTransferCount), tk::VolErrorText(tol::trdisk::errController));
}
