// Ins marks files; F5 and F8 then act on the marked set with one question, and a name
// that exists on the other side asks Yes, No or All.
#include <gtest/gtest.h>

#include "tolvar_harness.h"
#include "trdisk/archive/archive.h"

using namespace tolvar_test;
namespace td = tol::trdisk;

namespace {

constexpr int kTrCol = 47;
constexpr std::uint8_t kMarkedAttr = 0x1E;  // highlight (yellow) on the panel's blue
constexpr std::uint8_t kPanelAttr = 0x1B;

class MarkTest : public DemoDiskTest {
 protected:
  // The live catalogue names of the image, in order.
  std::vector<std::string> TrNames() const {
    const auto disk = Slurp(image_);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 128 && disk[16 * i] != 0; ++i) {
      if (disk[16 * i] == 1) continue;
      std::string n(disk.begin() + static_cast<std::ptrdiff_t>(16 * i), disk.begin() + static_cast<std::ptrdiff_t>(16 * i + 8));
      while (!n.empty() && n.back() == ' ') n.pop_back();
      names.push_back(n);
    }
    return names;
  }
};

const Key kIns = Scan(0x52);

}  // namespace

TEST_F(MarkTest, MarkedFilesCopyToPcWithOneQuestion) {
  TolvarRun run(PcDir(), image_);
  run.Keys({kIns, kIns, kDown, kIns})  // boot, screen, then hiscore (game left out)
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(Attr(c, kTrCol, 2), kMarkedAttr);  // boot
        EXPECT_EQ(Attr(c, kTrCol, 3), kMarkedAttr);  // screen
        EXPECT_EQ(Attr(c, kTrCol, 4), kPanelAttr);   // game
        EXPECT_EQ(Attr(c, kTrCol, 5), kMarkedAttr);  // hiscore
        EXPECT_EQ(At(c, kTrCol, 22, 27), "Marked: 3 files, 8212 bytes");
        b.FeedKey(F(5));
      })
      .Then([](Console& c, auto& b) {
        EXPECT_NE(Row(c, 12).find("Copy 3 marked files to PC-DOS ?"), std::string::npos) << Row(c, 12);
        b.FeedKey(Ch('y'));
      })
      .Then([](Console& c, auto& b) {
        // Marks gone, the usual status back.
        EXPECT_EQ(Attr(c, kTrCol + 1, 3), kPanelAttr);
        EXPECT_EQ(At(c, kTrCol, 22, 28), "Free sec: 2461; Del files: 1");
        b.FeedKey(F(10));
      });
  EXPECT_EQ(run.Go(), 0);
  for (const char* name : {"BOOT.$B", "SCREEN.$C", "HISCORE.$D"}) EXPECT_FALSE(FindPc(name).empty()) << name;
  EXPECT_TRUE(FindPc("GAME.$C").empty());
  const auto screen = Slurp(FindPc("SCREEN.$C"));
  ASSERT_EQ(screen.size(), td::kArchiveHeaderSize + 27 * 256u);
  const auto header = td::ReadArchiveHeader(screen);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->start, 16384);
  EXPECT_EQ(header->length, 6912);
}

TEST_F(MarkTest, ExistingNamesAskYesNoOrAll) {
  WriteBytes(PcDir() / "SCREEN.$C", {'o', 'l', 'd'});
  WriteBytes(PcDir() / "HISCORE.$D", {'o', 'l', 'd'});
  TolvarRun run(PcDir(), image_);
  // Each question drops keys typed ahead of it: every answer is a step of its own.
  run.Keys({kIns, kIns, kDown, kIns, F(5)})
      .Keys({Ch('y')})
      .Then([](Console& c, auto& b) {
        EXPECT_NE(Row(c, 15).find("Overwrite (Yes/No/All)?"), std::string::npos) << Row(c, 15);
        EXPECT_NE(Row(c, 14).find("C:\\screen.$C"), std::string::npos) << Row(c, 14);
        b.FeedKey(Ch('n'));  // screen stays; hiscore asks next
      })
      .Then([](Console& c, auto& b) {
        EXPECT_NE(Row(c, 14).find("C:\\hiscore.$D"), std::string::npos) << Row(c, 14);
        b.FeedKey(Ch('y'));
      })
      .Keys({F(10)});
  EXPECT_EQ(run.Go(), 0);
  EXPECT_EQ(Slurp(FindPc("SCREEN.$C")).size(), 3u);
  EXPECT_GT(Slurp(FindPc("HISCORE.$D")).size(), 1000u);
  EXPECT_FALSE(FindPc("BOOT.$B").empty());

  // All: no more questions for the rest of the set.
  WriteBytes(FindPc("SCREEN.$C"), {'o', 'l', 'd'});
  WriteBytes(FindPc("BOOT.$B"), {'o', 'l', 'd'});
  TolvarRun again(PcDir(), image_);
  again.Keys({kIns, kIns, kDown, kIns, F(5)}).Keys({Ch('y')}).Keys({Ch('a')}).Keys({F(10)});
  EXPECT_EQ(again.Go(), 0);
  EXPECT_GT(Slurp(FindPc("BOOT.$B")).size(), 300u);
  EXPECT_GT(Slurp(FindPc("SCREEN.$C")).size(), 6912u);
}

TEST_F(MarkTest, MarkedArchiveFilesCopyToTrDosAndMarkedFilesDelete) {
  for (const char* n : {"one", "two", "three"}) {
    std::array<std::uint8_t, td::kArchiveNameSize> name{};
    name.fill(' ');
    for (std::size_t i = 0; n[i] != 0; ++i) name[i] = static_cast<std::uint8_t>(n[i]);
    const auto h = td::EncodeArchiveHeader(td::MakeArchiveHeader(name, 'C', 32768, 256, 256));
    std::vector<std::uint8_t> bytes(h.begin(), h.end());
    bytes.resize(bytes.size() + 256, static_cast<std::uint8_t>(n[0]));
    WriteBytes(PcDir() / (std::string(n) + ".$C"), bytes);
  }
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, kIns, kIns, kIns})  // ONE, THREE, TWO: the PC list is sorted
      .Then([](Console& c, auto& b) {
        EXPECT_NE(Row(c, 22).find("Marked: 3 files, 819 bytes"), std::string::npos) << Row(c, 22);
        b.FeedKey(F(5));
      })
      .Keys({Ch('y')})
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, kTrCol, 7, 3), "one");
        b.FeedKey(kTab);
        b.FeedKey(kHome);
        b.FeedKey(kIns);   // boot; the cursor moves on to screen
        b.FeedKey(kDown);  // screen stays
        b.FeedKey(kIns);   // game
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, kTrCol, 22, 11), "Marked: 2 f");
        b.FeedKey(F(8));
      })
      .Then([](Console& c, auto& b) {
        EXPECT_NE(Row(c, 12).find("Delete 2 marked files on TR-DOS ?"), std::string::npos) << Row(c, 12);
        b.FeedKey(Ch('y'));
      })
      .Keys({F(10)});
  EXPECT_EQ(run.Go(), 0);
  const std::vector<std::string> names = TrNames();
  EXPECT_EQ(names, (std::vector<std::string>{"screen", "hiscore", "empty", "one", "three", "two"}));
}

// A set that does not fit stops at the first file that does not, and the message names
// it: the files before it are on the disk, that one and the rest are not.
TEST_F(MarkTest, ASetThatRunsOutOfSpaceNamesTheFileThatDidNotFit) {
  // The demo disk has 2461 free sectors: nine files of 255 sectors fit, the tenth not.
  for (int k = 0; k < 10; ++k) {
    std::array<std::uint8_t, td::kArchiveNameSize> name{};
    name.fill(' ');
    name[0] = 'a';
    name[1] = static_cast<std::uint8_t>('0' + k);
    const auto h = td::EncodeArchiveHeader(td::MakeArchiveHeader(name, 'C', 32768, 65280, 65280));
    std::vector<std::uint8_t> bytes(h.begin(), h.end());
    bytes.resize(bytes.size() + 65280, static_cast<std::uint8_t>(k));
    WriteBytes(PcDir() / ("A" + std::to_string(k) + ".$C"), bytes);
  }
  TolvarRun run(PcDir(), image_);
  std::vector<Key> keys = {kTab};
  for (int k = 0; k < 10; ++k) keys.push_back(kIns);
  keys.push_back(F(5));
  run.Keys(keys)
      .Keys({Ch('y')})  // the question drops keys typed before it
      .Then([](Console& c, auto& b) {
        std::string window;
        for (int r = 14; r <= 18; ++r) window += Row(c, r) + "\n";
        EXPECT_NE(window.find("TR-DOS disk full: A9.$C"), std::string::npos) << window;
        b.FeedKey(kEnter);
      })
      .Keys({F(10)});
  EXPECT_EQ(run.Go(), 0);
  const std::vector<std::string> names = TrNames();
  ASSERT_GE(names.size(), 9u);
  EXPECT_EQ(names.back(), "a8");
}
