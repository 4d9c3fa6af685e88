// toldisk on the real tapes, run as a script runs it: listings, put then get --tap back
// to the same bytes, a converted game whose boot loads from the disk, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/tape/tape.h"
#include "platform/tape/tape_writer.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/toldisk/toldisk_run.h"

namespace fs = std::filesystem;
namespace tp = tol::tape;
using Bytes = std::vector<std::uint8_t>;

namespace {

const fs::path kTapes = fs::path(TOL_TESTDATA) / "tape";

using tol::test_support::Slurp;
using tol::test_support::TempDir;
using tol::test_support::WriteBytes;

std::vector<std::string> LinesOf(const std::string& s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t nl = s.find('\n', at);
    out.push_back(s.substr(at, nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

struct Read {
  tp::Tape tape;
  bool ok = false;
};
Read ReadTapeFile(const fs::path& p) {
  Read r;
  const Bytes bytes = Slurp(p);
  const auto f = tp::TapeFormatOf(p.string(), bytes);
  std::string error;
  r.ok = f && tp::ReadTape(bytes, *f, r.tape, error);
  return r;
}

class TapeTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kTapes)) GTEST_SKIP() << "test material not found: " << kTapes;
  }
  TempDir tmp_;
  const fs::path& dir_ = tmp_.path();
};

}  // namespace

TEST_F(TapeTool, ListsEveryTapeOfTheFolderInOneRun) {
  std::vector<std::string> words = {"ls"};
  for (const auto& e : fs::directory_iterator(kTapes))
    if ((e.path().extension() == ".tap" || e.path().extension() == ".tzx") && ReadTapeFile(e.path()).ok)
      words.push_back(e.path().string());
  ASSERT_GT(words.size(), 10u);
  const ToolRun r = Toldisk(dir_, words);
  EXPECT_EQ(r.status, 0) << r.out;
  for (std::size_t k = 1; k < words.size(); ++k) EXPECT_NE(r.out.find(words[k] + ": T"), std::string::npos) << words[k];
  for (const char* line : {
           "  0 data      header Program \"Green B   \" length 58, auto-start line 10, program 58, checksum ok",
           "  3 data      flag FFh, 6914 bytes, checksum ok",
           "  0 id 30h    text description: \"Created with Ramsoft MakeTZX\"",
           "  1 standard  header Program \"CARTAS    \" length 5352, auto-start line 9998, program 5352, checksum ok",
           "  0 turbo     empty"}) {
    EXPECT_NE(r.out.find(std::string(line) + "\n"), std::string::npos) << line;
  }
  const ToolRun json = Toldisk(dir_, {"ls", "--json", (kTapes / "greenberet.tap").string()});
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.out.find("\"header\":{\"type\":\"Program\",\"name\":\"Green B   \",\"length\":58,\"param1\":10,\"param2\":58}"),
            std::string::npos)
      << json.out;
}

// Each standard header and data pair of each real tape goes onto a disk and comes back
// as the same two blocks.
TEST_F(TapeTool, PutThenGetTapGivesBackEveryStandardPair) {
  for (const auto& e : fs::directory_iterator(kTapes)) {
    const Read t = ReadTapeFile(e.path());
    if (!t.ok) continue;
    const tp::TapeFiles files = tp::FilesOf(t.tape);
    std::vector<Bytes> pairs;
    bool headerless = false;
    for (const tp::TapeFile& f : files.files) {
      headerless = headerless || !f.header;
      if (!f.header) continue;
      pairs.push_back(t.tape.blocks[f.headerBlock].data);
      pairs.push_back(t.tape.blocks[f.dataBlock].data);
    }
    if (pairs.empty() || headerless) continue;
    const std::string disk = (dir_ / "d.trd").string(), out = (dir_ / "out.tap").string();
    fs::remove(disk);
    ASSERT_EQ(Toldisk(dir_, {"format", disk}).status, 0);
    const ToolRun put = Toldisk(dir_, {"put", disk, e.path().string()});
    EXPECT_EQ(put.status, files.leftOut.empty() ? 0 : 1) << e.path() << put.out;
    const ToolRun get = Toldisk(dir_, {"get", "--tap", disk, "*", out});
    ASSERT_EQ(get.status, 0) << e.path() << get.out;
    EXPECT_EQ(Slurp(out), tp::WriteTap(pairs)) << e.path();
  }
}

TEST_F(TapeTool, AConvertedGamesBootLoadsEachFileFromTheDisk) {
  const std::string disk = (dir_ / "green.trd").string();
  const ToolRun r = Toldisk(dir_, {"convert", (kTapes / "greenberet.tap").string(), disk});
  ASSERT_EQ(r.status, 0) << r.out;
  const ToolRun boot = Toldisk(dir_, {"view", disk, "boot.B"});
  ASSERT_EQ(boot.status, 0) << boot.out;
  EXPECT_EQ(LinesOf(boot.out),
            (std::vector<std::string>{
                "Auto-start line: 10",
                "  10 BORDER NOT PI: PAPER NOT PI: CLEAR VAL \"24199\": POKE VAL \"23739\",CODE \"o\": RANDOMIZE USR 15619: "
                "REM : LOAD \"GreenB$\"CODE 16384",
                "  11 RANDOMIZE USR 15619: REM : LOAD \"GreenB_c\"CODE", "  12 RANDOMIZE USR VAL \"59872\""}));
  // Every file the boot names is on the disk where the tape put it.
  const ToolRun ls = Toldisk(dir_, {"ls", "--json", disk});
  const std::regex load("LOAD \"([^\"]+)\"CODE");
  std::size_t named = 0;
  for (std::sregex_iterator it(boot.out.begin(), boot.out.end(), load), end; it != end; ++it, ++named)
    EXPECT_NE(ls.out.find("\"name\":\"" + (*it)[1].str() + "\",\"type\":\"C\""), std::string::npos) << (*it)[1];
  EXPECT_EQ(named, 2u);
  EXPECT_NE(ls.out.find("\"name\":\"GreenB$\",\"type\":\"C\",\"start\":16384,\"length\":6912"), std::string::npos) << ls.out;
  EXPECT_NE(ls.out.find("\"name\":\"GreenB_c\",\"type\":\"C\",\"start\":24700,\"length\":35202"), std::string::npos) << ls.out;
}

// A custom loader's tape: its standard files go, the loader stays as it was, no boot,
// and the exit status says so.
TEST_F(TapeTool, RefusesToConvertACustomLoadersTape) {
  const Read t = ReadTapeFile(kTapes / "greenberet.tap");
  ASSERT_TRUE(t.ok);
  std::vector<Bytes> blocks;
  for (const tp::Block& b : t.tape.blocks) blocks.push_back(b.data);
  Bytes tzx = tp::WriteTzx(blocks);
  tzx.insert(tzx.end(), {0x11, 0x78, 8, 0x9B, 2, 0xDF, 2, 0x57, 3, 0xAE, 6, 0x7F, 0x1F, 8, 0, 0, 3, 0, 0, 0xFF, 1, 0xFE});
  WriteBytes(dir_ / "custom.tzx", tzx);
  const ToolRun r = Toldisk(dir_, {"convert", "custom.tzx", "custom.trd"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("the loader cannot load from disk"), std::string::npos) << r.out;
  const ToolRun ls = Toldisk(dir_, {"ls", "custom.trd"});
  EXPECT_EQ(ls.out.find("boot"), std::string::npos) << ls.out;
  EXPECT_NE(ls.out.find("Green B  <B>"), std::string::npos) << ls.out;
  EXPECT_NE(ls.out.find("3 File(s)"), std::string::npos) << ls.out;
}

TEST_F(TapeTool, RefusesMalformedTapesWithTheOffset) {
  Bytes cut = Slurp(kTapes / "greenberet.tap");
  cut.pop_back();
  WriteBytes(dir_ / "cut.tap", cut);
  fs::copy_file(kTapes / "invalid.tzx", dir_ / "bad.tzx");
  ASSERT_EQ(Toldisk(dir_, {"format", "d.trd"}).status, 0);
  struct Case {
    std::vector<std::string> words;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"ls", "cut.tap"}, "cut.tap: not a tape that can be read: block at 7041 runs past the end"},
      {{"put", "d.trd", "cut.tap"}, "block at 7041 runs past the end"},
      {{"convert", "cut.tap", "x.trd"}, "block at 7041 runs past the end"},
      {{"convert", "bad.tzx", "x.trd"}, "bad.tzx: not a tape that can be read: unknown block id FFh at 10"},
  };
  for (const Case& c : cases) {
    const ToolRun r = Toldisk(dir_, c.words);
    EXPECT_EQ(r.status, 7) << c.words[0] << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  EXPECT_FALSE(fs::exists(dir_ / "x.trd"));
}

TEST_F(TapeTool, ViewsAFileOfATape) {
  const std::string tape = (kTapes / "greenberet.tap").string();
  const ToolRun basic = Toldisk(dir_, {"view", tape, "0"});
  EXPECT_EQ(basic.status, 0) << basic.out;
  EXPECT_NE(basic.out.find("Auto-start line: 10\n  10 BORDER NOT PI:"), std::string::npos) << basic.out;
  EXPECT_NE(basic.out.find("LOAD \"\"SCREEN$ : LOAD \"\"CODE"), std::string::npos) << basic.out;
  const ToolRun hex = Toldisk(dir_, {"view", "--hex", tape, "GreenB.c"});
  EXPECT_EQ(hex.status, 0) << hex.out;
  EXPECT_EQ(LinesOf(hex.out).size(), (35202u + 15) / 16);
  EXPECT_EQ(Toldisk(dir_, {"view", tape, "nothing"}).status, 3);
}

// The tape commands open a disk as the disk commands do: a disk that is not TR-DOS is
// named with what was read of it, and left as it was; a tape that is no file says why.
TEST_F(TapeTool, TapeCommandsSayWhyAnImageOrTapeCannotBeUsed) {
  const fs::path notTrdos = fs::path(TOL_TESTDATA) / "trdos/images/not-trdos-type-00.trd";
  if (!fs::exists(notTrdos)) GTEST_SKIP() << "test material not found: " << notTrdos;
  fs::copy_file(notTrdos, dir_ / "other.trd");
  fs::permissions(dir_ / "other.trd", fs::perms::owner_write, fs::perm_options::add);
  const Bytes before = Slurp(dir_ / "other.trd");
  const std::string says = "other.trd: not a TR-DOS disk (TRD image: 80 cylinders, 2 sides";
  const ToolRun put = Toldisk(dir_, {"put", "other.trd", (kTapes / "greenberet.tap").string()});
  EXPECT_EQ(put.status, 7) << put.out;
  EXPECT_NE(put.out.find(says), std::string::npos) << put.out;
  const ToolRun get = Toldisk(dir_, {"get", "--tap", "other.trd", "*", "out.tap"});
  EXPECT_EQ(get.status, 7) << get.out;
  EXPECT_NE(get.out.find(says), std::string::npos) << get.out;
  EXPECT_EQ(Slurp(dir_ / "other.trd"), before);
  EXPECT_FALSE(fs::exists(dir_ / "out.tap"));

  fs::create_directory(dir_ / "folder.tap");
  const ToolRun folder = Toldisk(dir_, {"ls", "folder.tap"});
  EXPECT_EQ(folder.status, 8) << folder.out;
  EXPECT_NE(folder.out.find("folder.tap: a directory: cannot be read"), std::string::npos) << folder.out;
}
