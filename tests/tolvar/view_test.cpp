// F9: a BASIC program from a real disk as its listing, a screen as half blocks in the
// text colours, a PC file as a hex dump; Esc and F10 give the screen back as it was.
#include <gtest/gtest.h>

#include "platform/console/cell.h"
#include "tolvar_harness.h"
#include "trdisk/archive/archive.h"

using namespace tolvar_test;

namespace {

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(tmp_.path() / "c"); }
  fs::path PcDir() const { return tmp_.path() / "c"; }
  TempDir tmp_;
};

std::vector<std::string> AllRows(Console& c) {
  std::vector<std::string> rows;
  for (int r = 0; r < tol::console::kScreenRows; ++r) rows.push_back(Row(c, r));
  return rows;
}

}  // namespace

TEST_F(ViewTest, BasicProgramOfARealDiskAsItsListing) {
  const fs::path real = TestData() / "trdos/images/zxword.trd";
  if (!fs::exists(real)) GTEST_SKIP() << "test material not found: " << real;
  const fs::path image = tmp_.path() / "zxword.trd";
  fs::copy_file(real, image);
  std::vector<std::string> before;
  TolvarRun run(PcDir(), image);
  run.Then([&](Console& c, auto& b) {
        EXPECT_EQ(At(c, 47, 3, 4), "boot");
        before = AllRows(c);
        b.FeedKey(kDown);
        b.FeedKey(F(9));
      })
      .Then([](Console& c, auto& b) {
        EXPECT_NE(Row(c, 0).find(" boot <B>   Esc: close "), std::string::npos) << Row(c, 0);
        EXPECT_EQ(At(c, 1, 1, 19), "Auto-start line: 10");
        EXPECT_EQ(At(c, 1, 2, 16), "  10 CLEAR 24499");
        EXPECT_EQ(At(c, 1, 3, 44), "  20 BORDER 0: BRIGHT 1: PAPER 0: INK 7: CLS");
        EXPECT_EQ(Row(c, 5).find("  40 RANDOMIZE USR 15619: REM : RUN \"ploader\"CODE "), 1u);
        b.FeedKey(kEsc);
      })
      .Then([&](Console& c, auto& b) {
        // The panels as they were, the cursor on the next line down.
        std::vector<std::string> after = AllRows(c);
        EXPECT_EQ(after, before);
        b.FeedKey(F(10));
      });
  EXPECT_EQ(run.Go(), 0);
}

TEST_F(ViewTest, ScreenFileInHalfBlocksAndAPlainFileAsBytes) {
  // A screen whose cell rows show ink in their upper half and paper in the lower half;
  // cell (0,0) is bright red ink on blue paper, the rest black on white.
  std::vector<std::uint8_t> scr(6912, 0);
  for (unsigned y = 0; y < 192; ++y) {
    const std::size_t line = ((y & 0xC0) << 5) | ((y & 0x07) << 8) | ((y & 0x38) << 2);
    for (unsigned x = 0; x < 32; ++x) scr[line | x] = (y % 8) < 4 ? 0xFF : 0x00;
  }
  for (std::size_t i = 6144; i < 6912; ++i) scr[i] = 0x00 | (0x07 << 3);
  scr[6144] = 0x02 | (0x01 << 3) | 0x40;
  WriteBytes(PcDir() / "pic.scr", scr);
  WriteBytes(PcDir() / "notes.txt", {'A', 'B', 'C', '\r', '\n'});
  if (!fs::exists(DemoDisk())) GTEST_SKIP() << "demo disk not built: " << DemoDisk();
  const fs::path image = tmp_.path() / "demo.trd";
  fs::copy_file(DemoDisk(), image);
  TolvarRun run(PcDir(), image);
  run.Keys({kTab})
      .Then([](Console& c, auto& b) {
        // The PC-DOS panel: notes.txt, then pic.scr.
        EXPECT_NE(Row(c, 2).find("NOTES"), std::string::npos) << Row(c, 2);
        b.FeedKey(kDown);
        b.FeedKey(F(9));
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(Glyph(c, 0, 0), 0xDF);
        EXPECT_EQ(Attr(c, 0, 0), tol::console::MakeAttribute(12, 1));  // bright red over blue
        EXPECT_EQ(Attr(c, 40, 12), tol::console::MakeAttribute(0, 7)); // black ink over white paper
        EXPECT_EQ(Row(c, 24).substr(0, 22), " PIC.SCR   Esc: close ");
        b.FeedKey(F(10));
      })
      .Then([](Console& c, auto& b) {
        EXPECT_NE(Row(c, 3).find("PIC"), std::string::npos);
        b.FeedKey(kUp);
        b.FeedKey(F(9));
      })
      .Then([](Console& c, auto& b) {
        EXPECT_NE(Row(c, 0).find(" NOTES.TXT "), std::string::npos) << Row(c, 0);
        EXPECT_EQ(At(c, 1, 1, 40), " 00000000  41 42 43 0D 0A               ");
        b.FeedKey(kEsc);
        b.FeedKey(F(10));
      });
  EXPECT_EQ(run.Go(), 0);
}

// A line longer than the view is wide goes on in the next rows from the left edge, as
// LIST breaks it, so that the end of a loader's line can be read.
TEST_F(ViewTest, LongBasicLineWrapsIntoTheNextRows) {
  // 10 REM followed by 150 letters: 5 + 4 + 150 = 159 columns, three rows of 78.
  std::vector<std::uint8_t> program = {0x00, 0x0A, 0, 0, 0xEA};
  std::string tail;
  for (int i = 0; i < 150; ++i) tail.push_back(static_cast<char>('a' + i % 26));
  program.insert(program.end(), tail.begin(), tail.end());
  program.push_back(0x0D);
  program[2] = static_cast<std::uint8_t>(program.size() - 4);
  const auto length = static_cast<std::uint16_t>(program.size());
  std::vector<std::uint8_t> data = program;
  data.resize(256, 0);
  const std::uint8_t name[] = {'l', 'o', 'n', 'g'};
  const auto header = tol::trdisk::EncodeArchiveHeader(tol::trdisk::MakeArchiveHeader(name, 'B', length, length, 256));
  std::vector<std::uint8_t> file(header.begin(), header.end());
  file.insert(file.end(), data.begin(), data.end());
  WriteBytes(PcDir() / "LONG.$B", file);
  const std::string line = "  10 REM " + tail;
  if (!fs::exists(DemoDisk())) GTEST_SKIP() << "demo disk not built: " << DemoDisk();
  const fs::path image = tmp_.path() / "demo.trd";
  fs::copy_file(DemoDisk(), image);
  TolvarRun run(PcDir(), image);
  run.Keys({kTab, F(9)}).Then([&](Console& c, auto& b) {
    EXPECT_EQ(At(c, 1, 1, 78), line.substr(0, 78));
    EXPECT_EQ(At(c, 1, 2, 78), line.substr(78, 78));
    EXPECT_EQ(At(c, 1, 3, 5), line.substr(156) + "  ");
    b.FeedKey(kEsc);
    b.FeedKey(F(10));
  });
  EXPECT_EQ(run.Go(), 0);
}

// A view open while the terminal changes its size fills the new screen; closed, it gives
// back the panels laid out for that size.
TEST_F(ViewTest, AViewFollowsTheScreensSize) {
  WriteBytes(PcDir() / "notes.txt", {'A', 'B', 'C'});
  if (!fs::exists(DemoDisk())) GTEST_SKIP() << "demo disk not built: " << DemoDisk();
  const fs::path image = tmp_.path() / "demo.trd";
  fs::copy_file(DemoDisk(), image);
  TolvarRun run(PcDir(), image);
  run.Keys({kTab, F(9)})
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(Glyph(c, 79, 24), 0xBC);
        b.Resize({132, 43});
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(Glyph(c, 0, 0), 0xC9);
        EXPECT_EQ(Glyph(c, 131, 42), 0xBC);
        EXPECT_NE(Row(c, 0).find(" NOTES.TXT "), std::string::npos) << Row(c, 0);
        EXPECT_EQ(At(c, 1, 1, 19), " 00000000  41 42 43");
        b.FeedKey(kEsc);
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(Glyph(c, 72, 0), 0xDA);  // the TR-DOS panel, inactive, at its new place
        EXPECT_EQ(Row(c, 42).substr(0, 16), "1Help   2ChDrv  ");
        b.FeedKey(F(10));
      });
  EXPECT_EQ(run.Go(), 0);
}
