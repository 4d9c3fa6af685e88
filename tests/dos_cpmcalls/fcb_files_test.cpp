// The FCB functions on real files in a temporary folder that is drive C:.
#include "platform/dos/cpmcalls/fcb_files.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/vandor/rig.h"

namespace tol::dos {
namespace {

using vandor::test::MakeDos;
using vandor::test::TempDir;

constexpr std::uint8_t driveC = 3;

class FcbTest : public ::testing::Test {
 protected:
  FcbTest() : dos_(MakeDos(dir_.path())), files_(*dos_) { files_.SetDta({memory_, dta_}); }

  // An FCB at `at` in the 64 KB memory with drive code and an 11-byte name.
  MemRef Fcb(std::string_view name11, std::uint8_t drive = 0, std::size_t at = 0x5C) {
    MemRef f{memory_, at};
    for (std::size_t i = 0; i < fcbLength; ++i) f.SetByte(i, 0);
    f.SetByte(fcbDrive, drive);
    for (std::size_t i = 0; i < kFcbNameLength; ++i) f.SetByte(fcbName + i, static_cast<std::uint8_t>(name11[i]));
    return f;
  }
  std::string DtaText(std::size_t count, std::size_t from = 0) const {
    return std::string(reinterpret_cast<const char*>(memory_.data() + dta_ + from), count);
  }

  TempDir dir_;
  std::unique_ptr<Dos> dos_;
  FcbFiles files_;
  std::vector<std::uint8_t> memory_ = std::vector<std::uint8_t>(0x10000, 0);
  std::size_t dta_ = 0x400;
};

TEST_F(FcbTest, SequentialReadOfA130ByteFileGivesFullPartialThenEnd) {
  dir_.WriteFile("DATA.TXT", std::string(128, 'a') + "bc");
  const MemRef f = Fcb("DATA    TXT");
  ASSERT_EQ(files_.Open(f), fcbFound);
  EXPECT_EQ(f.Byte(fcbDrive), driveC);
  EXPECT_EQ(f.Word(fcbCurrentBlock), 0);
  EXPECT_EQ(f.Word(fcbRecordSize), 128);
  EXPECT_EQ(f.Dword(fcbFileSize), 130u);

  EXPECT_EQ(files_.ReadSequential(f), fcbOk);
  EXPECT_EQ(DtaText(128), std::string(128, 'a'));
  memory_[dta_ + 5] = 0x55;
  EXPECT_EQ(files_.ReadSequential(f), fcbPartialRecord);
  EXPECT_EQ(DtaText(128), "bc" + std::string(126, '\0'));
  EXPECT_EQ(f.Byte(fcbCurrentRecord), 2);
  EXPECT_EQ(files_.ReadSequential(f), fcbEndOfFile);
  EXPECT_EQ(f.Byte(fcbCurrentRecord), 2);
  EXPECT_EQ(files_.Close(f), fcbFound);
}

TEST_F(FcbTest, CreateWriteCloseAndReadBack) {
  const MemRef f = Fcb("NEW     DAT");
  ASSERT_EQ(files_.Create(f), fcbFound);
  for (char c : std::string("xyz")) {
    std::fill_n(memory_.begin() + static_cast<std::ptrdiff_t>(dta_), 128, static_cast<std::uint8_t>(c));
    ASSERT_EQ(files_.WriteSequential(f), fcbOk);
  }
  EXPECT_EQ(f.Dword(fcbFileSize), 384u);
  EXPECT_EQ(files_.Close(f), fcbFound);
  EXPECT_EQ(dir_.ReadFile("NEW.DAT"), std::string(128, 'x') + std::string(128, 'y') + std::string(128, 'z'));
  // Creating again truncates.
  ASSERT_EQ(files_.Create(Fcb("NEW     DAT")), fcbFound);
  EXPECT_EQ(dir_.ReadFile("NEW.DAT"), "");
}

TEST_F(FcbTest, SequentialPositionWrapsIntoTheNextBlock) {
  dir_.WriteFile("BIG.DAT", std::string(128 * 128, 'p') + std::string(128, 'q'));
  const MemRef f = Fcb("BIG     DAT");
  ASSERT_EQ(files_.Open(f), fcbFound);
  f.SetByte(fcbCurrentRecord, 127);
  EXPECT_EQ(files_.ReadSequential(f), fcbOk);
  EXPECT_EQ(f.Byte(fcbCurrentRecord), 0);
  EXPECT_EQ(f.Word(fcbCurrentBlock), 1);
  EXPECT_EQ(files_.ReadSequential(f), fcbOk);
  EXPECT_EQ(DtaText(1), "q");
}

TEST_F(FcbTest, RandomWriteAndReadLeaveTheRecordFieldsAtTheRecord) {
  const MemRef f = Fcb("RND     DAT");
  ASSERT_EQ(files_.Create(f), fcbFound);
  std::fill_n(memory_.begin() + static_cast<std::ptrdiff_t>(dta_), 128, 'R');
  f.SetDword(fcbRandomRecord, 5);
  EXPECT_EQ(files_.WriteRandom(f), fcbOk);
  EXPECT_EQ(f.Dword(fcbRandomRecord), 5u);
  EXPECT_EQ(f.Byte(fcbCurrentRecord), 5);
  EXPECT_EQ(f.Dword(fcbFileSize), 6u * 128);
  std::fill_n(memory_.begin() + static_cast<std::ptrdiff_t>(dta_), 128, 0);
  EXPECT_EQ(files_.ReadRandom(f), fcbOk);
  EXPECT_EQ(DtaText(128), std::string(128, 'R'));
  f.SetDword(fcbRandomRecord, 2);
  EXPECT_EQ(files_.ReadRandom(f), fcbOk);  // the gap reads as zeros
  EXPECT_EQ(DtaText(4), std::string(4, '\0'));
  f.SetDword(fcbRandomRecord, 6);
  EXPECT_EQ(files_.ReadRandom(f), fcbEndOfFile);
  // Set random record from the sequential position.
  f.SetWord(fcbCurrentBlock, 3);
  f.SetByte(fcbCurrentRecord, 9);
  files_.SetRandomRecord(f);
  EXPECT_EQ(f.Dword(fcbRandomRecord), 3u * 128 + 9);
}

TEST_F(FcbTest, FileSizeInRecordsRoundsUp) {
  struct Case {
    std::size_t bytes;
    std::uint32_t records;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{128, 1}, Case{1000, 8}, Case{129, 2}}) {
    dir_.WriteFile("SIZE.DAT", std::string(c.bytes, 's'));
    const MemRef f = Fcb("SIZE    DAT");
    f.SetWord(fcbRecordSize, 128);
    f.SetDword(fcbRandomRecord, 0xDEADBEEF);
    ASSERT_EQ(files_.FileSize(f), fcbFound) << c.bytes;
    EXPECT_EQ(f.Dword(fcbRandomRecord), c.records) << c.bytes;
  }
  EXPECT_EQ(files_.FileSize(Fcb("MISSING DAT")), fcbFailed);
}

TEST_F(FcbTest, SearchFirstAndNextWithWildcards) {
  dir_.WriteFile("ONE.TXT", "1");
  dir_.WriteFile("two.txt", "22");
  dir_.WriteFile("THREE.DAT", "333");
  dir_.MakeDir("SUB.TXT");
  std::vector<std::string> names;
  const MemRef f = Fcb("????????TXT");
  for (std::uint8_t r = files_.SearchFirst(f); r == fcbFound; r = files_.SearchNext(f)) {
    EXPECT_EQ(memory_[dta_], driveC);
    names.push_back(DtaText(11, 1));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ONE     TXT", "TWO     TXT"}));
  EXPECT_EQ(files_.SearchNext(f), fcbFailed);
  // '*' stands for the rest of its field; the entry carries the size.
  ASSERT_EQ(files_.SearchFirst(Fcb("T*      D*A")), fcbFound);
  EXPECT_EQ(DtaText(11, 1), "THREE   DAT");
  EXPECT_EQ(MemRef({memory_, dta_}).Dword(1 + 0x1C), 3u);
  EXPECT_EQ(files_.SearchFirst(Fcb("NOTHING?   ")), fcbFailed);
}

TEST_F(FcbTest, DeleteWithWildcardsAndRenameKeepingCharacters) {
  dir_.WriteFile("A1.TXT", "a");
  dir_.WriteFile("A2.TXT", "b");
  dir_.WriteFile("B.TXT", "c");
  MemRef ren = Fcb("B       TXT");
  for (std::size_t i = 0; i < 11; ++i) ren.SetByte(fcbRenameNewName + i, static_cast<std::uint8_t>("C       ???"[i]));
  EXPECT_EQ(files_.Rename(ren), fcbFound);
  EXPECT_EQ(dir_.ReadFile("C.TXT"), "c");
  // Renaming onto an existing name is refused.
  ren = Fcb("A1      TXT");
  for (std::size_t i = 0; i < 11; ++i) ren.SetByte(fcbRenameNewName + i, static_cast<std::uint8_t>("A2      TXT"[i]));
  EXPECT_EQ(files_.Rename(ren), fcbFailed);
  EXPECT_EQ(dir_.ReadFile("A2.TXT"), "b");

  EXPECT_EQ(files_.Delete(Fcb("A?      TXT")), fcbFound);
  EXPECT_FALSE(dir_.Exists("A1.TXT"));
  EXPECT_FALSE(dir_.Exists("A2.TXT"));
  EXPECT_TRUE(dir_.Exists("C.TXT"));
  EXPECT_EQ(files_.Delete(Fcb("A?      TXT")), fcbFailed);
}

TEST_F(FcbTest, TransferPastTheEndOfTheMemoryIsRefused) {
  dir_.WriteFile("DATA.TXT", std::string(300, 'd'));
  const MemRef f = Fcb("DATA    TXT");
  ASSERT_EQ(files_.Open(f), fcbFound);
  files_.SetDta({memory_, 0xFFC0});
  EXPECT_EQ(files_.ReadSequential(f), fcbSegmentWrap);
  EXPECT_EQ(memory_[0xFFC0], 0);
  EXPECT_EQ(f.Byte(fcbCurrentRecord), 0);
  EXPECT_EQ(files_.WriteSequential(f), fcbSegmentWrap);
  EXPECT_EQ(files_.ReadBlock(f, 2).status, fcbSegmentWrap);
  EXPECT_EQ(dir_.ReadFile("DATA.TXT"), std::string(300, 'd'));
}

TEST_F(FcbTest, BlockReadOfOneByteRecordsReportsTheEndOfTheFile) {
  dir_.WriteFile("PROG.COM", "\x01\x02\x03\x04\x05");
  MemRef f = Fcb("PROG    COM");
  files_.SetDta({memory_, 0x100});
  ASSERT_EQ(files_.Open(f), fcbFound);
  f.SetWord(fcbRecordSize, 1);
  f.SetDword(fcbRandomRecord, 0);
  const BlockResult r = files_.ReadBlock(f, 0xF006);
  EXPECT_EQ(r.status, fcbEndOfFile);
  EXPECT_EQ(r.records, 5);
  EXPECT_EQ(memory_[0x104], 5);
  EXPECT_EQ(f.Dword(fcbRandomRecord), 5u);
  // Exactly the count: everything read.
  dir_.WriteFile("FULL.COM", std::string(10, 'f'));
  f = Fcb("FULL    COM");
  ASSERT_EQ(files_.Open(f), fcbFound);
  f.SetWord(fcbRecordSize, 1);
  EXPECT_EQ(files_.ReadBlock(f, 10).status, fcbOk);
  // 128-byte records: a partial last record is zero filled.
  dir_.WriteFile("PART.DAT", std::string(130, 'z'));
  f = Fcb("PART    DAT");
  ASSERT_EQ(files_.Open(f), fcbFound);
  memory_[0x100 + 200] = 0x77;
  const BlockResult part = files_.ReadBlock(f, 4);
  EXPECT_EQ(part.status, fcbPartialRecord);
  EXPECT_EQ(part.records, 2);
  EXPECT_EQ(memory_[0x100 + 200], 0);
}

TEST_F(FcbTest, BlockWriteOfNoRecordsSetsTheLength) {
  dir_.WriteFile("LEN.DAT", std::string(1000, 'l'));
  const MemRef f = Fcb("LEN     DAT");
  ASSERT_EQ(files_.Open(f), fcbFound);
  f.SetDword(fcbRandomRecord, 2);
  EXPECT_EQ(files_.WriteBlock(f, 0).status, fcbOk);
  EXPECT_EQ(dir_.ReadFile("LEN.DAT").size(), 256u);
  files_.SetDta({memory_, 0x100});
  f.SetDword(fcbRandomRecord, 0);
  const BlockResult w = files_.WriteBlock(f, 6);
  EXPECT_EQ(w.status, fcbOk);
  EXPECT_EQ(w.records, 6);
  EXPECT_EQ(dir_.ReadFile("LEN.DAT").size(), 768u);
}

TEST_F(FcbTest, BadDrivesAndNamesAreRefusedAndTouchNoHostFile) {
  dir_.MakeDir("inner");
  const auto before = dir_.List();
  struct Case {
    const char* name;
    std::uint8_t drive;
  };
  const Case cases[] = {
      {"GOOD    TXT", 0x20}, {"GOOD    TXT", 0xFF}, {"GOOD    TXT", 27},  {"..      \0\0\0", 0},
      {"A/B     TXT", 0},    {"A\\B     TXT", 0},  {"A B     TXT", 0},   {"        TXT", 0},
      {"BAD*    TXT", 0},    {"BAD?    TXT", 0},   {"\x01\x02      TXT", 0}, {"INNER      ", 0},
  };
  for (const Case& c : cases) {
    const std::string name(c.name, 11);
    EXPECT_EQ(files_.Create(Fcb(name, c.drive)), fcbFailed) << name << " drive " << int(c.drive);
    EXPECT_EQ(files_.Open(Fcb(name, c.drive)), fcbFailed) << name;
    EXPECT_EQ(files_.ReadSequential(Fcb(name, c.drive)), fcbEndOfFile) << name;
    EXPECT_EQ(files_.WriteSequential(Fcb(name, c.drive)), fcbDiskFull) << name;
  }
  EXPECT_EQ(dir_.List(), before);
}

TEST_F(FcbTest, RecordNumbersAtTheLimits) {
  const MemRef f = Fcb("EDGE    DAT");
  ASSERT_EQ(files_.Create(f), fcbFound);
  // Past the 32-bit file size: disk full, nothing written.
  f.SetWord(fcbRecordSize, 1);
  f.SetDword(fcbRandomRecord, 0xFFFFFFFF);
  EXPECT_EQ(files_.WriteRandom(f), fcbDiskFull);
  f.SetWord(fcbRecordSize, 128);
  f.SetDword(fcbRandomRecord, 0xFFFFFFFF);  // only three bytes count: 00FFFFFFh
  EXPECT_EQ(files_.ReadRandom(f), fcbEndOfFile);
  EXPECT_EQ(f.Word(fcbCurrentBlock), 0xFFFF);
  EXPECT_EQ(f.Byte(fcbCurrentRecord), 0x7F);
  f.SetWord(fcbCurrentBlock, 0xFFFF);
  f.SetByte(fcbCurrentRecord, 0xFF);
  EXPECT_EQ(files_.ReadSequential(f), fcbEndOfFile);
  EXPECT_EQ(dir_.ReadFile("EDGE.DAT"), "");
}

TEST_F(FcbTest, ScribbledOrCopiedFcbsStillReachTheirFile) {
  dir_.WriteFile("KEEP.TXT", std::string(128, 'k') + std::string(128, 'm'));
  const MemRef f = Fcb("KEEP    TXT");
  ASSERT_EQ(files_.Open(f), fcbFound);
  for (std::size_t i = 0; i < fcbReservedLength; ++i) f.SetByte(fcbReserved + i, 0xFF);
  EXPECT_EQ(files_.ReadSequential(f), fcbOk);
  EXPECT_EQ(DtaText(1), "k");
  // A drive byte set back to 0 still means the drive of the open.
  f.SetByte(fcbDrive, 0);
  f.SetByte(fcbCurrentRecord, 0);
  EXPECT_EQ(files_.ReadSequential(f), fcbOk);
  EXPECT_EQ(DtaText(1), "k");
  f.SetByte(fcbDrive, driveC);
  // A copy elsewhere goes on from its own position.
  const MemRef copy{memory_, 0x200};
  for (std::size_t i = 0; i < fcbLength; ++i) copy.SetByte(i, f.Byte(i));
  EXPECT_EQ(files_.ReadSequential(copy), fcbOk);
  EXPECT_EQ(DtaText(1), "m");
  // Many FCBs open at once: more than the host handles kept open.
  for (int i = 0; i < 20; ++i) {
    const std::string name = "F" + std::to_string(i);
    dir_.WriteFile(name + ".DAT", name);
    std::string n11 = name + std::string(8 - name.size(), ' ') + "DAT";
    ASSERT_EQ(files_.Open(Fcb(n11, 0, 0x1000 + 0x40 * i)), fcbFound) << i;
  }
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(files_.ReadSequential(MemRef{memory_, 0x1000 + 0x40 * static_cast<std::size_t>(i)}), fcbPartialRecord) << i;
    EXPECT_EQ(DtaText(2), ("F" + std::to_string(i)).substr(0, 2));
  }
}

TEST_F(FcbTest, ParseFileNameWithItsOptions) {
  struct Case {
    const char* text;
    std::uint8_t options;
    std::uint8_t status;
    std::uint8_t drive;
    const char* name;
    std::size_t consumed;
  };
  const Case cases[] = {
      {"c:file.txt rest", 0, 0x00, 3, "FILE    TXT", 10},
      {"*.COM", 0, 0x01, 0, "????????COM", 5},
      {"q:X", 0, 0xFF, 17, "X          ", 3},
      {"  prog", 0, 0x00, 0, "PROG       ", 6},
  };
  for (const Case& c : cases) {
    const std::string text(c.text);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0x0D);
    const MemRef fcb = Fcb("XXXXXXXXXXX", 9);
    const FcbParseResult r = files_.ParseFileName({bytes, 0}, fcb, c.options);
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(fcb.Byte(fcbDrive), c.drive) << c.text;
    std::string name;
    for (std::size_t i = 0; i < 11; ++i) name.push_back(static_cast<char>(fcb.Byte(1 + i)));
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(r.consumed, c.consumed) << c.text;
  }
  // Keep options: drive, name and type stay when the text gives none.
  std::vector<std::uint8_t> bytes{'b', ':', 0x0D};
  const MemRef fcb = Fcb("???????????", 3);
  files_.ParseFileName({bytes, 0}, fcb, 0x0E);
  EXPECT_EQ(fcb.Byte(fcbDrive), 2);
  EXPECT_EQ(fcb.Byte(1), '?');
}

}  // namespace
}  // namespace tol::dos
