// The archive file format against real archive files written by other tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "trdisk/archive/archive.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;
using namespace tol::trdisk;

namespace {

const fs::path kArchives = fs::path(TOL_TESTDATA) / "trdos" / "archives";
const fs::path kImages = fs::path(TOL_TESTDATA) / "trdos" / "images";

using tol::test_support::Slurp;

#define NEED_TESTDATA()                                                        \
  if (!fs::is_directory(kArchives)) GTEST_SKIP() << "test material absent: " << kArchives

std::span<const std::uint8_t, kArchiveChecksummed> First15(const std::vector<std::uint8_t>& v) {
  return std::span<const std::uint8_t, kArchiveChecksummed>(v.data(), kArchiveChecksummed);
}

}  // namespace

TEST(ArchiveChecksum, KnownValues) {
  std::vector<std::uint8_t> zeros(15, 0), spaces(15, 0x20);
  EXPECT_EQ(HeaderChecksum(First15(zeros)), 0x0069);
  EXPECT_EQ(HeaderChecksum(First15(spaces)), 57929);
}

TEST(ArchiveFiles, GoodOnesAreRecognisedAndHoldWholeSectors) {
  NEED_TESTDATA();
  const char* good[] = {"23_59.$m", "UMT2_3.$B", "TWILIGHT.$B", "WC109B.$C", "killerbean2.$c",
                        "zxword-ZXW26mh.$W", "zxword-boot.$B", "zxword-tzxun26.$C"};
  for (const char* name : good) {
    SCOPED_TRACE(name);
    const auto bytes = Slurp(kArchives / name);
    ASSERT_EQ(CheckArchiveHeader(bytes), ArchiveCheck::archiveOk);
    const auto h = ReadArchiveHeader(bytes);
    ASSERT_TRUE(h);
    EXPECT_EQ(bytes.size(), kArchiveHeaderSize + h->dataSize);
    EXPECT_EQ(h->dataSize % kArchiveSectorSize, 0u);
    EXPECT_LE(h->length, h->dataSize);
    // Writing the decoded header again gives the same 17 bytes.
    const auto again = EncodeArchiveHeader(*h);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), bytes.begin()));
  }
}

TEST(ArchiveFiles, NamesWithOddCharactersAreKeptByteForByte) {
  NEED_TESTDATA();
  const auto colon = ReadArchiveHeader(Slurp(kArchives / "23_59.$m"));
  ASSERT_TRUE(colon);
  EXPECT_EQ(ArchiveFileName(colon->name, colon->type), "23:59.$m");
  const auto umt = ReadArchiveHeader(Slurp(kArchives / "UMT2_3.$B"));
  ASSERT_TRUE(umt);
  EXPECT_EQ(ArchiveFileName(umt->name, umt->type), "UMTv2.3>.$B");
}

TEST(ArchiveFiles, BrokenOnesAreNotArchiveFiles) {
  NEED_TESTDATA();
  EXPECT_EQ(CheckArchiveHeader(Slurp(kArchives / "bad-checksum.$B")), ArchiveCheck::archiveBadChecksum);
  const auto damaged = Slurp(kArchives / "damaged-short.$c");
  EXPECT_EQ(CheckArchiveHeader(damaged), ArchiveCheck::archiveBadChecksum);
  EXPECT_FALSE(IsArchiveHeader(damaged));
  EXPECT_FALSE(ReadArchiveHeader(damaged));
}

TEST(ArchiveFiles, ShortBodyHasAValidHeaderButLessData) {
  NEED_TESTDATA();
  const auto bytes = Slurp(kArchives / "short-body-a1C0.$C");
  const auto h = ReadArchiveHeader(bytes);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->dataSize, 34048);
  EXPECT_EQ(ArchiveSectorCount(h->dataSize), 133u);
  EXPECT_EQ(h->length, 33970);
  EXPECT_EQ(bytes.size() - kArchiveHeaderSize, 33970u);  // the reader must notice the shortfall
}

// The zxword archives hold the same programs as zxword.trd: the header's first 13 bytes
// are the catalogue entry's, the data the file's sectors.
TEST(ArchiveFiles, MatchTheCatalogueOfTheSameDisk) {
  NEED_TESTDATA();
  const auto disk = Slurp(kImages / "zxword.trd");
  ASSERT_GE(disk.size(), 2304u);
  const char* files[] = {"zxword-ZXW26mh.$W", "zxword-boot.$B", "zxword-tzxunC0.$C", "zxword-tzxunC3.$C"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const auto arc = Slurp(kArchives / name);
    const auto h = ReadArchiveHeader(arc);
    ASSERT_TRUE(h);
    bool found = false;
    for (std::size_t e = 0; e < 128 && disk[e * 16] != 0; ++e) {
      const std::uint8_t* entry = &disk[e * 16];
      if (!std::equal(entry, entry + kArchiveEntryHeadSize, arc.begin())) continue;
      found = true;
      EXPECT_EQ(entry[13] * kArchiveSectorSize, h->dataSize);
      const std::size_t at = (entry[15] * 16u + entry[14]) * kArchiveSectorSize;
      ASSERT_LE(at + h->dataSize, disk.size());
      EXPECT_TRUE(std::equal(arc.begin() + kArchiveHeaderSize, arc.end(), disk.begin() + at));
    }
    EXPECT_TRUE(found);
  }
}

// Changing one byte always changes the checksum (257 is odd, so 257 x delta is never
// 0 mod 65536 for a one-byte delta). The index term adds the same 105 whatever the
// order, so swapping two bytes keeps the checksum: the sum cannot see the order.
TEST(ArchiveHeaderBytes, EveryChangedByteFailsRecognitionSwapsDoNot) {
  const std::uint8_t name[] = {'G', 'A', 'M', 'E', 0};
  const auto good = EncodeArchiveHeader(MakeArchiveHeader(name, 'B', 24576, 600, 768));
  std::vector<std::uint8_t> v(good.begin(), good.end());
  ASSERT_EQ(CheckArchiveHeader(v), ArchiveCheck::archiveOk);
  EXPECT_EQ(v[13], 0x00);
  EXPECT_EQ(v[14], 0x03);
  EXPECT_EQ(std::string(v.begin(), v.begin() + 8), "GAME    ");
  for (std::size_t i = 0; i < kArchiveChecksummed; ++i) {
    auto bad = v;
    bad[i] ^= 0x01;
    EXPECT_FALSE(IsArchiveHeader(bad)) << "byte " << i;
    for (std::size_t j = i + 1; j < kArchiveChecksummed; ++j) {
      if (v[i] == v[j]) continue;
      auto swapped = v;
      std::swap(swapped[i], swapped[j]);
      EXPECT_TRUE(IsArchiveHeader(swapped)) << "swap " << i << "," << j;
    }
  }
  v.resize(16);
  EXPECT_EQ(CheckArchiveHeader(v), ArchiveCheck::archiveTooShort);
}

TEST(ArchiveHeaderBytes, DataSizeLimits) {
  const std::uint8_t name[] = {'X'};
  struct Case { std::uint16_t dataSize; ArchiveCheck want; std::uint32_t sectors; };
  const Case cases[] = {
      {0, ArchiveCheck::archiveOk, 0},          {1000, ArchiveCheck::archiveOk, 4},
      {65280, ArchiveCheck::archiveOk, 255},    {65281, ArchiveCheck::archiveTooLarge, 256},
      {65535, ArchiveCheck::archiveTooLarge, 256},
  };
  for (const auto& c : cases) {
    const auto b = EncodeArchiveHeader(MakeArchiveHeader(name, 'C', 0, 0, c.dataSize));
    EXPECT_EQ(CheckArchiveHeader(b), c.want) << c.dataSize;
    EXPECT_TRUE(IsArchiveHeader(b));
    EXPECT_EQ(ArchiveSectorCount(c.dataSize), c.sectors);
  }
}
