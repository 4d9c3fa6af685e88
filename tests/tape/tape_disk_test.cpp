// Tape files as TR-DOS files and back, on the real tapes; tape loaders rewritten for the
// disk, read back through the BASIC viewer, and the loaders that must be left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/tape/tape.h"
#include "platform/tape/tape_writer.h"
#include "trdisk/tapedisk/tape_files.h"
#include "trdisk/tapedisk/tape_loader.h"
#include "trdisk/viewers/zx_basic.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;
namespace tp = tol::tape;
namespace td = tol::trdisk;
using Bytes = std::vector<std::uint8_t>;

namespace {

const fs::path kTapes = fs::path(TOL_TESTDATA) / "tape";

using tol::test_support::Slurp;

// The body as it comes back from the disk: whole sectors.
Bytes Sectors(Bytes body) {
  body.resize((body.size() + 255) / 256 * 256, 0);
  return body;
}

// ---- A small BASIC writer for the loaders under test ------------------------------
constexpr std::uint8_t LOAD = 0xEF, CODE = 0xAF, SCREEN = 0xAA, CLEAR = 0xFD, RANDOMIZE = 0xF9, USR = 0xC0, IF = 0xFA,
                       THEN = 0xCB, FOR = 0xEB, TO = 0xCC, NEXT = 0xF3, GOTO = 0xEC, VERIFY = 0xD6, STOP = 0xE2;

Bytes Num(unsigned v) {
  Bytes b;
  for (char c : std::to_string(v)) b.push_back(static_cast<std::uint8_t>(c));
  b.insert(b.end(), {0x0E, 0, 0, static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8), 0});
  return b;
}
Bytes Str(const std::string& s) {
  Bytes b = {'"'};
  b.insert(b.end(), s.begin(), s.end());
  b.push_back('"');
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
Bytes Line(unsigned number, const Bytes& text) {
  Bytes b = {static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number & 0xFF),
             static_cast<std::uint8_t>((text.size() + 1) & 0xFF), static_cast<std::uint8_t>((text.size() + 1) >> 8)};
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0x0D);
  return b;
}

// A tape of a loader (auto-start 10) and Bytes files, as standard blocks.
struct TapeSpec {
  Bytes program;
  std::vector<std::pair<std::string, std::uint16_t>> bytes;  // name, start
  bool headerless = false;  // a block for machine code behind them
};
tp::Tape MakeTape(const TapeSpec& spec) {
  std::vector<Bytes> blocks;
  tp::TapeHeader h{tp::kTypeProgram, tp::PadHeaderName("loader"), static_cast<std::uint16_t>(spec.program.size()), 10,
                   static_cast<std::uint16_t>(spec.program.size())};
  blocks.push_back(tp::MakeHeaderBlock(h));
  blocks.push_back(tp::MakeBlock(tp::kDataFlag, spec.program));
  for (const auto& [name, start] : spec.bytes) {
    const Bytes data(start == 16384 ? 6912 : 100, 0x55);
    blocks.push_back(tp::MakeHeaderBlock({tp::kTypeBytes, tp::PadHeaderName(name), static_cast<std::uint16_t>(data.size()), start, 32768}));
    blocks.push_back(tp::MakeBlock(tp::kDataFlag, data));
  }
  if (spec.headerless) blocks.push_back(tp::MakeBlock(tp::kDataFlag, Bytes(300, 1)));
  tp::Tape t;
  std::string error;
  EXPECT_TRUE(tp::ReadTape(tp::WriteTap(blocks), tp::TapeFormat::tap, t, error)) << error;
  return t;
}

std::vector<std::string> Listing(const Bytes& body, const tp::TapeHeader& h) {
  const td::BasicListing l = td::ListBasic(body, h.param2, h.dataLength);
  std::vector<std::string> out;
  if (l.autoStart) out.push_back("auto " + std::to_string(*l.autoStart));
  out.insert(out.end(), l.lines.begin(), l.lines.end());
  return out;
}

}  // namespace

// Every standard file of every real tape goes to a TR-DOS file and comes back with the
// same header and data; names are at most 8 characters and unique by type.
TEST(TapeFilesOnDisk, EveryRealTapeFileComesBackAsItWent) {
  if (!fs::exists(kTapes)) GTEST_SKIP() << "test material not found: " << kTapes;
  for (const auto& e : fs::directory_iterator(kTapes)) {
    const Bytes bytes = Slurp(e.path());
    const auto format = tp::TapeFormatOf(e.path().string(), bytes);
    tp::Tape t;
    std::string error;
    if (!format || !tp::ReadTape(bytes, *format, t, error)) continue;
    const tp::TapeFiles files = tp::FilesOf(t);
    const td::TapeDiskPlan plan = td::PlanTapeFiles(files, e.path().stem().string(), nullptr);
    ASSERT_EQ(plan.files.size(), files.files.size()) << e.path();
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
      const td::DiskFileFromTape& d = plan.files[i];
      const tp::TapeFile& f = files.files[d.tapeFile];
      for (std::size_t j = 0; j < i; ++j) {
        EXPECT_FALSE(plan.files[j].name == d.name && plan.files[j].type == d.type) << e.path();
      }
      const auto back = td::TapeFileOf({d.name, d.type, d.start, d.length}, Sectors(d.body));
      ASSERT_TRUE(back) << e.path() << " file " << i;
      EXPECT_EQ(back->data, f.bytes) << e.path() << " file " << i;
      if (!f.header) continue;
      EXPECT_EQ(tp::EncodeHeader(back->header), tp::EncodeHeader(*f.header)) << e.path() << " file " << i;
      if (f.header->type == tp::kTypeProgram) {
        EXPECT_EQ(d.type, 'B');
        const td::BasicListing l = td::ListBasic(Sectors(d.body), d.length, d.start);
        if (f.header->param1 <= 9999) {
          EXPECT_EQ(l.autoStart, std::optional<std::uint16_t>(f.header->param1)) << e.path();
        }
      } else if (f.header->type == tp::kTypeBytes) {
        EXPECT_EQ(d.type, 'C');
        EXPECT_EQ(d.start, f.header->param1);
        EXPECT_EQ(d.length, f.header->dataLength);
      }
    }
  }
}

TEST(TapeFilesOnDisk, NamesAreCutAndMadeUniqueAgainstTheDisk) {
  std::vector<Bytes> blocks;
  for (const char* name : {"INSULT_1", "INSULT_10", "INSULT_11", "          ", "boot"}) {
    blocks.push_back(tp::MakeHeaderBlock({tp::kTypeBytes, tp::PadHeaderName(name), 1, 0, 32768}));
    blocks.push_back(tp::MakeBlock(tp::kDataFlag, Bytes{7}));
  }
  blocks.push_back(tp::MakeBlock(tp::kDataFlag, Bytes{1, 2}));
  tp::Tape t;
  std::string error;
  ASSERT_TRUE(tp::ReadTape(tp::WriteTap(blocks), tp::TapeFormat::tap, t, error));
  const td::TapeDiskPlan plan = td::PlanTapeFiles(tp::FilesOf(t), "my game", [](const td::TrName& n, std::uint8_t type) {
    return n == td::PadName("boot") && type == 'C';
  });
  std::vector<std::string> names;
  for (const auto& f : plan.files) names.push_back(td::TapeNameText(tp::PadHeaderName(std::string(f.name.begin(), f.name.end()))));
  EXPECT_EQ(names, (std::vector<std::string>{"INSULT_1", "INSULT10", "INSULT11", "mygame6", "boot1", "mygame10"}));
}

// Loaders rewritten: the listing through the BASIC viewer, with each tape load in its
// disk form, the statements behind it where BASIC still runs them.
TEST(TapeLoader, RewritesEachLoadIntoTrdosForm) {
  struct Case {
    const char* what;
    TapeSpec spec;
    std::vector<std::string> listing;
  };
  const std::vector<Case> cases = {
      {"screen and code on one line, the rest on the lines after it",
       {Cat({Line(10, Cat({{CLEAR}, Num(24999), {':', LOAD}, Str(""), {SCREEN, ':', LOAD}, Str(""), {CODE, ':', RANDOMIZE, USR}, Num(25000)}))}),
        {{"scr", 16384}, {"game", 25000}}},
       {"auto 10", "  10 CLEAR 24999: RANDOMIZE USR 15619: REM : LOAD \"scr\"CODE 16384",
        "  11 RANDOMIZE USR 15619: REM : LOAD \"game\"CODE", "  12 RANDOMIZE USR 25000"}},
      {"named loads with an address, the last statement in place",
       {Cat({Line(10, Cat({{LOAD}, Str("game"), {CODE}, Num(32768)})), Line(20, Cat({{RANDOMIZE, USR}, Num(32768)}))}),
        {{"game", 30000}}},
       {"auto 10", "  10 RANDOMIZE USR 15619: REM : LOAD \"game\"CODE 32768", "  20 RANDOMIZE USR 32768"}},
      {"no free line behind: a subroutine behind the last line",
       {Cat({Line(10, Cat({{LOAD}, Str(""), {CODE, ':', RANDOMIZE, USR}, Num(25000)})), Line(11, {STOP})}), {{"game", 25000}}},
       {"auto 10", "  10 GO SUB 12: RANDOMIZE USR 25000", "  11 STOP", "  12 RANDOMIZE USR 15619: REM : LOAD \"game\"CODE",
        "  13 RETURN"}},
      {"followed from the auto-start line through GO TO",
       {Cat({Line(5, Cat({{LOAD}, Str("x"), {CODE}})), Line(10, Cat({{GOTO}, Num(30)})), Line(20, {STOP}),
             Line(30, Cat({{LOAD}, Str(""), {CODE}}))}),
        {{"x", 100}}},
       {"auto 10", "   5 RANDOMIZE USR 15619: REM : LOAD \"x\"CODE", "  10 GO TO 30", "  20 STOP",
        "  30 RANDOMIZE USR 15619: REM : LOAD \"x\"CODE"}},
  };
  for (const Case& c : cases) {
    const tp::Tape t = MakeTape(c.spec);
    const tp::TapeFiles files = tp::FilesOf(t);
    const td::TapeDiskPlan plan = td::PlanTapeFiles(files, "t", nullptr);
    const td::LoaderRewrite r = td::RewriteLoader(files, plan);
    ASSERT_TRUE(r.runsFromDisk) << c.what << ": " << r.why;
    ASSERT_EQ(r.programs.size(), 1u) << c.what;
    EXPECT_EQ(r.programs[0].planFile, r.loaderPlanFile);
    EXPECT_EQ(Listing(r.programs[0].body, r.programs[0].header), c.listing) << c.what;
    EXPECT_GE(r.changes.size(), c.spec.bytes.size()) << c.what;
  }
}

TEST(TapeLoader, LeavesAloneWhatWouldNotRunFromDisk) {
  struct Case {
    const char* what;
    TapeSpec spec;
    const char* why;
  };
  const Bytes loadCode = Cat({{LOAD}, Str(""), {CODE}});
  const std::vector<Case> cases = {
      {"machine code loads the rest", {Line(10, loadCode), {{"a", 100}, {"b", 200}}}, "block 4 is not loaded by the BASIC"},
      {"a block without a header", {Line(10, loadCode), {{"a", 100}}, true}, "block 4 is not loaded by the BASIC"},
      {"a name made of a string expression", {Line(10, Cat({{LOAD}, Str("a"), {'+'}, Str(""), {CODE}})), {{"a", 100}}},
       "not a plain string"},
      {"LOAD behind IF", {Line(10, Cat({{IF, '1', THEN, LOAD}, Str(""), {CODE}})), {{"a", 100}}}, "behind IF"},
      {"LOAD in a FOR loop",
       {Cat({Line(10, Cat({{FOR, 'i', '='}, Num(1), {TO}, Num(2)})), Line(20, Cat({loadCode, {':', NEXT, 'i'}}))}), {{"a", 100}, {"b", 100}}},
       "FOR loop"},
      {"VERIFY from tape", {Line(10, Cat({loadCode, {':', VERIFY}, Str(""), {CODE}})), {{"a", 100}}}, "VERIFY"},
      {"a LOAD \"\" off the way from the auto-start line",
       {Cat({Line(10, loadCode), Line(20, {STOP}), Line(30, loadCode)}), {{"a", 100}}}, "not on the way"},
      {"a LOAD that finds nothing", {Line(10, Cat({{LOAD}, Str("zz"), {CODE}})), {{"a", 100}}}, "finds no file"},
  };
  for (const Case& c : cases) {
    const tp::Tape t = MakeTape(c.spec);
    const tp::TapeFiles files = tp::FilesOf(t);
    const td::TapeDiskPlan plan = td::PlanTapeFiles(files, "t", nullptr);
    const td::LoaderRewrite r = td::RewriteLoader(files, plan);
    EXPECT_FALSE(r.runsFromDisk) << c.what;
    EXPECT_NE(r.why.find(c.why), std::string::npos) << c.what << ": " << r.why;
    EXPECT_TRUE(r.programs.empty()) << c.what;
  }
}

// A custom loader's block anywhere on the tape: the files go, the loader is not touched.
TEST(TapeLoader, RefusesATapeWithACustomLoadersBlocks) {
  if (!fs::exists(kTapes)) GTEST_SKIP() << "test material not found: " << kTapes;
  // The standard loader of a real tape, then a turbo block: the TZX of both.
  const Bytes tap = Slurp(kTapes / "greenberet.tap");
  tp::Tape t;
  std::string error;
  ASSERT_TRUE(tp::ReadTape(tap, tp::TapeFormat::tap, t, error));
  std::vector<Bytes> blocks;
  for (const tp::Block& b : t.blocks) blocks.push_back(b.data);
  Bytes tzx = tp::WriteTzx(blocks);
  tzx.insert(tzx.end(), {0x11, 0x78, 8, 0x9B, 2, 0xDF, 2, 0x57, 3, 0xAE, 6, 0x7F, 0x1F, 8, 0, 0, 3, 0, 0, 0xFF, 1, 0xFE});
  ASSERT_TRUE(tp::ReadTape(tzx, tp::TapeFormat::tzx, t, error)) << error;
  const tp::TapeFiles files = tp::FilesOf(t);
  const td::TapeDiskPlan plan = td::PlanTapeFiles(files, "t", nullptr);
  EXPECT_EQ(plan.files.size(), 3u);
  ASSERT_EQ(plan.leftOut.size(), 1u);
  const td::LoaderRewrite r = td::RewriteLoader(files, plan);
  EXPECT_FALSE(r.runsFromDisk);
  EXPECT_NE(r.why.find("turbo"), std::string::npos) << r.why;
}

// A help program first on the tape that loads nothing: the game's own loader after it
// becomes the boot, the help program goes to the disk as it is.
TEST(TapeLoader, TakesTheProgramThatLoadsTheFilesWhenTheFirstLoadsNone) {
  if (!fs::exists(kTapes)) GTEST_SKIP() << "test material not found: " << kTapes;
  tp::Tape t;
  std::string error;
  ASSERT_TRUE(tp::ReadTape(Slurp(kTapes / "echology.tap"), tp::TapeFormat::tap, t, error)) << error;
  const tp::TapeFiles files = tp::FilesOf(t);
  const td::TapeDiskPlan plan = td::PlanTapeFiles(files, "echology", nullptr);
  const td::LoaderRewrite r = td::RewriteLoader(files, plan);
  ASSERT_TRUE(r.runsFromDisk) << r.why;
  ASSERT_LT(r.loaderPlanFile, plan.files.size());
  EXPECT_EQ(td::TapeNameText(files.files[plan.files[r.loaderPlanFile].tapeFile].header->name), "ECHOLOGY");
  EXPECT_EQ(r.changes.size(), 7u);
  const std::vector<std::string> l = Listing(r.programs[0].body, r.programs[0].header);
  EXPECT_NE(std::find(l.begin(), l.end(), "  20 RANDOMIZE USR 15619: REM : LOAD \"e-frst\"CODE"), l.end());
  EXPECT_NE(std::find(l.begin(), l.end(), "  21 RANDOMIZE USR u: BORDER VAL \"7\""), l.end());
}
