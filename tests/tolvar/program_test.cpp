// The whole file manager on the headless screen: the layout a user sees, and the
// commands on real images in temporary directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/dos/dos.h"
#include "tolvar_harness.h"
#include "trdisk/archive/archive.h"

using namespace tolvar_test;
namespace td = tol::trdisk;

namespace {

constexpr int kTrCol = 47;  // screen column of the TR-DOS panel's inner column 1
constexpr std::uint8_t kBarAttr = 0x30;    // black on cyan
constexpr std::uint8_t kPanelAttr = 0x1B;  // light cyan on blue

// The demo disk fixture, with the image's sectors and catalogue entries read back.
class ProgramTest : public DemoDiskTest {
 protected:
  std::vector<std::uint8_t> Sectors(std::size_t first, std::size_t count) const {
    const auto disk = Slurp(image_);
    return {disk.begin() + static_cast<std::ptrdiff_t>(first * 256),
            disk.begin() + static_cast<std::ptrdiff_t>((first + count) * 256)};
  }
  // The catalogue entry bytes of slot i.
  std::vector<std::uint8_t> Entry(std::size_t i) const {
    const auto disk = Slurp(image_);
    return {disk.begin() + static_cast<std::ptrdiff_t>(16 * i), disk.begin() + static_cast<std::ptrdiff_t>(16 * i + 16)};
  }
};

std::string TrName(const std::vector<std::uint8_t>& entry) { return std::string(entry.begin(), entry.begin() + 8); }

}  // namespace

TEST_F(ProgramTest, StartScreenShowsBothPanelsWithTheTrPanelActive) {
  TolvarRun run(PcDir(), image_);
  run.Then([](Console& c, auto&) {
    // Frames: PC-DOS single line, TR-DOS double line (active).
    EXPECT_EQ(Glyph(c, 0, 0), 0xDA);
    EXPECT_EQ(Glyph(c, 45, 23), 0xD9);
    EXPECT_EQ(Glyph(c, 46, 0), 0xC9);
    EXPECT_EQ(Glyph(c, 79, 23), 0xBC);
    EXPECT_EQ(At(c, 1, 0, 8), " PC DOS ");
    EXPECT_GT(Row(c, 0).find(" TR DOS "), 60u);
    EXPECT_EQ(At(c, 1, 1, 43), "    Name           Size      Date      Time");
    EXPECT_EQ(At(c, kTrCol, 1, 30), "   Name          Size    Start");
    EXPECT_EQ(Attr(c, kTrCol + 3, 1) & 0x0F, 14);  // header in highlight
    // Separators: inactive single, active double.
    EXPECT_EQ(Glyph(c, 1, 21), 0xC4);
    EXPECT_EQ(Glyph(c, kTrCol, 21), 0xCD);
    // TR-DOS list: live files in catalogue order, the deleted one left out.
    EXPECT_EQ(At(c, kTrCol, 2, 32), "boot      B        300       10 ");
    EXPECT_EQ(At(c, kTrCol, 3, 32), "screen    C       6912    16384 ");
    EXPECT_EQ(At(c, kTrCol, 4, 32), "game      C      12000    32768 ");
    EXPECT_EQ(At(c, kTrCol, 5, 32), "hiscore   D       1000        0 ");
    EXPECT_EQ(At(c, kTrCol, 6, 32), "empty     B          0        0 ");
    EXPECT_EQ(At(c, kTrCol, 7, 32), std::string(32, ' '));
    EXPECT_EQ(At(c, kTrCol, 22, 28), "Free sec: 2461; Del files: 1");
    EXPECT_EQ(At(c, 1, 22, 3), "C:\\");
    // Cursor bar on the first TR-DOS entry only.
    for (int x = kTrCol; x < kTrCol + 32; ++x) EXPECT_EQ(Attr(c, x, 2), kBarAttr) << x;
    EXPECT_EQ(Attr(c, kTrCol, 3), kPanelAttr);
    // Key bar: number, six-character label, one unwritten column.
    EXPECT_EQ(Row(c, 24), "1Help   2ChDrv  3DOS    4Reread 5Copy   6Rename 7Squeez 8Delete 9View   10Quit  ");
    EXPECT_EQ(Attr(c, 0, 24), 0x07);
    EXPECT_EQ(Attr(c, 1, 24), 0x30);
    EXPECT_EQ(Attr(c, 7, 24), 0x00);
  });
  EXPECT_EQ(run.Go(), 0);
}

TEST_F(ProgramTest, HelpScreenAndBack) {
  TolvarRun run(PcDir(), image_);
  run.Keys({F(1)})
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(Glyph(c, 10, 3), 0xC9);
        EXPECT_EQ(Glyph(c, 69, 20), 0xBC);
        EXPECT_EQ(At(c, 11, 4, 32), "  F1 - Display this instructions");
        EXPECT_EQ(At(c, 11, 13, 27), "  F10 - Quit Tolvar program");
        EXPECT_EQ(At(c, 11, 16, 4), std::string("  \x18\x19"));
        EXPECT_EQ(At(c, 11, 19, 25), "   any other key - cancel");
        EXPECT_NE(Row(c, 3).find(" Help "), std::string::npos);
        EXPECT_EQ(Row(c, 24), "1       2       3       4       5       6       7       8       9       10Quit  ");
        b.FeedKey(F(5));  // nothing happens inside the help screen
        b.FeedKey(kTab);
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, 11, 4, 32), "  F1 - Display this instructions");
        b.FeedKey(kEsc);
      })
      .Then([](Console& c, auto& b) {
        // Help closed, labels back, program still running with the panels as before.
        EXPECT_EQ(Row(c, 24).substr(0, 16), "1Help   2ChDrv  ");
        EXPECT_EQ(At(c, kTrCol, 2, 4), "boot");
        EXPECT_EQ(Glyph(c, 46, 0), 0xC9);
        b.FeedKey(F(1));
        b.FeedKey(F(10));
      })
      .Then([](Console& c, auto&) { EXPECT_EQ(Row(c, 24).substr(0, 16), "1Help   2ChDrv  "); });
  EXPECT_EQ(run.Go(), 0);
}

TEST_F(ProgramTest, CopyToPcWritesTheArchiveFileByteForByte) {
  TolvarRun run(PcDir(), image_);
  run.Keys({kDown, kDown, F(5)})  // "game": 47 sectors
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(Glyph(c, 2, 10), 0xC9);
        EXPECT_EQ(Glyph(c, 77, 14), 0xBC);
        EXPECT_EQ(At(c, 3, 11, 39), "Copy from TR-DOS \"game<C>\" to PC-DOS:  ");
        EXPECT_EQ(At(c, 7, 13, 12), "C:\\game.$C\xB0\xB0");
        EXPECT_EQ(Attr(c, 3, 11), 0x70);  // dialog: black on light grey
        EXPECT_EQ(Attr(c, 2, 10), 0x70);
        EXPECT_EQ(Attr(c, 7, 13), 0x30);  // the field on the label background
        b.FeedKey(kEnter);
      })
      .Then([](Console& c, auto&) {
        EXPECT_EQ(Row(c, 11).find("Copy from"), std::string::npos);  // dialog gone
        EXPECT_EQ(At(c, 1, 2, 13), "GAME      $C ");
      });
  EXPECT_EQ(run.Go(), 0);
  const fs::path out = FindPc("GAME.$C");
  ASSERT_FALSE(out.empty());
  const auto bytes = Slurp(out);
  ASSERT_EQ(bytes.size(), 17u + 47 * 256);
  const auto entry = Entry(3);
  EXPECT_TRUE(std::equal(entry.begin(), entry.begin() + 13, bytes.begin()));
  EXPECT_EQ(bytes[13], 0x00);
  EXPECT_EQ(bytes[14], 47);
  EXPECT_EQ(td::CheckArchiveHeader(bytes), td::ArchiveCheck::archiveOk);
  const auto data = Sectors(entry[15] * 16u + entry[14], 47);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + 17));
}

// The archive header is the catalogue entry as the disk holds it: also after a rename
// onto the file's own name (confirmed, so the image marked the file deleted before the
// catalogue was dropped), and for a name with a NUL byte inside.
TEST_F(ProgramTest, ArchiveHeaderIsTheEntryOnTheDisk) {
  auto disk = Slurp(image_);
  disk[16 * 4 + 2] = 0x00;  // "hiscore" becomes "hi", NUL, "core"
  WriteBytes(image_, disk);
  TolvarRun run(PcDir(), image_);
  run.Keys({kDown, F(6), kEnter})  // "screen" to "screen"
      .Then([](Console& c, auto& b) {
        EXPECT_NE(Row(c, 13).find("Output file exists"), std::string::npos);
        b.FeedKey(Ch('y'));  // nothing changes on the disk
      })
      .Keys({F(5)})
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, 3, 11, 39), "Copy from TR-DOS \"screen<C>\" to PC-DOS:");
        EXPECT_EQ(At(c, 7, 13, 12), "C:\\screen.$C");
        b.FeedKey(kEnter);
      })
      .Keys({kDown, kDown, F(5), kEnter})  // "hi", NUL, "core"
      .Then([](Console& c, auto&) {
        EXPECT_EQ(At(c, kTrCol, 3, 32), "screen    C       6912    16384 ");  // the line as on the disk
      });
  EXPECT_EQ(run.Go(), 0);
  struct Case { const char* file; std::size_t entry; };
  for (const Case& k : {Case{"SCREEN.$C", 1}, Case{"HI_CORE.$D", 4}}) {
    SCOPED_TRACE(k.file);
    const fs::path out = FindPc(k.file);
    ASSERT_FALSE(out.empty());
    const auto bytes = Slurp(out);
    ASSERT_GE(bytes.size(), 17u);
    const auto entry = Entry(k.entry);
    EXPECT_TRUE(std::equal(entry.begin(), entry.begin() + 13, bytes.begin()));
    EXPECT_EQ(td::CheckArchiveHeader(bytes), td::ArchiveCheck::archiveOk);
  }
}

TEST_F(ProgramTest, CopyBackUnderAnotherNameAddsTheFileAtTheEnd) {
  // An archive file from other tools, copied onto the demo disk as "umt2".
  const fs::path arc = TestData() / "trdos" / "archives" / "UMT2_3.$B";
  if (!fs::exists(arc)) GTEST_SKIP() << "test material absent: " << arc;
  fs::copy_file(arc, PcDir() / "UMT2_3.$B");
  const auto arcBytes = Slurp(arc);
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, F(5)})
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(Glyph(c, 29, 10), 0xC9);
        EXPECT_EQ(Glyph(c, 64, 14), 0xBC);
        EXPECT_EQ(At(c, 30, 11, 32), " Copy from \"UMT2_3.$B\" to TR-DOS");
        EXPECT_EQ(At(c, 42, 13, 8), "UMTv2.3>");
        EXPECT_EQ(At(c, 52, 13, 3), "<B>");
        b.FeedText("umt2\n");
      })
      .Then([](Console& c, auto&) {
        EXPECT_EQ(At(c, kTrCol, 7, 11), "umt2      B");
        EXPECT_EQ(At(c, kTrCol, 22, 28), "Free sec: 2439; Del files: 1");
      });
  EXPECT_EQ(run.Go(), 0);
  const auto e = Entry(6);
  EXPECT_EQ(TrName(e), "umt2    ");
  EXPECT_TRUE(std::equal(e.begin() + 8, e.begin() + 13, arcBytes.begin() + 8));  // type, start, length
  EXPECT_EQ(e[13], arcBytes[14]);
  const auto data = Sectors(e[15] * 16u + e[14], e[13]);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), arcBytes.begin() + 17));
}

TEST_F(ProgramTest, TooLargeArchiveIsRefusedBeforeAnythingIsWritten) {
  // A valid checksum over a data size of 65535: more than 255 sectors.
  const std::uint8_t name[] = {'h', 'u', 'g', 'e'};
  const auto header = td::EncodeArchiveHeader(td::MakeArchiveHeader(name, 'C', 0, 65535, 65535));
  std::vector<std::uint8_t> file(header.begin(), header.end());
  file.resize(17 + 65535, 0xAA);
  WriteBytes(PcDir() / "HUGE.$C", file);
  const auto before = Slurp(image_);
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, F(5)})
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(Glyph(c, 20, 10), 0xC9);
        EXPECT_EQ(Glyph(c, 56, 14), 0xBC);
        EXPECT_EQ(At(c, 21, 11, 34), " This is not a TR-DOS archive file");
        EXPECT_EQ(At(c, 20 + 14, 13, 7), "HUGE.$C");  // ((56-20) - 7) div 2 = 14
        EXPECT_EQ(Attr(c, 20 + 14, 13), 0x7E);          // the name in highlight
        b.FeedKey(Ch('x'));
      })
      .Then([](Console& c, auto&) { EXPECT_EQ(Row(c, 11).find("not a TR-DOS"), std::string::npos); });
  EXPECT_EQ(run.Go(), 0);
  EXPECT_EQ(Slurp(image_), before);
}

TEST_F(ProgramTest, ShortBodyArchiveLeavesTheDiskAsItWas) {
  const fs::path arc = TestData() / "trdos" / "archives" / "short-body-a1C0.$C";
  if (!fs::exists(arc)) GTEST_SKIP() << "test material absent: " << arc;
  fs::copy_file(arc, PcDir() / "SHORT.$C");
  const auto before = Slurp(image_);
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, F(5)}).Text("\n").Then([](Console& c, auto&) {
    EXPECT_EQ(At(c, kTrCol, 7, 4), "    ");
  });
  EXPECT_EQ(run.Go(), 0);
  // The catalogue and disk information as before; data went only into free sectors.
  const auto after = Slurp(image_);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 2304, after.begin()));
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 99 * 256, after.begin()));
}

TEST_F(ProgramTest, DeleteThenSqueezeGivesTheSectorsBack) {
  TolvarRun run(PcDir(), image_);
  run.Keys({kDown, F(8)})  // "screen"
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(Glyph(c, 29, 10), 0xC9);
        EXPECT_EQ(Glyph(c, 64, 15), 0xBC);
        EXPECT_EQ(At(c, 39, 11, 13), "Delete TR-DOS");
        EXPECT_EQ(At(c, 42, 12, 9), "screen<C>");  // (35 - 6 - 3) div 2 = 13
        EXPECT_EQ(At(c, 39, 14, 14), "Are you sure ?");
        b.FeedKey(Ch('y'));
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, kTrCol, 3, 4), "game");
        EXPECT_EQ(At(c, kTrCol, 22, 28), "Free sec: 2461; Del files: 2");
        b.FeedKey(F(7));
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(Glyph(c, 20, 8), 0xC9);
        EXPECT_EQ(Attr(c, 21, 9), 0x4F);  // white on red
        EXPECT_EQ(At(c, 30, 9, 20), " SQUEEZE TR-DOS disk");
        EXPECT_EQ(At(c, 32, 11, 16), " Are you sure ? ");
        b.FeedKey(kEnter);
      })
      .Then([](Console& c, auto&) {
        EXPECT_EQ(At(c, kTrCol, 22, 28), "Free sec: 2491; Del files: 0");
        EXPECT_EQ(At(c, kTrCol, 2, 4), "boot");
        EXPECT_EQ(Attr(c, kTrCol, 2), kBarAttr);
      });
  EXPECT_EQ(run.Go(), 0);
  const auto disk = Slurp(image_);
  EXPECT_EQ(TrName(Entry(1)), "game    ");
  EXPECT_EQ(Entry(1)[15] * 16 + Entry(1)[14], 18);
  EXPECT_EQ(disk[2048 + 0xF4], 0);
  EXPECT_EQ(disk[2048 + 0xE5] | (disk[2048 + 0xE6] << 8), 2491);
}

// The progress window stays up while the squeeze runs. A sector that cannot be read
// (Fail) before anything has moved leaves the disk as it was; after a file has moved,
// the catalogue that names the new places is written and the panel is reread. Either
// way a message says that the squeeze did not finish.
TEST_F(ProgramTest, SqueezeProgressWindowAndAFailedMove) {
  struct Case { const char* fault; int sector; bool moved; };
  for (const Case& k : {Case{"crc:50", 50, false}, Case{"crc:96", 96, true}}) {  // in "game", in "hiscore"
    SCOPED_TRACE(k.fault);
    fs::remove(image_);
    fs::copy_file(DemoDisk(), image_);
    const auto before = Slurp(image_);
    TolvarRun run(PcDir(), image_, {{"TOLVAR_A_FAULTS", k.fault}});
    run.Keys({F(7)})
        .Keys({kEnter})
        .Then([&k](Console& c, auto& b) {
          EXPECT_EQ(Glyph(c, 20, 10), 0xC9);
          EXPECT_EQ(Glyph(c, 60, 13), 0xBA);
          EXPECT_EQ(At(c, 28, 12, 25), " Will be patient as while");
          EXPECT_EQ(Attr(c, 29, 12), 0x70);  // dialog colours
          const std::string want = " Drive \"A\", Sector " + std::to_string(k.sector) + ": CRC read error";
          EXPECT_NE(Row(c, 15).find(want), std::string::npos) << Row(c, 15);
          b.FeedKey(Ch('f'));
        })
        .Then([](Console& c, auto& b) {
          // The squeeze did not finish: the reason, in the style of the file error windows.
          EXPECT_NE(Row(c, 15).find("TR-DOS disk error"), std::string::npos) << Row(c, 15);
          EXPECT_NE(Row(c, 16).find(" Press any key to continue"), std::string::npos) << Row(c, 16);
          b.FeedKey(Ch('x'));
        })
        .Then([](Console& c, auto&) {
          EXPECT_EQ(Row(c, 12).find("Will be patient"), std::string::npos);  // closed
          EXPECT_EQ(At(c, kTrCol, 4, 4), "game");
          // The disk-information fields keep their values after a squeeze that stopped.
          EXPECT_EQ(At(c, kTrCol, 22, 28), "Free sec: 2461; Del files: 1");
        });
    EXPECT_EQ(run.Go(), 0);
    if (!k.moved) {
      EXPECT_EQ(Slurp(image_), before);
      continue;
    }
    EXPECT_EQ(TrName(Entry(2)), "game    ");  // moved down into slot 2, at sector 45
    EXPECT_EQ(Entry(2)[15] * 16 + Entry(2)[14], 45);
    EXPECT_EQ(Entry(3)[0], 0x01);  // its old slot is a deleted entry
    EXPECT_EQ(TrName(Entry(4)), "hiscore ");  // the failed move keeps its old entry
  }
}

TEST_F(ProgramTest, CancelledDeleteAndSqueezeChangeNothing) {
  const auto before = Slurp(image_);
  TolvarRun run(PcDir(), image_);
  // Each answer in a step of its own: a question drops the keys typed ahead.
  for (const Key k : {F(8), F(1), F(8), kUp, F(7), Ch('n'), F(7), F(2)}) run.Keys({k});
  run.Then([](Console& c, auto&) {
    EXPECT_EQ(At(c, kTrCol, 2, 4), "boot");
    EXPECT_EQ(Row(c, 11).find("Delete"), std::string::npos);
    EXPECT_EQ(Row(c, 9).find("SQUEEZE"), std::string::npos);
  });
  EXPECT_EQ(run.Go(), 0);
  EXPECT_EQ(Slurp(image_), before);
}

TEST_F(ProgramTest, EditLineFirstKeyReplacesTheOfferedText) {
  TolvarRun run(PcDir(), image_);
  run.Keys({F(6)})
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, 30, 11, 27), "Rename TR-DOS \"boot<B>\" to:");
        EXPECT_EQ(At(c, 42, 13, 8), "boot\xB0\xB0\xB0\xB0");
        b.FeedText("X\n");
      })
      .Keys({kDown, F(6), kRight, Ch('2'), Ch(' '), Ch('\t'), kEnter})
      .Then([](Console& c, auto&) {
        EXPECT_EQ(At(c, kTrCol, 2, 11), "X         B");
        EXPECT_EQ(At(c, kTrCol, 3, 11), "screen2   C");
      });
  EXPECT_EQ(run.Go(), 0);
  EXPECT_EQ(TrName(Entry(0)), "X       ");
  EXPECT_EQ(TrName(Entry(1)), "screen2 ");
}

TEST_F(ProgramTest, OfferedNamesFromTheDiskStayInTheDirectory) {
  // A TR-DOS name that would climb out of the directory and hold DOS separators.
  auto disk = Slurp(image_);
  const char evil[] = "..\\a:b*?";
  std::copy(evil, evil + 8, disk.begin());
  WriteBytes(image_, disk);
  TolvarRun run(PcDir(), image_);
  run.Keys({F(5)}).Then([](Console& c, auto& b) {
    EXPECT_EQ(At(c, 7, 13, 14), "C:\\___a_b__.$B");
    b.FeedKey(kEnter);
  });
  EXPECT_EQ(run.Go(), 0);
  EXPECT_FALSE(FindPc("___A_B__.$B").empty());
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(PcDir())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp_.path()), fs::directory_iterator()), 2);
}

TEST_F(ProgramTest, PcRenameOntoAnExistingFileReplacesIt) {
  WriteBytes(PcDir() / "A.TXT", {'a'});
  WriteBytes(PcDir() / "B.TXT", {'b', 'b'});
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, F(6)})
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(Glyph(c, 4, 10), 0xC9);
        EXPECT_EQ(Glyph(c, 75, 15), 0xBC);
        EXPECT_EQ(At(c, 4 + 29, 11, 13), "Rename PC-DOS");
        EXPECT_EQ(At(c, 4 + 31, 12, 8), "C:\\A.TXT");  // (71 - 8) div 2 = 31
        EXPECT_EQ(At(c, 4 + 34, 13, 2), "to");
        b.FeedKey(kEnd);
        for (int i = 0; i < 5; ++i) b.FeedKey(tol::console::CharKey(0x08));
        b.FeedText("B.TXT\n");
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(Glyph(c, 20, 12), 0xC9);  // the overwrite question, 40 wide
        EXPECT_EQ(Glyph(c, 60, 16), 0xBC);
        EXPECT_EQ(At(c, 31, 13, 18), "Output file exists");
        b.FeedKey(Ch('y'));
      })
      .Then([](Console& c, auto&) { EXPECT_EQ(At(c, 1, 2, 13), "B         TXT"); });
  EXPECT_EQ(run.Go(), 0);
  EXPECT_TRUE(FindPc("A.TXT").empty());
  EXPECT_EQ(Slurp(FindPc("B.TXT")), std::vector<std::uint8_t>{'a'});
}

TEST_F(ProgramTest, PcRenameOntoItselfKeepsTheFile) {
  WriteBytes(PcDir() / "A.TXT", {'a'});
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, F(6)}).Keys({kEnd, tol::console::CharKey(0x08), tol::console::CharKey(0x08),
                               tol::console::CharKey(0x08), tol::console::CharKey(0x08), tol::console::CharKey(0x08)})
      .Text("a.txt\n")
      .Keys({Ch('y')})
      .Then([](Console&, auto& b) { b.FeedKey(Ch('z')); });  // a possible refusal message
  run.Go();
  EXPECT_EQ(Slurp(FindPc("A.TXT")), std::vector<std::uint8_t>{'a'});
}

TEST_F(ProgramTest, PcPanelListsLargeDirectoriesAndHugeSizes) {
  for (int i = 0; i < 3000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.DAT", i);
    std::ofstream(PcDir() / name).put('x');
  }
  {
    std::ofstream big(PcDir() / "ZBIG.DAT");
  }
  fs::resize_file(PcDir() / "ZBIG.DAT", 1000000000ull);
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, kEnd}).Then([](Console& c, auto&) {
    // The last entry is the big file, its size compact, its date and time in place.
    EXPECT_EQ(At(c, 1, 20, 13), "ZBIG      DAT");
    EXPECT_EQ(At(c, 16, 20, 9), "  976562K");
    EXPECT_EQ(At(c, 30, 20, 1), ".");
    EXPECT_EQ(At(c, 41, 20, 1), ":");
    EXPECT_EQ(At(c, 1, 19, 13), "F2999     DAT");
    EXPECT_EQ(Attr(c, 1, 20), kBarAttr);
  });
  EXPECT_EQ(run.Go(), 0);
}

TEST_F(ProgramTest, ScrollingKeepsTheScreenConsistent) {
  for (int i = 0; i < 30; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%02d", i);
    std::ofstream(PcDir() / name).put('x');
  }
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, kPgDn})
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, 1, 2, 3), "N00");  // no scroll: entries 0 to 18 in view
        EXPECT_EQ(Attr(c, 1, 20), kBarAttr);
        EXPECT_EQ(At(c, 1, 20, 3), "N18");
        b.FeedKey(kEnd);
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, 1, 2, 3), "N11");  // top 11
        EXPECT_EQ(At(c, 1, 20, 3), "N29");
        EXPECT_EQ(Attr(c, 1, 20), kBarAttr);
        EXPECT_EQ(Attr(c, 1, 19), kPanelAttr);
        EXPECT_EQ(Glyph(c, 0, 5), 0xBA);  // frame untouched by the scroll
        b.FeedKey(kHome);
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, 1, 2, 3), "N00");
        EXPECT_EQ(At(c, 1, 20, 3), "N18");
        EXPECT_EQ(Attr(c, 1, 2), kBarAttr);
        b.FeedKey(kUp);
        b.FeedKey(kTab);
        b.FeedKey(kTab);
      })
      .Then([](Console& c, auto&) {
        EXPECT_EQ(Attr(c, 1, 2), kBarAttr);
        EXPECT_EQ(Glyph(c, 0, 0), 0xC9);
      });
  EXPECT_EQ(run.Go(), 0);
}

// Movement at the edges of lists of every length: short, exactly one panel, one more,
// long. After each key the list area shows entries top.. in order, the bar on current.
TEST_F(ProgramTest, MovementAtTheEdgesOfEveryListLength) {
  struct Step { Key key; std::size_t top, current; };
  struct Case { int files; std::vector<Step> steps; };
  const Case cases[] = {
      {5, {{kUp, 0, 0}, {kPgDn, 0, 4}, {kDown, 0, 4}, {kEnd, 0, 4}, {kPgUp, 0, 0}, {kHome, 0, 0}}},
      {19, {{kEnd, 0, 18}, {kDown, 0, 18}, {kPgDn, 0, 18}, {kPgUp, 0, 0}, {kPgDn, 0, 18}, {kHome, 0, 0}}},
      {20, {{kEnd, 1, 19}, {kPgUp, 1, 1}, {kUp, 0, 0}, {kPgDn, 0, 18}, {kDown, 1, 19}, {kDown, 1, 19}}},
      {100, {{kEnd, 81, 99}, {kPgUp, 81, 81}, {kPgUp, 63, 63}, {kUp, 62, 62}, {kPgDn, 62, 80},
             {kPgDn, 80, 98}, {kHome, 0, 0}, {kPgDn, 0, 18}, {kDown, 1, 19}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.files);
    fs::remove_all(PcDir());
    fs::create_directories(PcDir());
    auto name = [](std::size_t i) {
      const std::string digits = std::to_string(i);
      return "N" + std::string(3 - digits.size(), '0') + digits;
    };
    for (int i = 0; i < k.files; ++i) std::ofstream(PcDir() / name(static_cast<std::size_t>(i))).put('x');
    TolvarRun run(PcDir(), image_);
    run.Keys({kTab, k.steps.front().key});
    for (std::size_t i = 0; i < k.steps.size(); ++i) {
      // A step looks at the screen after its key, then types the next one.
      run.Then([&k, i, name](Console& c, auto& b) {
        const Step& s = k.steps[i];
        for (int row = 0; row < 19; ++row) {
          const std::size_t entry = s.top + static_cast<std::size_t>(row);
          const std::string want = entry < static_cast<std::size_t>(k.files) ? name(entry) : "    ";
          EXPECT_EQ(At(c, 1, 2 + row, 4), want) << "step " << i << ", row " << row;
          EXPECT_EQ(Attr(c, 1, 2 + row), entry == s.current ? kBarAttr : kPanelAttr) << "step " << i << ", row " << row;
        }
        EXPECT_EQ(Glyph(c, 0, 10), 0xBA);  // the frame stays
        if (i + 1 < k.steps.size()) b.FeedKey(k.steps[i + 1].key);
      });
    }
    EXPECT_EQ(run.Go(), 0);
  }
}

TEST_F(ProgramTest, FileErrorWindow) {
  TolvarRun run(PcDir(), image_);
  run.Keys({F(5)})
      .Then([](Console&, auto& b) {
        for (int i = 0; i < 10; ++i) b.FeedKey(tol::console::CharKey(0x08));
        b.FeedText("C:\\NODIR\\X.$B\n");
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(Glyph(c, 25, 14), 0xC9);
        EXPECT_EQ(Glyph(c, 55, 18), 0xBC);
        EXPECT_EQ(At(c, 26 + 7, 15, 14), "Path not found");  // (30 - 14) div 2 = 8
        EXPECT_EQ(At(c, 26 + 1, 16, 26), " Press any key to continue");
        b.FeedKey(Ch(' '));
      })
      .Then([](Console& c, auto&) { EXPECT_EQ(Row(c, 15).find("Path not found"), std::string::npos); });
  EXPECT_EQ(run.Go(), 0);
}

TEST_F(ProgramTest, FloppyErrorIsAskedAndFailOrAbortEndsTheCopy) {
  // Fail ends the copy with the reason; Abort ends the program. Either way the
  // half-written archive file is erased (at the program's end through its
  // termination procedures, as after a terminating signal).
  for (const char answer : {'f', 'a'}) {
    SCOPED_TRACE(answer);
    fs::remove(PcDir() / "BOOT.$B");
    TolvarRun run(PcDir(), image_, {{"TOLVAR_A_FAULTS", "crc:16"}});
    run.Keys({F(5), kEnter}).Then([this, answer](Console& c, auto& b) {
      const std::string row = Row(c, 15);
      EXPECT_NE(row.find(" Drive \"A\", Sector 16: CRC read error"), std::string::npos) << row;
      EXPECT_NE(Row(c, 16).find("Abort,Retry,Ignore,Fail?"), std::string::npos);
      EXPECT_FALSE(FindPc("BOOT.$B").empty());  // being written
      b.FeedKey(Ch(answer));
    });
    if (answer == 'f') {
      run.Then([](Console& c, auto& b) {
        EXPECT_NE(Row(c, 15).find("TR-DOS disk error"), std::string::npos) << Row(c, 15);
        b.FeedKey(Ch('x'));
      });
    }
    EXPECT_EQ(run.Go(), 0);
    EXPECT_TRUE(FindPc("BOOT.$B").empty());
  }
}

TEST_F(ProgramTest, ArchiveNamesBeginningWithAMarkerAreOfferedReplaced) {
  // A header name beginning with 01h would make a file that is deleted from the start.
  for (const std::uint8_t first : {std::uint8_t{0x01}, std::uint8_t{0x00}}) {
    SCOPED_TRACE(int(first));
    fs::remove_all(PcDir());
    fs::create_directories(PcDir());
    fs::remove(image_);
    fs::copy_file(DemoDisk(), image_);
    td::ArchiveHeader h;
    h.name = {first, 'G', 'A', 'M', 'E', ' ', ' ', ' '};
    h.type = 'C';
    h.length = 256;
    h.dataSize = 256;
    const auto header = td::EncodeArchiveHeader(h);
    std::vector<std::uint8_t> file(header.begin(), header.end());
    file.resize(17 + 256, 0x42);
    WriteBytes(PcDir() / "ODD.$C", file);
    const auto before = Slurp(image_);
    TolvarRun run(PcDir(), image_);
    run.Keys({kTab, F(5)}).Then([](Console& c, auto& b) {
      EXPECT_EQ(At(c, 42, 13, 5), "_GAME");
      b.FeedKey(kEnter);
    });
    EXPECT_EQ(run.Go(), 0);
    EXPECT_EQ(TrName(Entry(6)), "_GAME   ");
    EXPECT_EQ(Slurp(image_)[8 * 256 + 0xF4], before[8 * 256 + 0xF4]);  // deleted count unchanged
  }
}

TEST(TolvarCommandLine, AnImageThatIsNoFileIsNotADiskImage) {
  const std::string tolvar = TOL_BINARY_DIR "/tolvar/tolvar";
  TempDir tmp;
  const std::string fifo = (tmp.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case { std::string image; const char* says; };
  const Case cases[] = {{tmp.path().string(), "tolvar: not a disk image file: "},
                        {fifo, "tolvar: not a disk image file: "},
                        {"/dev/null", "tolvar: not a disk image file: "},
                        {(tmp.path() / "missing.trd").string(), "tolvar: no such image file: "}};
  for (const Case& c : cases) {
    const std::string err = (tmp.path() / "err.txt").string();
    const int status = std::system((tolvar + " '" + c.image + "' </dev/null >/dev/null 2>'" + err + "'").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.image;
    const auto text = Slurp(err);
    EXPECT_EQ(std::string(text.begin(), text.end()), c.says + c.image + "\n");
  }
}

TEST_F(ProgramTest, EnterGoesIntoDirectoriesAndBack) {
  fs::create_directories(PcDir() / "SUB");
  std::ofstream(PcDir() / "SUB" / "X.TXT").put('x');
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, kEnter})
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, 1, 2, 24), "..             <UP--DIR>");
        EXPECT_EQ(At(c, 1, 3, 13), "X         TXT");
        EXPECT_EQ(At(c, 1, 22, 6), "C:\\SUB");
        // Copy, rename and delete leave directories alone.
        b.FeedKey(F(5));
        b.FeedKey(F(6));
        b.FeedKey(F(8));
      })
      .Then([](Console& c, auto& b) {
        for (int row = 9; row <= 15; ++row) EXPECT_EQ(Glyph(c, 4, row), 0x20) << row;
        b.FeedKey(kEnter);
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, 1, 2, 24), "SUB            <SUB-DIR>");
        EXPECT_EQ(Attr(c, 1, 2), kBarAttr);
        b.FeedKey(kEnter);  // into SUB again, and end the program there
      });
  EXPECT_EQ(run.Go(), 0);
  // The exit procedure went back to the start directory and left the screen in grey on black.
  EXPECT_EQ(run.program().dos().GetCurrentDirectory(), "C:\\");
  EXPECT_EQ(run.program().console().CurrentWindow(), tol::console::screenWindow);
  EXPECT_NE(run.program().console().ScreenRowText(0).find("Tolvar V2.0,"), std::string::npos);
}

TEST_F(ProgramTest, DriveMenusChooseTheDriveOfTheActivePanel) {
  const fs::path other = TestData() / "trdos" / "images" / "zxword.trd";
  if (!fs::exists(other)) GTEST_SKIP() << "test material absent: " << other;
  const fs::path imageB = tmp_.path() / "b.trd";
  fs::copy_file(other, imageB);
  // A: a 360 KB drive without a disk, B: a 1.2 MB drive with a disk.
  TolvarRun run(PcDir(), fs::path(), {{"TOLVAR_A_TYPE", "360K"}, {"TOLVAR_B", imageB.string()}});
  run.Then([](Console& c, auto& b) {
       // Reading the empty drive at start asks; Fail leaves the TR-DOS panel empty.
       EXPECT_NE(Row(c, 15).find(" Drive \"A\", Sector 0: "), std::string::npos) << Row(c, 15);
       b.FeedKey(Ch('f'));
     })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, kTrCol, 22, 28), "Free sec: 0; Del files: 0   ");
        b.FeedKey(F(2));
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(Glyph(c, 50, 10), 0xC9);
        EXPECT_EQ(Glyph(c, 70, 15), 0xBC);  // 13 + two drives
        EXPECT_EQ(At(c, 51, 11, 19), "Choose TR-DOS drive");
        EXPECT_EQ(At(c, 52, 13, 16), "A   5.25in. 360K");
        EXPECT_EQ(At(c, 52, 14, 16), "B   5.25in. 1.2M");
        EXPECT_EQ(Attr(c, 52, 13) & 0x0F, 14);  // the letter in highlight
        b.FeedKey(Ch('C'));                      // not listed: ignored
        b.FeedKey(Ch('b'));
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, kTrCol, 2, 8), "ploader ");
        EXPECT_EQ(Row(c, 11).find("Choose"), std::string::npos);
        b.FeedKey(kTab);
        b.FeedKey(F(2));
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(Glyph(c, 10, 10), 0xC9);
        EXPECT_EQ(Glyph(c, 30, 13), 0xBC);
        EXPECT_EQ(At(c, 11, 11, 19), "Choose PC-DOS drive");
        // Row 3 of a window with two inner rows is clamped to row 2.
        EXPECT_EQ(At(c, 17, 12, 5), "A - E");
        b.FeedKey(Ch('Z'));
        b.FeedKey(kEsc);
      })
      .Then([](Console& c, auto&) {
        EXPECT_EQ(Row(c, 11).find("Choose"), std::string::npos);
        EXPECT_EQ(At(c, 1, 22, 3), "C:\\");
      });
  EXPECT_EQ(run.Go(), 0);
}

TEST_F(ProgramTest, DosShellComesBackToThePanelsAsTheyWere) {
  struct Case { const char* comspec; };
  for (const Case& c : {Case{"COMSPEC=/bin/true"}, Case{"COMSPEC=C:\\NOPE.COM"}, Case{"PATH=/bin"}}) {
    SCOPED_TRACE(c.comspec);
    TolvarRun run(PcDir(), image_);
    std::string before;
    run.Then([&before](Console& con, auto& b) {
         before.clear();
         for (int r = 0; r < 25; ++r) before += Row(con, r) + "\n";
         b.FeedKey(F(3));
       })
        .Then([&before](Console& con, auto&) {
          std::string after;
          for (int r = 0; r < 25; ++r) after += Row(con, r) + "\n";
          EXPECT_EQ(after, before);
        });
    EXPECT_EQ(run.Go({c.comspec}), 0);
  }
}

// In the DOS shell the file layer stops on errors: a directory removed in the shell
// ends the program when it cannot go back, and the exit procedure still runs.
TEST_F(ProgramTest, DirectoryRemovedInTheShellIsAFatalStop) {
  fs::create_directories(PcDir() / "SUB");
  const fs::path script = tmp_.path() / "rm.sh";
  {
    std::ofstream s(script);
    s << "#!/bin/sh\ncd .. && rmdir SUB\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, kEnter}).Then([](Console& c, auto& b) {
    EXPECT_EQ(At(c, 1, 22, 6), "C:\\SUB");
    b.FeedKey(F(3));
  });
  testing::internal::CaptureStdout();
  const int code = run.Go({"COMSPEC=" + script.string()});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("ChDir"), std::string::npos) << out;
  EXPECT_NE(out.find("path not found"), std::string::npos) << out;
  EXPECT_EQ(run.program().dos().GetCurrentDirectory(), "C:\\");
  EXPECT_EQ(run.program().console().CurrentWindow(), tol::console::screenWindow);
}

TEST_F(ProgramTest, CopiesAskBeforeReplacing) {
  WriteBytes(PcDir() / "BOOT.$B", {'o', 'l', 'd'});
  TolvarRun run(PcDir(), image_);
  run.Keys({F(5), kEnter})
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(At(c, 31, 13, 18), "Output file exists");
        b.FeedKey(Ch('n'));  // keep the old file
      })
      .Keys({kTab, F(5), kEnter})  // BOOT.$B is no archive file: the message, then a key
      .Keys({Ch(' ')})
      .Keys({kTab, F(5), kEnter})
      .Keys({Ch('y')})  // now overwrite it with the archive of boot
      .Keys({kTab, F(5), kEnter})
      .Then([](Console& c, auto& b) {
        EXPECT_NE(Row(c, 13).find("Output file exists"), std::string::npos);  // boot<B> exists on the disk
        b.FeedKey(Ch('y'));
      })
      .Then([](Console& c, auto&) {
        EXPECT_EQ(At(c, kTrCol, 22, 28), "Free sec: 2459; Del files: 2");
        EXPECT_EQ(At(c, kTrCol, 2, 6), "screen");  // the old boot is a deleted entry now
        EXPECT_EQ(At(c, kTrCol, 6, 4), "boot");    // and the new one the last
      });
  EXPECT_EQ(run.Go(), 0);
  EXPECT_EQ(Slurp(FindPc("BOOT.$B")).size(), 17u + 512);
  EXPECT_EQ(Entry(0)[0], 0x01);
  EXPECT_EQ(TrName(Entry(6)), "boot    ");
}

TEST_F(ProgramTest, ArchiveDataSizesThatAreNotWholeSectorsAndEmptyFiles) {
  // dataSize 1000: four sectors, the last 24 bytes of the fourth zero.
  const std::uint8_t name[] = {'o', 'd', 'd'};
  const auto header = td::EncodeArchiveHeader(td::MakeArchiveHeader(name, 'C', 40000, 999, 1000));
  std::vector<std::uint8_t> file(header.begin(), header.end());
  for (int i = 0; i < 1000; ++i) file.push_back(static_cast<std::uint8_t>(0x80 | (i & 0x7F)));
  WriteBytes(PcDir() / "ODD.$C", file);
  TolvarRun run(PcDir(), image_);
  run.Keys({kEnd, F(5), kEnter})         // "empty": an archive file of the header alone
      .Keys({kTab, kEnd, F(5), kEnter})  // ODD.$C onto the disk as "odd"
      .Keys({kHome, F(5)})
      .Text("empty2\n")                  // EMPTY.$B back as "empty2"
      .Then([](Console& c, auto&) {
        EXPECT_EQ(At(c, kTrCol, 7, 32), "odd       C        999    40000 ");
        EXPECT_EQ(At(c, kTrCol, 8, 32), "empty2    B          0        0 ");
      });
  EXPECT_EQ(run.Go(), 0);
  const auto empty = Slurp(FindPc("EMPTY.$B"));
  ASSERT_EQ(empty.size(), 17u);
  EXPECT_EQ(empty[14], 0);
  const auto odd = Entry(6);
  EXPECT_EQ(odd[13], 4);
  const auto data = Sectors(odd[15] * 16u + odd[14], 4);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1000, file.begin() + 17));
  EXPECT_TRUE(std::all_of(data.begin() + 1000, data.end(), [](std::uint8_t b) { return b == 0; }));
  // A file from an empty archive gets one sector of zero bytes, its length field 0,
  // so that no file of 0 sectors is ever on the disk.
  const auto empty2 = Entry(7);
  EXPECT_EQ(TrName(empty2), "empty2  ");
  EXPECT_EQ(empty2[13], 1);
  EXPECT_EQ(empty2[11] | empty2[12] << 8, 0);
  const auto zero = Sectors(empty2[15] * 16u + empty2[14], 1);
  EXPECT_TRUE(std::all_of(zero.begin(), zero.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(ProgramTest, AnEmptyArchiveComesBackWithItsNameTypeStartAndLength) {
  // A 17-byte archive from another tool: copied in and out again, it keeps its head
  // and carries one sector of body.
  const std::uint8_t name[] = {'n', 'o', 't', 'h', 'i', 'n', 'g'};
  const auto header = td::EncodeArchiveHeader(td::MakeArchiveHeader(name, 'C', 32768, 0, 0));
  WriteBytes(PcDir() / "NOTHING.$C", std::vector<std::uint8_t>(header.begin(), header.end()));
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, F(5), kEnter})       // onto the disk under its own name
      .Keys({kTab, kEnd, F(5)})        // and back, over the 17-byte file
      .Keys({kEnter})
      .Keys({kEnter});                 // "Overwrite?" yes
  EXPECT_EQ(run.Go(), 0);
  const auto back = Slurp(FindPc("NOTHING.$C"));
  ASSERT_EQ(back.size(), 17u + 256);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 13, header.begin()));  // name, type, start, length
  EXPECT_EQ(back[13], 0);
  EXPECT_EQ(back[14], 1);
  EXPECT_TRUE(std::all_of(back.begin() + 17, back.end(), [](std::uint8_t b) { return b == 0; }));
}

// Real disks from other tools in the TR-DOS panel: the live entries in catalogue order,
// the status line from the disk-information sector; a disk that is not a TR-DOS disk
// says so when it is loaded, then gives an empty panel and zeros.
TEST_F(ProgramTest, RealDisksInTheTrPanel) {
  const fs::path base = TestData() / "trdos";
  if (!fs::is_directory(base)) GTEST_SKIP() << "test material absent: " << base;
  struct Case { const char* image; const char* driveType; };
  const Case cases[] = {
      {"fresh/format_80x2_ORACLE80.trd", "1.2M"}, {"fresh/format_40x2_ORACLE40.trd", "360K"},
      {"fresh/format_40x1_ORACLE40.trd", "1.2M"}, {"fresh/format_80x1_ORACLE80.trd", "1.2M"},
      {"images/full-catalogue.trd", "1.2M"},      {"images/one-deleted.trd", "1.2M"},
      {"images/92-files.trd", "1.2M"},            {"images/duplicate-names.trd", "1.2M"},
      {"images/not-trdos-type-00.trd", "1.2M"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const fs::path copy = tmp_.path() / "real.trd";
    fs::remove(copy);
    fs::copy_file(base / c.image, copy);
    const auto disk = Slurp(copy);
    const bool trdos = disk[2048 + 0xE7] == 0x10 && disk[2048 + 0xE3] >= 0x16 && disk[2048 + 0xE3] <= 0x19;
    std::vector<std::string> live;
    for (std::size_t i = 0; trdos && i < 128 && disk[16 * i] != 0; ++i)
      if (disk[16 * i] != 1) live.emplace_back(disk.begin() + 16 * i, disk.begin() + 16 * i + 8);
    const std::string status =
        trdos ? "Free sec: " + std::to_string(disk[2048 + 0xE5] | (disk[2048 + 0xE6] << 8)) +
                    "; Del files: " + std::to_string(disk[2048 + 0xF4])
              : "Free sec: 0; Del files: 0";
    TolvarRun run(PcDir(), copy, {{"TOLVAR_A_TYPE", c.driveType}});
    if (!trdos) {
      run.Then([&](Console& con, auto& b) {
        std::string window;
        for (int r = 14; r <= 18; ++r) window += Row(con, r) + "\n";
        EXPECT_NE(window.find("Not a TR-DOS disk"), std::string::npos) << window;
        b.FeedKey(kEnter);
      });
    }
    run.Then([&](Console& con, auto& b) {
         EXPECT_EQ(At(con, kTrCol, 22, status.size()), status);
         for (std::size_t k = 0; k < 19; ++k)
           EXPECT_EQ(At(con, kTrCol, 2 + static_cast<int>(k), 8), k < live.size() ? live[k] : std::string(8, ' '));
         b.FeedKey(kEnd);
       })
        .Then([&](Console& con, auto&) {
          if (live.empty()) return;
          const int row = 1 + static_cast<int>(std::min<std::size_t>(live.size(), 19));
          EXPECT_EQ(At(con, kTrCol, row, 8), live.back());
          EXPECT_EQ(Attr(con, kTrCol, row), kBarAttr);
        });
    EXPECT_EQ(run.Go(), 0);
  }
}

TEST_F(ProgramTest, PcRenameOntoAPatternRemovesNothing) {
  WriteBytes(PcDir() / "A.TXT", {'a'});
  WriteBytes(PcDir() / "B.TXT", {'b'});
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, F(6)})
      .Text("C:\\*.TXT\n")
      .Keys({Ch('y')})                                       // "Output file exists": yes
      .Then([](Console&, auto& b) { b.FeedKey(Ch(' ')); });  // DOS refuses the name
  EXPECT_EQ(run.Go(), 0);
  EXPECT_EQ(Slurp(FindPc("A.TXT")), std::vector<std::uint8_t>{'a'});
  EXPECT_EQ(Slurp(FindPc("B.TXT")), std::vector<std::uint8_t>{'b'});
}

TEST_F(ProgramTest, PcDeleteAndReread) {
  WriteBytes(PcDir() / "A.TXT", {'a'});
  WriteBytes(PcDir() / "B.TXT", {'b'});
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, kDown, F(8)})
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(Glyph(c, 4, 10), 0xC9);
        EXPECT_EQ(Glyph(c, 75, 15), 0xBC);
        EXPECT_EQ(At(c, 4 + 29, 11, 13), "Delete PC-DOS");
        EXPECT_EQ(At(c, 4 + 31, 12, 8), "C:\\B.TXT");
        EXPECT_EQ(At(c, 4 + 28, 14, 14), "Are you sure ?");
        b.FeedKey(F(1));  // an extended key answers no
      })
      .Keys({F(8)})
      .Keys({Ch('Y')})
      .Then([this](Console& c, auto& b) {
        EXPECT_EQ(At(c, 1, 2, 13), "A         TXT");
        EXPECT_EQ(At(c, 1, 3, 13), std::string(13, ' '));
        WriteBytes(PcDir() / "C.TXT", {'c'});  // changed behind the panel's back
        b.FeedKey(kDown);
        b.FeedKey(F(4));
      })
      .Then([](Console& c, auto&) {
        EXPECT_EQ(At(c, 1, 3, 13), "C         TXT");
        EXPECT_EQ(Attr(c, 1, 2), kBarAttr);  // after a reread the bar is on the first entry
        EXPECT_EQ(Attr(c, 1, 3), kPanelAttr);
      });
  EXPECT_EQ(run.Go(), 0);
  EXPECT_TRUE(FindPc("B.TXT").empty());
  EXPECT_FALSE(FindPc("A.TXT").empty());
}

// Esc during the data loop stops a copy early: an archive file written so far is
// erased (it would announce data it does not hold); a TR-DOS file keeps what was
// copied, at least one sector.
TEST_F(ProgramTest, EscStopsACopy) {
  const std::uint8_t name[] = {'b', 'i', 'g'};
  const auto header = td::EncodeArchiveHeader(td::MakeArchiveHeader(name, 'C', 32768, 12000, 47 * 256));
  std::vector<std::uint8_t> big(header.begin(), header.end());
  big.resize(17 + 47 * 256, 0x5A);
  WriteBytes(PcDir() / "BIG.$C", big);
  TolvarRun run(PcDir(), image_);
  run.Keys({kDown, kDown, F(5)})
      .Keys({kEnter, kEsc})  // Enter takes the name; Esc waits until the data loop looks
      .Keys({kTab, F(5)})
      .Then([](Console&, auto& b) {
        b.FeedText("game2\n");
        b.FeedKey(kEsc);
      })
      .Then([](Console& c, auto&) {
        EXPECT_EQ(At(c, kTrCol, 7, 32), "game2     C      12000    32768 ");
        EXPECT_EQ(At(c, kTrCol, 22, 28), "Free sec: 2460; Del files: 1");
      });
  EXPECT_EQ(run.Go(), 0);
  EXPECT_TRUE(FindPc("GAME.$C").empty());
  EXPECT_EQ(TrName(Entry(6)), "game2   ");
  EXPECT_EQ(Entry(6)[13], 1);  // no sector was written: one of zero bytes
}

// A copy onto a disk without room (too few free sectors, or a full catalogue) leaves the
// disk's catalogue as it was and says why; so does an archive whose body is shorter than
// its header says.
TEST_F(ProgramTest, FailedCopiesToTrDosSayWhyAndChangeNothing) {
  const fs::path archives = TestData() / "trdos" / "archives";
  if (!fs::exists(archives)) GTEST_SKIP() << "test material absent: " << archives;
  struct Case { const char* image; const char* archive; const char* reason; };
  const Case cases[] = {
      {"92-files.trd", "WC109B.$C", "TR-DOS disk full"},  // 124 sectors onto 47 free
      {"full-catalogue.trd", "WC109B.$C", "TR-DOS catalogue full"},
      {"one-deleted.trd", "short-body-a1C0.$C", "Archive file too short"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.image);
    fs::remove_all(PcDir());
    fs::create_directories(PcDir());
    fs::copy_file(archives / k.archive, PcDir() / k.archive);
    const fs::path copy = tmp_.path() / "full.trd";
    fs::remove(copy);
    fs::copy_file(TestData() / "trdos" / "images" / k.image, copy);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);  // not write-protected
    const auto before = Slurp(copy);
    TolvarRun run(PcDir(), copy);
    run.Keys({kTab, F(5), kEnter})
        .Then([&k](Console& c, auto& b) {
          EXPECT_NE(Row(c, 15).find(k.reason), std::string::npos) << Row(c, 15);
          EXPECT_NE(Row(c, 16).find(" Press any key to continue"), std::string::npos) << Row(c, 16);
          b.FeedKey(Ch('x'));
        })
        .Then([](Console& c, auto&) {
          for (int row = 10; row <= 18; ++row) {
            EXPECT_EQ(Row(c, row).find("Copy from"), std::string::npos);
            EXPECT_EQ(Row(c, row).find("TR-DOS "), std::string::npos);
          }
        });
    EXPECT_EQ(run.Go(), 0);
    const auto after = Slurp(copy);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 2304, after.begin()));
  }
}

// A read-only image is a write-protected disk: the write is asked about, Fail ends the
// copy and the disk stays as it was.
TEST_F(ProgramTest, WriteProtectedDiskIsAskedAbout) {
  const std::uint8_t name[] = {'n', 'e', 'w'};
  const auto header = td::EncodeArchiveHeader(td::MakeArchiveHeader(name, 'C', 0, 256, 256));
  std::vector<std::uint8_t> file(header.begin(), header.end());
  file.resize(17 + 256, 0x55);
  WriteBytes(PcDir() / "NEW.$C", file);
  fs::permissions(image_, fs::perms::owner_read);
  const auto before = Slurp(image_);
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, F(5), kEnter}).Then([](Console& c, auto& b) {
    EXPECT_NE(Row(c, 15).find("Floppy write protected"), std::string::npos) << Row(c, 15);
    b.FeedKey(Ch('F'));
  });
  EXPECT_EQ(run.Go(), 0);
  EXPECT_EQ(Slurp(image_), before);
}

// A file copied onto an SCL disk is in the SCL file: a later run (and trtest, another
// process) shows it, and the file's check sum is the sum of its bytes.
TEST_F(ProgramTest, CopyOntoAnSclDiskIsThereForTheNextRun) {
  const fs::path scl = TestData() / "trdos" / "formats" / "zxword.scl";
  const fs::path arc = TestData() / "trdos" / "archives" / "UMT2_3.$B";
  if (!fs::exists(scl) || !fs::exists(arc)) GTEST_SKIP() << "test material absent: " << scl;
  const fs::path image = tmp_.path() / "game.scl";
  WriteBytes(image, Slurp(scl));
  fs::copy_file(arc, PcDir() / "UMT2_3.$B");
  {
    TolvarRun run(PcDir(), image);
    run.Keys({kTab, F(5)})
        .Then([](Console&, auto& b) { b.FeedText("umt2\n"); })
        .Then([](Console& c, auto&) {
          EXPECT_EQ(At(c, kTrCol, 9, 11), "umt2      B");
          EXPECT_EQ(At(c, kTrCol, 22, 28), "Free sec: 2216; Del files: 0");
        });
    EXPECT_EQ(run.Go(), 0);
  }
  const auto bytes = Slurp(image);
  ASSERT_GT(bytes.size(), 13u);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 4 < bytes.size(); ++i) sum += bytes[i];
  const std::size_t end = bytes.size() - 4;
  EXPECT_EQ(bytes[end] | bytes[end + 1] << 8 | bytes[end + 2] << 16 | std::uint32_t(bytes[end + 3]) << 24, sum);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "SINCLAIR");
  EXPECT_EQ(bytes[8], 8);
  EXPECT_EQ(std::string(bytes.begin() + 9 + 7 * 14, bytes.begin() + 9 + 7 * 14 + 8), "umt2    ");
  {
    TolvarRun again(PcDir(), image);
    again.Then([](Console& c, auto&) {
      EXPECT_EQ(At(c, kTrCol, 2, 8), "ploader ");
      EXPECT_EQ(At(c, kTrCol, 9, 11), "umt2      B");
    });
    EXPECT_EQ(again.Go(), 0);
  }
  const fs::path trtest = fs::path(TOL_BINARY_DIR) / "trtest" / "trtest";
  if (!fs::exists(trtest)) return;
  const std::string command = "printf '4\\n0\\n' | '" + trtest.string() + "' '" + image.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  ::pclose(pipe);
  EXPECT_NE(out.find("umt2     B"), std::string::npos) << out;
}

// Enter on an image file in the PC-DOS panel puts it into the TR-DOS panel's drive.
TEST_F(ProgramTest, EnterOnAnImageFileInsertsItIntoTheTrDrive) {
  const fs::path udi = TestData() / "trdos" / "formats" / "zxword.udi";
  if (!fs::exists(udi)) GTEST_SKIP() << "test material absent: " << udi;
  WriteBytes(PcDir() / "zxword.udi", Slurp(udi));
  TolvarRun run(PcDir(), image_);
  run.Keys({kTab, kEnter}).Then([](Console& c, auto&) {
    EXPECT_EQ(Glyph(c, kTrCol, 21), 0xCD);   // the TR-DOS panel is active
    EXPECT_EQ(At(c, kTrCol, 2, 8), "ploader ");
    EXPECT_EQ(At(c, kTrCol, 8, 8), "ZXW2.6mh");
    EXPECT_EQ(At(c, kTrCol, 22, 28), "Free sec: 2238; Del files: 0");
  });
  EXPECT_EQ(run.Go(), 0);
}

// The TR-DOS panel's bottom border names the image in its drive and its format, the
// name shortened in the middle to fit; an image put in by Enter that holds no TR-DOS
// disk says so at once, and the border names it too.
TEST_F(ProgramTest, TrPanelBorderNamesTheImageAndANonTrDosImageSaysSo) {
  const fs::path voron = TestData() / "trdos/formats/VORON1.FDI";
  if (!fs::exists(voron)) GTEST_SKIP() << "test material not found: " << voron;
  const fs::path image = tmp_.path() / "a-disk-image-with-a-rather-long-name.trd";
  fs::copy_file(image_, image);
  fs::copy_file(voron, PcDir() / "VORON1.FDI");
  TolvarRun run(PcDir(), image);
  run.Then([](Console& c, auto& b) {
       // 32 columns: " ", 24 of the name, " (TRD) ".
       EXPECT_EQ(At(c, 47, 23, 32), " a-disk-imag..ng-name.trd (TRD) ");
       EXPECT_EQ(Glyph(c, 46, 23), 0xC8);
       EXPECT_NE(Row(c, 0).find(" TR DOS "), std::string::npos);
       b.FeedKey(kTab);
       b.FeedKey(kEnter);
     })
      .Then([](Console& c, auto& b) {
        std::string window;
        for (int r = 14; r <= 18; ++r) window += Row(c, r) + "\n";
        EXPECT_NE(window.find("Not a TR-DOS disk"), std::string::npos) << window;
        b.FeedKey(kEnter);
      })
      .Then([](Console& c, auto& b) {
        EXPECT_NE(Row(c, 23).find(" VORON1.FDI (FDI) "), std::string::npos) << Row(c, 23);
        EXPECT_EQ(At(c, kTrCol, 22, 25), "Free sec: 0; Del files: 0");
        b.FeedKey(F(10));
      });
  EXPECT_EQ(run.Go(), 0);
}

// The layout follows the display: at 132 x 43 the TR-DOS panel takes columns 72 to 131
// and the PC-DOS panel 0 to 71, the lists 37 rows, the key bar the last row; an open
// dialog stays open, where it was and on top; back at 80 x 25 the screen is the very one
// of the start, and at 80 x 24 the panels end a row higher.
TEST_F(ProgramTest, ScreenFollowsTheDisplaysSize) {
  TolvarRun run(PcDir(), image_);
  std::vector<std::string> start;
  run.Then([&](Console& c, auto& b) {
       for (int r = 0; r < 25; ++r) start.push_back(Row(c, r));
       b.FeedKey(F(8));  // the delete question stays open through the resizes
     })
      .Then([](Console& c, auto& b) {
        EXPECT_NE(Row(c, 11).find("Delete"), std::string::npos) << Row(c, 11);
        b.Resize({132, 43});
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(c.Columns(), 132);
        EXPECT_EQ(c.Rows(), 43);
        EXPECT_EQ(Glyph(c, 72, 0), 0xC9);   // the active TR-DOS panel
        EXPECT_EQ(Glyph(c, 131, 41), 0xBC);
        EXPECT_EQ(Glyph(c, 71, 41), 0xD9);  // the PC-DOS panel
        EXPECT_EQ(At(c, 73, 2, 4), "boot");
        EXPECT_EQ(At(c, 73, 40, 14), "Free sec: 2461");
        EXPECT_EQ(Row(c, 42).substr(0, 16), "1Help   2ChDrv  ");
        EXPECT_NE(Row(c, 11).find("Delete"), std::string::npos) << Row(c, 11);  // where it was, on top
        b.Resize({80, 25});
      })
      .Then([&](Console& c, auto& b) {
        EXPECT_NE(Row(c, 11).find("Delete"), std::string::npos) << Row(c, 11);
        b.FeedKey(kEsc);
      })
      .Then([&](Console& c, auto& b) {
        for (int r = 0; r < 25; ++r) EXPECT_EQ(Row(c, r), start[static_cast<std::size_t>(r)]) << r;
        b.Resize({80, 24});
      })
      .Then([](Console& c, auto& b) {
        EXPECT_EQ(Row(c, 23).substr(0, 16), "1Help   2ChDrv  ");
        EXPECT_EQ(Glyph(c, 79, 22), 0xBC);
        EXPECT_EQ(At(c, kTrCol, 21, 14), "Free sec: 2461");
        b.FeedKey(F(10));
      });
  EXPECT_EQ(run.Go(), 0);
}
