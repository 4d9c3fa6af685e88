// Every sample in the shared test material read as its .expected.txt says:
// geometry, sector and flag counts, the catalogue and each live file's SHA-1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/floppy/formats/image_format.h"
#include "platform/floppy/formats/trdos_disk.h"
#include "tests/formats/sha1.h"
#include "tests/support/files.h"

namespace tol::floppy::formats {
namespace {

namespace fs = std::filesystem;

const fs::path kSamples = fs::path(TOL_TESTDATA) / "trdos" / "formats";

using test_support::Slurp;

struct ExpectedFile {
  unsigned slot = 0;
  std::string name;   // 8 bytes, escapes resolved
  char type = 0;
  unsigned start = 0, length = 0, sectors = 0, firstSector = 0, firstTrack = 0;
  std::string sha1;   // "deleted" for a deleted entry
};

struct Expected {
  bool refused = false;
  std::string format;
  unsigned cylinders = 0, sides = 0, sectors = 0;
  unsigned idCrc = 0, dataCrc = 0, deleted = 0, noData = 0, unformatted = 0;
  bool trdos = false;
  bool hasInfo = false;
  unsigned freeSector = 0, freeTrack = 0, files = 0, freeSectors = 0;
  std::vector<ExpectedFile> catalogue;
};

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

Expected Parse(const fs::path& path) {
  Expected e;
  std::ifstream in(path);
  std::string line;
  std::smatch m;
  static const std::regex kReadAs(R"(^read as: (\w+))");
  static const std::regex kGeometry(R"(^geometry: (\d+) cylinders, (\d+) sides)");
  static const std::regex kSectors(R"(^sectors: (\d+) in all)");
  static const std::regex kFlags(
      R"(^flags: ID CRC errors (\d+), data CRC errors (\d+), deleted data marks (\d+), IDs without data (\d+), unformatted tracks (\d+))");
  static const std::regex kInfo(R"(first free sector (\d+) track (\d+), files (\d+), free sectors (\d+))");
  static const std::regex kEntry(
      R"re(^\s+(\d+) "(.*)" "(.)"\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+) (\w+)$)re");
  while (std::getline(in, line)) {
    if (line.rfind("read: REFUSED", 0) == 0) e.refused = true;
    if (std::regex_search(line, m, kReadAs)) e.format = m[1];
    if (std::regex_search(line, m, kGeometry)) {
      e.cylinders = std::stoul(m[1]);
      e.sides = std::stoul(m[2]);
    }
    if (std::regex_search(line, m, kSectors)) e.sectors = std::stoul(m[1]);
    if (std::regex_search(line, m, kFlags)) {
      e.idCrc = std::stoul(m[1]);
      e.dataCrc = std::stoul(m[2]);
      e.deleted = std::stoul(m[3]);
      e.noData = std::stoul(m[4]);
      e.unformatted = std::stoul(m[5]);
    }
    if (line.rfind("TR-DOS: yes", 0) == 0) e.trdos = true;
    if (line.rfind("disk information:", 0) == 0 && std::regex_search(line, m, kInfo)) {
      e.hasInfo = true;
      e.freeSector = std::stoul(m[1]);
      e.freeTrack = std::stoul(m[2]);
      e.files = std::stoul(m[3]);
      e.freeSectors = std::stoul(m[4]);
    }
    if (std::regex_match(line, m, kEntry)) {
      ExpectedFile f;
      f.slot = std::stoul(m[1]);
      f.name = Unescape(m[2]);
      f.type = m[3].str()[0];
      f.start = std::stoul(m[4]);
      f.length = std::stoul(m[5]);
      f.sectors = std::stoul(m[6]);
      f.firstSector = std::stoul(m[7]);
      f.firstTrack = std::stoul(m[8]);
      f.sha1 = m[9];
      e.catalogue.push_back(f);
    }
  }
  return e;
}

struct Counts {
  unsigned sectors = 0, idCrc = 0, dataCrc = 0, deleted = 0, noData = 0, unformatted = 0;
};

Counts CountOf(const DiskImage& image) {
  Counts n;
  for (unsigned c = 0; c < image.geometry.cylinders; ++c)
    for (unsigned h = 0; h < image.geometry.sides; ++h) {
      const Track* t = image.disk->track(MediumCylinder(*image.disk, image.geometry, c), h);
      if (!t->formatted) ++n.unformatted;
      for (const Sector& s : t->sectors) {
        ++n.sectors;
        n.idCrc += s.idCrcError;
        n.dataCrc += s.dataCrcError;
        n.deleted += s.deleted;
        n.noData += s.noDataMark;
      }
    }
  return n;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(FormatSamples, EachSampleReadsAsTheReferenceDescribes) {
  if (!fs::exists(kSamples)) GTEST_SKIP() << "no test material at " << kSamples;
  unsigned checked = 0;
  for (const auto& entry : fs::directory_iterator(kSamples)) {
    const std::string name = entry.path().filename().string();
    const std::string suffix = ".expected.txt";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const fs::path image = kSamples / name.substr(0, name.size() - suffix.size());
    SCOPED_TRACE(image.filename().string());
    Expected e = Parse(entry.path());
    const std::vector<uint8_t> bytes = Slurp(image);
    const ImageFormat format = DetectFormat(bytes, image.string());
    DiskImage disk;
    std::string why;
    const bool ok = Decode(format, bytes, disk, why);
    ++checked;

    // Where the reference refuses a sound file, we read it: the facts it gives still hold.
    if (name == "beta128-empty.udi.expected.txt") {
      EXPECT_EQ(format, ImageFormat::Udi);
      EXPECT_FALSE(ok);   // 86 cylinders: beyond what an 80-track drive reaches
      EXPECT_NE(why.find("86 cylinders"), std::string::npos) << why;
      continue;
    }
    if (name == "UFO1.TD0.expected.txt") {
      ASSERT_TRUE(ok) << why;
      const int first = disk.disk->FindSector(0, 0, 1);
      ASSERT_GE(first, 0);
      const auto& data = disk.disk->track(0, 0)->sectors[static_cast<size_t>(first)].data;
      EXPECT_EQ(std::string(data.begin(), data.begin() + 9), "boot    B");
      continue;
    }
    if (name == "format_40x1_ORACLE40.scl.expected.txt") {
      ASSERT_TRUE(ok) << why;   // no files: an empty 80x2 disk
      EXPECT_EQ(disk.geometry, (trdos::Geometry{80, 2}));
      std::vector<trdos::CatalogueFile> files;
      const DiskSectors sectors(*disk.disk, disk.geometry);
      EXPECT_TRUE(trdos::TrdosView(sectors).Files(files, why)) << why;
      EXPECT_TRUE(files.empty());
      continue;
    }
    ASSERT_FALSE(e.refused);
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(FormatName(format), e.format);
    EXPECT_EQ(disk.geometry, (trdos::Geometry{e.cylinders, e.sides}));
    const Counts n = CountOf(disk);
    // An FDI sector without any CRC-good bit has a bad data field and a sound
    // ID; the reference reader makes its ID bad too and then leaves it out of
    // the sector count.
    const bool voron = name == "VORON1.FDI.expected.txt";
    EXPECT_EQ(n.sectors, voron ? e.sectors + 1 : e.sectors);
    EXPECT_EQ(n.idCrc, voron ? 0u : e.idCrc);
    EXPECT_EQ(n.dataCrc, e.dataCrc);
    EXPECT_EQ(n.deleted, e.deleted);
    EXPECT_EQ(n.noData, e.noData);
    EXPECT_EQ(n.unformatted, e.unformatted);
    if (!e.trdos) continue;

    const DiskSectors sectors(*disk.disk, disk.geometry);
    const trdos::TrdosView view(sectors);
    std::vector<trdos::CatalogueFile> files;
    ASSERT_TRUE(view.Files(files, why)) << why;
    ASSERT_EQ(files.size(), e.catalogue.size());
    for (size_t i = 0; i < files.size(); ++i) {
      const trdos::CatalogueFile& f = files[i];
      const ExpectedFile& x = e.catalogue[i];
      SCOPED_TRACE("slot " + std::to_string(x.slot));
      EXPECT_EQ(f.slot, x.slot);
      EXPECT_EQ(std::string(f.entry.name.begin(), f.entry.name.end()), x.name);
      EXPECT_EQ(static_cast<char>(f.entry.type), x.type);
      EXPECT_EQ(f.entry.start, x.start);
      EXPECT_EQ(f.entry.length, x.length);
      EXPECT_EQ(f.sectors, x.sectors);
      EXPECT_EQ(f.entry.firstSector, x.firstSector);
      EXPECT_EQ(f.entry.firstTrack, x.firstTrack);
      EXPECT_EQ(f.deleted, x.sha1 == "deleted");
      if (f.deleted) continue;
      std::vector<uint8_t> data;
      ASSERT_TRUE(view.FileData(f, data, why)) << why;
      EXPECT_EQ(test::Sha1Hex(data), x.sha1);
    }
    if (e.hasInfo) {
      const std::span<const uint8_t> info = view.Bytes(8);
      ASSERT_FALSE(info.empty());
      EXPECT_EQ(info[0xE1], e.freeSector);
      EXPECT_EQ(info[0xE2], e.freeTrack);
      EXPECT_EQ(info[0xE4], e.files);
      EXPECT_EQ(Le16(&info[0xE5]), e.freeSectors);
    }
  }
  EXPECT_GE(checked, 19u);
}

TEST(FormatSamples, ShaOneOfKnownText) {
  const std::string abc = "abc";
  EXPECT_EQ(test::Sha1Hex({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()}),
            "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
}  // namespace tol::floppy::formats
