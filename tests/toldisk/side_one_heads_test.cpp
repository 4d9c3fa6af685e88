// The real toldisk binary on the shared images whose side-1 sector IDs carry head number 1:
// every file reads back with the SHA-1 the reference reader gives, and a file put there lands
// in the sectors the disk has, as an independent reader of the container and of the catalogue
// sees it.
#include "tests/toldisk/side_one_samples.h"

using namespace side_one;

TEST_F(SideOneHeadsTest, EveryFileReadsBackWithTheReferenceSha1) {
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.image);
    const fs::path image = Copy(s.image);
    const Expected expected = ReadExpected(kData / "formats" / s.image);
    ASSERT_FALSE(expected.files.empty());
    for (const ExpectedFile& f : expected.files) {
      const Outcome r = Toldisk({"get", "--archive", image.string(), f.name + "." + f.type, "-"});
      ASSERT_EQ(r.status, 0) << f.name << ": " << r.err;
      ASSERT_EQ(r.out.size(), kArchiveHeader + f.sectors * kSector) << f.name;
      const auto* data = reinterpret_cast<const std::uint8_t*>(r.out.data()) + kArchiveHeader;
      EXPECT_EQ(tol::test::Sha1Hex({data, f.sectors * kSector}), f.sha1) << f.name;
    }
  }
}

TEST_F(SideOneHeadsTest, PutFileLandsInTheSectorsTheDiskHas) {
  Bytes file(5000);  // 20 sectors: behind the last file, on side 1 or across it
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  WriteBytes(dir_ / "side1.C", file);
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.image);
    const fs::path image = Copy(s.image);
    const Bytes before = Slurp(image);
    const Outcome put = Toldisk({"put", image.string(), (dir_ / "side1.C").string()});
    if (image.extension() == ".td0") {  // read only: refused, nothing changed
      EXPECT_NE(put.status, 0);
      EXPECT_EQ(Slurp(image), before);
      continue;
    }
    ASSERT_EQ(put.status, 0) << put.err;
    const Outcome get = Toldisk({"get", image.string(), "side1.C", "-"});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, std::string(file.begin(), file.end()));

    // The container as an independent reader sees it: side 1's IDs still carry head 1 only,
    // so the write went into the sectors that were there.
    const fs::path trd = dir_ / "read-back.trd";
    const Outcome sectors = Shell("python3 " + Quote(kSectorReader.string()) + " " + Quote(image.string()) + " " +
                                  Quote(trd.string()),
                              dir_ / "reader.txt");
    ASSERT_EQ(sectors.status, 0) << sectors.out << sectors.err;
    EXPECT_NE(sectors.out.find(R"("headNumbers": {"0": [0], "1": [1]})"), std::string::npos) << sectors.out;
    const Outcome catalogue =
        Shell("python3 " + Quote(kCatalogueReader.string()) + " " + Quote(trd.string()), dir_ / "reader.txt");
    EXPECT_EQ(catalogue.status, 0) << catalogue.out;

    // Against the same disk as a plain .trd: the new entry behind the last, its data where
    // the first free position was, every other sector as it was.
    const Bytes disk = Slurp(trd);
    const Bytes old = Slurp(kData / "images" / s.trd);
    ASSERT_EQ(disk.size(), old.size());
    const Expected expected = ReadExpected(kData / "formats" / s.image);
    const std::size_t slot = old[8 * kSector + 0xE4];  // the entry behind the old file count
    const std::uint8_t* entry = disk.data() + 16 * slot;
    EXPECT_EQ(std::string(entry, entry + 9), "side1   C");
    EXPECT_EQ(entry[11] | entry[12] << 8, 5000);
    EXPECT_EQ(entry[13], 20);
    EXPECT_EQ(entry[15] * 16u + entry[14], expected.firstFree);
    const std::size_t first = expected.firstFree * kSector;
    Bytes padded = file;
    padded.resize(20 * kSector, 0);
    EXPECT_TRUE(std::equal(padded.begin(), padded.end(), disk.begin() + static_cast<std::ptrdiff_t>(first)));
    for (std::size_t at = 16 * kSector; at < disk.size(); at += kSector) {
      if (at >= first && at < first + padded.size()) continue;
      ASSERT_TRUE(std::equal(disk.begin() + static_cast<std::ptrdiff_t>(at),
                             disk.begin() + static_cast<std::ptrdiff_t>(at + kSector),
                             old.begin() + static_cast<std::ptrdiff_t>(at)))
          << "logical sector " << at / kSector;
    }
  }
}
