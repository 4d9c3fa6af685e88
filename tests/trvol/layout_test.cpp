// The catalogue image operations on plain byte arrays (the records
// themselves are tested with the TR-DOS format, tests/trdos).
#include <gtest/gtest.h>

#include <vector>

#include "trdisk/trvol/tr_catalogue.h"
#include "trdisk/trvol/tr_layout.h"

namespace tol::trdisk {
namespace {

// ---- Catalogue image ------------------------------------------------------

SystemImage EmptyImage(std::uint8_t typeByte = 0x16) {
  SystemImage img{};
  std::array<std::uint8_t, kTrackBytes> t{};
  BuildFreshSystemTrack(DiskTypeOfByte(typeByte).code, "TEST", t);
  std::copy_n(t.begin(), img.size(), img.begin());
  return img;
}

// Lays files of the given sizes back to back; names F0, F1, ...
SystemImage ImageWithFiles(const std::vector<unsigned>& sizes, std::uint8_t type = 'C') {
  SystemImage img = EmptyImage();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const IndexResult r = CreateInImage(img, PadName("F" + std::to_string(i)), type, 2560);
    EXPECT_EQ(r.error, errOk);
    ApplyGrow(img, r.index, static_cast<std::uint16_t>(sizes[i]));
  }
  return img;
}

TEST(Catalogue, FindOnEmptyCatalogue) {
  const SystemImage img = EmptyImage();
  const IndexResult r = FindInImage(img, PadName("X"), 'B');
  EXPECT_EQ(r.error, errNotFound);
  EXPECT_EQ(r.index, kNoIndex);
}

TEST(Catalogue, CreateOfNameThatExistsTwiceDeletesBoth) {
  SystemImage img = ImageWithFiles({3, 4});
  // Two live entries with the same name and type, then one more file.
  PutEntry(img, 1, [&] { CatalogueEntry e = EntryAt(img, 1); e.name = PadName("F0"); return e; }());
  const IndexResult r = CreateInImage(img, PadName("F0"), 'C', 2560);
  ASSERT_EQ(r.error, errOk);
  EXPECT_EQ(r.index, 2);
  EXPECT_EQ(img[0], kDeletedMarker);
  EXPECT_EQ(img[16], kDeletedMarker);
  const DiskInfo d = InfoOf(img);
  EXPECT_EQ(d.deletedCount, 2);
  EXPECT_EQ(d.fileCount, 3);
  const CatalogueEntry e = EntryAt(img, 2);
  EXPECT_EQ(e.FirstLogical(), 16 + 7);
  EXPECT_EQ(e.sectorCount, 0);
}

TEST(Catalogue, CreateOnFullCatalogue) {
  SystemImage img = ImageWithFiles(std::vector<unsigned>(128, 1));
  const IndexResult r = CreateInImage(img, PadName("NEW"), 'C', 2560);
  EXPECT_EQ(r.error, errCatalogueFull);
  EXPECT_EQ(r.index, kNoIndex);
}

TEST(Catalogue, NamesMatchByteForByteWithType) {
  SystemImage img = ImageWithFiles({1});
  RenameInImage(img, PadName("F0"), PadName("abc"), 'C');
  EXPECT_EQ(FindInImage(img, PadName("abc"), 'C').index, 0);
  EXPECT_EQ(FindInImage(img, PadName("ABC"), 'C').error, errNotFound);
  EXPECT_EQ(FindInImage(img, PadName("abc"), 'B').error, errNotFound);
  // A deleted entry does not answer to its old name.
  EXPECT_EQ(DeleteInImage(img, PadName("abc"), 'C'), errOk);
  EXPECT_EQ(FindInImage(img, PadName("abc"), 'C').error, errNotFound);
  EXPECT_EQ(InfoOf(img).deletedCount, 1);
  EXPECT_EQ(InfoOf(img).fileCount, 1);
}

TEST(Catalogue, GrowChecks) {
  SystemImage img = ImageWithFiles({0});
  struct Case { std::uint16_t first; std::uint16_t count; std::uint16_t free; VolErrorCode want; std::uint16_t grow; };
  const Case cases[] = {
      {0, 1000, 2544, errOk, 4},
      {0, 4096, 15, errDiskFull, 16},
      {0, 65280, 2544, errOk, 255},
      {0, 65535, 2544, errFileTooLarge, 256},  // 256 sectors: past the 8-bit count
      {255, 1, 2544, errFileTooLarge, 256},
  };
  for (const Case& c : cases) {
    DiskInfo d = InfoOf(img);
    d.freeSectors = c.free;
    PutInfo(img, d);
    const GrowPlan p = PlanGrow(img, 0, c.first, c.count, 2560);
    EXPECT_EQ(p.error, c.want) << c.first << "+" << c.count;
    EXPECT_EQ(p.grow, c.grow) << c.first << "+" << c.count;
  }
  EXPECT_EQ(PlanGrow(img, 1, 0, 1, 2560).error, errBadIndex);
}

// ---- Squeeze planning ------------------------------------------------------

struct Move { std::uint16_t count, dst, src; };

VolErrorCode RunSqueeze(SystemImage& img, std::vector<Move>& moves, bool& moved, int failAt = -1) {
  return SqueezeImage(img, 2560, [&](std::uint16_t c, std::uint16_t d, std::uint16_t s) {
    if (static_cast<int>(moves.size()) == failAt) return errAborted;
    moves.push_back({c, d, s});
    return errOk;
  }, nullptr, moved);
}

TEST(Squeeze, NoDeletedEntriesRecomputesInfo) {
  SystemImage img = ImageWithFiles({10, 20});
  DiskInfo d = InfoOf(img);
  d.freeSectors = 7;  // stale
  d.deletedCount = 3;
  PutInfo(img, d);
  std::vector<Move> moves;
  bool moved = true;
  EXPECT_EQ(RunSqueeze(img, moves, moved), errOk);
  EXPECT_TRUE(moves.empty());
  EXPECT_FALSE(moved);
  d = InfoOf(img);
  EXPECT_EQ(d.freeSectors, 2560 - 46);
  EXPECT_EQ(d.deletedCount, 0);
  EXPECT_EQ(d.fileCount, 2);
  EXPECT_EQ(d.FirstFreeLogical(), 46);
}

TEST(Squeeze, EveryEntryDeleted) {
  SystemImage img = ImageWithFiles({10, 20, 5});
  for (std::size_t i = 0; i < 3; ++i) img[i * 16] = kDeletedMarker;
  std::vector<Move> moves;
  bool moved = false;
  EXPECT_EQ(RunSqueeze(img, moves, moved), errOk);
  EXPECT_TRUE(moves.empty());
  const DiskInfo d = InfoOf(img);
  EXPECT_EQ(d.fileCount, 0);
  EXPECT_EQ(d.FirstFreeLogical(), 16);
  EXPECT_EQ(d.freeSectors, 2544);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(img[i * 16], kEndMarker) << i;
}

TEST(Squeeze, MovesFilesDownAndClosesTheCatalogue) {
  // live 5, deleted 10, live 40, deleted 0, live 0, live 3
  SystemImage img = ImageWithFiles({5, 10, 40, 0, 0, 3});
  img[1 * 16] = kDeletedMarker;
  img[3 * 16] = kDeletedMarker;
  std::vector<Move> moves;
  bool moved = false;
  ASSERT_EQ(RunSqueeze(img, moves, moved), errOk);
  EXPECT_TRUE(moved);
  // F2 moves down by less than its length: it goes through the free space
  // behind the data (74) and from there to its place.
  ASSERT_EQ(moves.size(), 4u);
  EXPECT_EQ(moves[0].count, 40);
  EXPECT_EQ(moves[0].dst, 74);
  EXPECT_EQ(moves[0].src, 31);
  EXPECT_EQ(moves[1].count, 40);
  EXPECT_EQ(moves[1].dst, 21);
  EXPECT_EQ(moves[1].src, 74);
  EXPECT_EQ(moves[2].count, 0);   // 0-sector file: only its entry changes
  EXPECT_EQ(moves[3].count, 3);
  EXPECT_EQ(moves[3].dst, 61);
  EXPECT_EQ(moves[3].src, 71);
  const DiskInfo d = InfoOf(img);
  EXPECT_EQ(d.fileCount, 4);
  EXPECT_EQ(d.FirstFreeLogical(), 64);
  EXPECT_EQ(d.freeSectors, 2560 - 64);
  EXPECT_EQ(EntryAt(img, 1).name, PadName("F2"));
  EXPECT_EQ(EntryAt(img, 1).FirstLogical(), 21);
  EXPECT_EQ(EntryAt(img, 3).name, PadName("F5"));
  // Slot 4 is the new end; the stale slot behind it ends the catalogue too.
  EXPECT_EQ(img[4 * 16], kEndMarker);
  EXPECT_EQ(img[5 * 16], kEndMarker);
  // The next CreateFile lands in slot 4, the one after that in slot 5.
  EXPECT_EQ(CreateInImage(img, PadName("N1"), 'C', 2560).index, 4);
  EXPECT_EQ(CreateInImage(img, PadName("N2"), 'C', 2560).index, 5);
  EXPECT_EQ(InfoOf(img).fileCount, 6);
}

TEST(Squeeze, DeletedOnlyAtTheEnd) {
  SystemImage img = ImageWithFiles({5, 6, 7});
  img[2 * 16] = kDeletedMarker;
  std::vector<Move> moves;
  bool moved = false;
  ASSERT_EQ(RunSqueeze(img, moves, moved), errOk);
  EXPECT_TRUE(moves.empty());
  EXPECT_EQ(img[2 * 16], kEndMarker);
  EXPECT_EQ(InfoOf(img).fileCount, 2);
  EXPECT_EQ(InfoOf(img).FirstFreeLogical(), 27);
}

TEST(Squeeze, FullCatalogueWithLastDeleted) {
  SystemImage img = ImageWithFiles(std::vector<unsigned>(128, 1));
  img[127 * 16] = kDeletedMarker;
  std::vector<Move> moves;
  bool moved = false;
  ASSERT_EQ(RunSqueeze(img, moves, moved), errOk);
  EXPECT_TRUE(moves.empty());
  EXPECT_EQ(InfoOf(img).fileCount, 127);
  EXPECT_EQ(img[127 * 16], kEndMarker);
}

TEST(Squeeze, FailureKeepsAConsistentImage) {
  SystemImage img = ImageWithFiles({5, 10, 4, 6});
  img[1 * 16] = kDeletedMarker;
  const DiskInfo before = InfoOf(img);
  std::vector<Move> moves;
  bool moved = false;
  EXPECT_EQ(RunSqueeze(img, moves, moved, 1), errAborted);
  EXPECT_TRUE(moved);
  EXPECT_EQ(EntryAt(img, 1).name, PadName("F2"));
  EXPECT_EQ(EntryAt(img, 1).FirstLogical(), 21);
  EXPECT_EQ(img[2 * 16], kDeletedMarker);  // old slot of the moved file
  EXPECT_EQ(EntryAt(img, 3).name, PadName("F3"));  // the failed one keeps its entry
  EXPECT_EQ(EntryAt(img, 3).FirstLogical(), 35);
  const DiskInfo after = InfoOf(img);
  EXPECT_EQ(after.fileCount, before.fileCount);
  EXPECT_EQ(after.freeSectors, before.freeSectors);
  EXPECT_EQ(after.FirstFreeLogical(), before.FirstFreeLogical());
}

TEST(Squeeze, RefusesACatalogueOutOfDiskOrder) {
  struct Case { const char* what; std::uint8_t track, sector, count; };
  // F2 would have to move: its entry names a place below where it belongs,
  // or data past the disk's end.
  const Case cases[] = {{"below its place", 1, 2, 4}, {"past the end", 159, 14, 4}};
  for (const Case& c : cases) {
    SystemImage img = ImageWithFiles({5, 10, 4});
    img[1 * 16] = kDeletedMarker;
    CatalogueEntry e = EntryAt(img, 2);
    e.firstTrack = c.track;
    e.firstSector = c.sector;
    e.sectorCount = c.count;
    PutEntry(img, 2, e);
    const SystemImage before = img;
    std::vector<Move> moves;
    bool moved = true;
    EXPECT_EQ(RunSqueeze(img, moves, moved), errBadLayout) << c.what;
    EXPECT_TRUE(moves.empty());
    EXPECT_FALSE(moved);
    EXPECT_EQ(img, before) << c.what;
  }
}

// A disk of sector tags: each data sector holds the number of the sector it
// first lay in, so a file is intact when its run holds its own original tags.
struct TagDisk {
  explicit TagDisk(std::uint16_t total) : tags(total) {
    for (std::size_t s = 0; s < tags.size(); ++s) tags[s] = static_cast<std::uint32_t>(s);
  }
  // Every live entry of `img` names the tags it had in `original`.
  bool Intact(const SystemImage& img, const SystemImage& original) const {
    for (std::size_t i = 0; i < kCatalogueEntries && img[i * 16] != kEndMarker; ++i) {
      if (img[i * 16] == kDeletedMarker) continue;
      const CatalogueEntry e = EntryAt(img, i);
      const IndexResult was = FindInImage(original, e.name, e.type);
      if (was.error != errOk) return false;
      const unsigned from = EntryAt(original, was.index).FirstLogical();
      for (unsigned k = 0; k < e.sectorCount; ++k)
        if (e.FirstLogical() + k >= tags.size() || tags[e.FirstLogical() + k] != from + k) return false;
    }
    return true;
  }
  std::vector<std::uint32_t> tags;
};

TEST(Squeeze, TheCommittedCatalogueNamesIntactDataAfterEverySectorWrite) {
  // A stop after any sector write must find the last committed catalogue
  // naming every live file's own data.
  struct Case { const char* what; std::vector<unsigned> sizes; std::vector<std::size_t> deleted; };
  const Case cases[] = {
      {"small gaps under large files", {5, 3, 40, 2, 30, 7, 1}, {1, 3}},
      {"gap larger than the files", {50, 4, 4, 4}, {0}},
      {"every other file deleted", {6, 9, 6, 9, 6, 9, 6, 9}, {0, 2, 4, 6}},
      {"zero-sector files", {4, 0, 20, 0, 3}, {1, 3}},
  };
  for (const Case& c : cases) {
    SystemImage img = ImageWithFiles(c.sizes);
    for (std::size_t i : c.deleted) img[i * 16] = kDeletedMarker;
    const SystemImage original = img;
    TagDisk disk(2560);
    SystemImage committed = img;
    bool intact = true;
    unsigned commits = 0;
    bool moved = false;
    const VolErrorCode err = SqueezeImage(
        img, 2560,
        [&](std::uint16_t count, std::uint16_t dst, std::uint16_t src) {
          std::vector<std::uint32_t> piece(disk.tags.begin() + src, disk.tags.begin() + src + count);
          for (unsigned k = 0; k < count; ++k) {
            disk.tags[dst + k] = piece[k];
            intact = intact && disk.Intact(committed, original);
          }
          return errOk;
        },
        [&] {
          committed = img;
          ++commits;
          intact = intact && disk.Intact(committed, original);
          return errOk;
        },
        moved);
    EXPECT_EQ(err, errOk) << c.what;
    EXPECT_TRUE(intact) << c.what;
    EXPECT_GT(commits, 0u) << c.what;
    EXPECT_TRUE(disk.Intact(img, original)) << c.what;
    std::size_t live = c.sizes.size() - c.deleted.size();
    EXPECT_EQ(InfoOf(img).fileCount, live) << c.what;
  }
}

TEST(Squeeze, WithoutRoomBehindTheDataAnOverlappingMoveIsMadeInPlace) {
  // 44 sectors free behind the data: no room for a copy of any file that moves.
  std::vector<unsigned> sizes = {5, 200};
  sizes.resize(11, 255);
  SystemImage img = ImageWithFiles(sizes);
  img[0] = kDeletedMarker;
  std::vector<Move> moves;
  bool moved = false;
  ASSERT_EQ(RunSqueeze(img, moves, moved), errOk);
  ASSERT_EQ(moves.size(), 10u);
  EXPECT_EQ(moves[0].count, 200);
  EXPECT_EQ(moves[0].dst, 16);
  EXPECT_EQ(moves[0].src, 21);
  EXPECT_EQ(InfoOf(img).FirstFreeLogical(), 2511);
}

TEST(Squeeze, RefusesLiveFilesThatDoNotFitOnTheDisk) {
  // Eleven files of 255 sectors claim more than the disk holds; nothing has
  // to move, but the first free place would lie past the last track.
  SystemImage img = EmptyImage();
  for (unsigned i = 0; i < 12; ++i) {
    CatalogueEntry e;
    e.name = PadName("B" + std::to_string(i));
    e.type = 'C';
    e.sectorCount = 255;
    e.firstTrack = TrackOf(static_cast<std::uint16_t>(16 + 255 * i));
    e.firstSector = SectorOf(static_cast<std::uint16_t>(16 + 255 * i));
    PutEntry(img, i, e);
  }
  img[11 * 16] = kDeletedMarker;
  const SystemImage before = img;
  std::vector<Move> moves;
  bool moved = true;
  EXPECT_EQ(RunSqueeze(img, moves, moved), errBadLayout);
  EXPECT_TRUE(moves.empty());
  EXPECT_EQ(img, before);
}

TEST(Catalogue, NamesBeginningWithAMarkerAreNeverStored) {
  // 01h would make an entry that is deleted from the start (and uncounted);
  // a leading 00h is cut by the padding to an all-space name.
  SystemImage img = ImageWithFiles({3});
  const SystemImage before = img;
  const TrName deleted = {0x01, 'G', 'A', 'M', 'E', ' ', ' ', ' '};
  EXPECT_EQ(CreateInImage(img, deleted, 'B', 2560).error, errBadName);
  EXPECT_EQ(RenameInImage(img, PadName("F0"), deleted, 'C'), errBadName);
  EXPECT_EQ(img, before);
  const TrName ended = {0x00, 'G', 'A', 'M', 'E', ' ', ' ', ' '};
  const IndexResult r = CreateInImage(img, ended, 'B', 2560);
  ASSERT_EQ(r.error, errOk);
  EXPECT_EQ(EntryAt(img, r.index).name, PadName(""));
  EXPECT_EQ(InfoOf(img).deletedCount, 0);
}

TEST(Catalogue, CreateNeverPlacesAFileInsideThePreviousOne) {
  SystemImage img = ImageWithFiles({10});
  DiskInfo d = InfoOf(img);
  d.firstFreeTrack = 1;  // stale: inside F0's data
  d.firstFreeSector = 2;
  PutInfo(img, d);
  const IndexResult r = CreateInImage(img, PadName("NEW"), 'C', 2560);
  ASSERT_EQ(r.error, errOk);
  EXPECT_EQ(EntryAt(img, r.index).FirstLogical(), 26);
  EXPECT_EQ(InfoOf(img).FirstFreeLogical(), 26);
}

// The changes by index: each refuses an entry that is not there or not in the state it
// needs, and keeps the deleted count true.
TEST(Catalogue, ChangesByIndexCheckTheEntry) {
  SystemImage img = ImageWithFiles({3, 4});
  TrName raw{};
  raw.fill(' ');
  raw[0] = 'a';
  raw[1] = 0;  // kept as it is: PadName would end the name here
  struct Case {
    const char* what;
    VolErrorCode got, want;
  };
  const Case cases[] = {
      {"delete past the count", DeleteEntryInImage(img, 2), errBadIndex},
      {"undelete a live entry", UndeleteEntryInImage(img, 0, 'F'), errNotFound},
      {"rename to a marker", RenameEntryInImage(img, 0, PadName("\x01x"), 'C'), errBadName},
      {"rename with a NUL", RenameEntryInImage(img, 0, raw, 'B'), errOk},
      {"delete", DeleteEntryInImage(img, 1), errOk},
      {"delete again", DeleteEntryInImage(img, 1), errNotFound},
      {"rename a deleted entry", RenameEntryInImage(img, 1, PadName("z"), 'C'), errNotFound},
      {"undelete as a marker", UndeleteEntryInImage(img, 1, 0x00), errBadName},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(EntryAt(img, 0).name, raw);
  EXPECT_EQ(EntryAt(img, 0).type, 'B');
  EXPECT_EQ(InfoOf(img).deletedCount, 1);
  EXPECT_EQ(UndeleteEntryInImage(img, 1, 'F'), errOk);
  EXPECT_EQ(FindInImage(img, PadName("F1"), 'C').index, 1);
  EXPECT_EQ(InfoOf(img).deletedCount, 0);
  SetLabelInImage(img, PadName("LABEL"));
  EXPECT_EQ(InfoOf(img).volName, PadName("LABEL"));
}

}  // namespace
}  // namespace tol::trdisk
