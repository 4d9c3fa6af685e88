// The codecs against each other and against damaged input: round trips
// through every writable format, sector flags carried over, and truncated or
// lying headers refused with a reason.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/floppy/formats/image_format.h"
#include "platform/floppy/formats/trdos_disk.h"
#include "platform/floppy/trd_codec.h"
#include "tests/support/files.h"

namespace tol::floppy::formats {
namespace {

namespace fs = std::filesystem;
const fs::path kTrdos = fs::path(TOL_TESTDATA) / "trdos";

using test_support::Slurp;

std::vector<fs::path> TrdImages() {
  std::vector<fs::path> out;
  for (const char* dir : {"images", "fresh"})
    if (fs::exists(kTrdos / dir))
      for (const auto& e : fs::directory_iterator(kTrdos / dir))
        if (e.path().extension() == ".trd") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

DiskImage MustDecode(ImageFormat format, const std::vector<uint8_t>& bytes) {
  DiskImage image;
  std::string why;
  EXPECT_TRUE(Decode(format, bytes, image, why)) << FormatName(format) << ": " << why;
  return image;
}

std::vector<uint8_t> MustEncode(ImageFormat format, const DiskImage& image) {
  std::vector<uint8_t> bytes;
  std::string why;
  EXPECT_TRUE(Encode(format, *image.disk, image.geometry, bytes, why)) << FormatName(format) << ": " << why;
  return bytes;
}

// Name, type, start, length and sectors of each live file with its data.
std::vector<std::vector<uint8_t>> LiveFiles(const DiskImage& image) {
  const DiskSectors sectors(*image.disk, image.geometry);
  const trdos::TrdosView view(sectors);
  std::vector<trdos::CatalogueFile> files;
  std::string why;
  EXPECT_TRUE(view.Files(files, why)) << why;
  std::vector<std::vector<uint8_t>> out;
  for (const trdos::CatalogueFile& f : files) {
    if (f.deleted) continue;
    std::array<uint8_t, trdos::kEntryBytes> entry;
    trdos::EncodeEntry(f.entry, entry);
    std::vector<uint8_t> item(entry.begin(), entry.begin() + 14);
    std::vector<uint8_t> data;
    EXPECT_TRUE(view.FileData(f, data, why)) << why;
    item.insert(item.end(), data.begin(), data.end());
    out.push_back(std::move(item));
  }
  return out;
}

TEST(FormatRoundTrip, TrdThroughFdiAndUdiIsByteExact) {
  const auto images = TrdImages();
  if (images.empty()) GTEST_SKIP() << "no test material at " << kTrdos;
  for (const fs::path& path : images) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<uint8_t> trd = Slurp(path);
    const DiskImage original = MustDecode(ImageFormat::Trd, trd);
    ASSERT_TRUE(original.disk);
    for (ImageFormat via : {ImageFormat::Fdi, ImageFormat::Udi}) {
      SCOPED_TRACE(FormatName(via));
      const std::vector<uint8_t> middle = MustEncode(via, original);
      ASSERT_EQ(DetectFormat(middle, "x"), via);
      const DiskImage back = MustDecode(via, middle);
      ASSERT_TRUE(back.disk);
      EXPECT_EQ(back.geometry, original.geometry);
      EXPECT_TRUE(MustEncode(ImageFormat::Trd, back) == trd);
    }
  }
}

TEST(FormatRoundTrip, TrdThroughSclKeepsEveryLiveFile) {
  const auto images = TrdImages();
  if (images.empty()) GTEST_SKIP() << "no test material at " << kTrdos;
  for (const fs::path& path : images) {
    if (path.filename() == "not-trdos-type-00.trd") continue;
    SCOPED_TRACE(path.filename().string());
    const DiskImage original = MustDecode(ImageFormat::Trd, Slurp(path));
    const std::vector<uint8_t> scl = MustEncode(ImageFormat::Scl, original);
    const DiskImage fromScl = MustDecode(ImageFormat::Scl, scl);
    ASSERT_TRUE(fromScl.disk);
    const DiskImage back = MustDecode(ImageFormat::Trd, MustEncode(ImageFormat::Trd, fromScl));
    ASSERT_TRUE(back.disk);
    EXPECT_TRUE(LiveFiles(back) == LiveFiles(original));
    // Written again, the SCL is the same file.
    EXPECT_TRUE(MustEncode(ImageFormat::Scl, fromScl) == scl);
  }
}

// A track with every kind of sector a controller can meet.
Track OddTrack(bool fm) {
  Track t;
  t.formatted = true;
  t.fm = fm;
  t.bitsPerRevolution = kDoubleDensity5;
  auto add = [&](uint8_t r, uint8_t n, auto&& change) {
    Sector s;
    s.id = SectorId{3, 1, r, n};
    s.data.assign(SectorBytes(n), static_cast<uint8_t>(0xA0 + r));
    s.data[0] = 0xA1;   // sync-like bytes in the data are only data
    change(s);
    t.sectors.push_back(std::move(s));
  };
  add(1, 1, [](Sector&) {});
  add(2, 1, [](Sector& s) { s.dataCrcError = true; });
  add(3, 1, [](Sector& s) { s.deleted = true; });
  add(4, 1, [](Sector& s) { s.idCrcError = true; });
  add(5, 1, [](Sector& s) {
    s.noDataMark = true;
    s.data.clear();
  });
  add(0xF0, fm ? 2 : 3, [](Sector&) {});
  return t;
}

TEST(FormatRoundTrip, SectorFlagsSurvive) {
  for (bool fm : {false, true}) {
    SCOPED_TRACE(fm ? "FM" : "MFM");
    DiskImage image;
    image.disk = std::make_unique<Disk>(TrackPitch::Tpi96);
    image.geometry = {80, 2};
    LayTrdTrack(*image.disk, 0, 0, 0, nullptr);
    *image.disk->mutableTrack(3, 1) = OddTrack(fm);
    const Track& want = *image.disk->track(3, 1);

    const DiskImage udi = MustDecode(ImageFormat::Udi, MustEncode(ImageFormat::Udi, image));
    const Track& u = *udi.disk->track(3, 1);
    ASSERT_EQ(u.sectors.size(), want.sectors.size());
    EXPECT_EQ(u.fm, fm);
    EXPECT_EQ(u.bitsPerRevolution, want.bitsPerRevolution);
    for (size_t i = 0; i < want.sectors.size(); ++i) {
      SCOPED_TRACE("UDI sector " + std::to_string(i));
      EXPECT_EQ(u.sectors[i].id, want.sectors[i].id);
      EXPECT_EQ(u.sectors[i].dataCrcError, want.sectors[i].dataCrcError);
      EXPECT_EQ(u.sectors[i].deleted, want.sectors[i].deleted);
      EXPECT_EQ(u.sectors[i].idCrcError, want.sectors[i].idCrcError);
      EXPECT_EQ(u.sectors[i].noDataMark, want.sectors[i].noDataMark);
      if (!want.sectors[i].noDataMark) {
        EXPECT_TRUE(u.sectors[i].data == want.sectors[i].data);
      }
    }

    // FDI has no ID fields of its own: a sector that is never found is left
    // out, a missing data mark becomes a bad data field.
    const DiskImage fdi = MustDecode(ImageFormat::Fdi, MustEncode(ImageFormat::Fdi, image));
    const Track& f = *fdi.disk->track(3, 1);
    ASSERT_EQ(f.sectors.size(), want.sectors.size() - 1);
    EXPECT_FALSE(f.sectors[0].dataCrcError);
    EXPECT_TRUE(f.sectors[1].dataCrcError);
    EXPECT_TRUE(f.sectors[2].deleted);
    EXPECT_FALSE(f.sectors[2].dataCrcError);
    EXPECT_EQ(f.sectors[3].id.r, 5);
    EXPECT_TRUE(f.sectors[3].dataCrcError);
    EXPECT_EQ(f.sectors[4].id, want.sectors[5].id);
    EXPECT_TRUE(f.sectors[4].data == want.sectors[5].data);
  }
}

TEST(FormatRoundTrip, FortyCylinderLayoutsStayOnTheirTracks) {
  DiskImage image;
  image.disk = std::make_unique<Disk>(TrackPitch::Tpi48);
  image.geometry = {40, 1};
  for (unsigned c = 0; c < 40; ++c) LayTrdTrack(*image.disk, c, 0, static_cast<uint8_t>(c), nullptr);
  for (ImageFormat f : {ImageFormat::Fdi, ImageFormat::Udi}) {
    const DiskImage back = MustDecode(f, MustEncode(f, image));
    EXPECT_EQ(back.geometry, (trdos::Geometry{40, 1})) << FormatName(f);
    EXPECT_EQ(back.disk->pitch(), TrackPitch::Tpi48);
  }
  // The same layout re-recorded at 96 tpi (written by an 80-track drive).
  image.disk->ChangePitch(TrackPitch::Tpi96);
  const DiskImage back = MustDecode(ImageFormat::Fdi, MustEncode(ImageFormat::Fdi, image));
  EXPECT_EQ(back.geometry.cylinders, 40u);
  EXPECT_EQ(back.disk->track(39, 0)->sectors.at(0).id.c, 39);
}

TEST(FormatDetection, ContentDecidesAndTheNameOnlyWithoutASignature) {
  const std::vector<uint8_t> scl = {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', 0};
  const std::vector<uint8_t> plain(4096, 0xE5);
  struct Case {
    const std::vector<uint8_t>* bytes;
    const char* name;
    ImageFormat want;
  } cases[] = {
      {&scl, "game.trd", ImageFormat::Scl},   {&plain, "game.trd", ImageFormat::Trd},
      {&plain, "GAME.SCL", ImageFormat::Scl}, {&plain, "no-extension", ImageFormat::Trd},
      {&plain, "dir.udi/file", ImageFormat::Trd}, {&plain, "x.Td0", ImageFormat::Td0},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectFormat(*c.bytes, c.name), c.want) << c.name;
  EXPECT_TRUE(IsImageName("a.fdi"));
  EXPECT_FALSE(IsImageName("a.txt"));
  EXPECT_FALSE(Writable(ImageFormat::Td0));
}

// Every cut of a sample file, and headers that promise more than the file
// has, give a reason and no disk.
TEST(FormatBadInput, TruncatedAndLyingFilesAreRefused) {
  const fs::path dir = kTrdos / "formats";
  if (!fs::exists(dir)) GTEST_SKIP() << "no test material at " << dir;
  for (const char* name : {"zxword.scl", "zxword.fdi", "zxword.udi", "zxword.td0", "success.udi", "UFO1.TD0"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> whole = Slurp(dir / name);
    const ImageFormat format = DetectFormat(whole, name);
    std::vector<size_t> cuts = {0, 3, 9, 15, 100, whole.size() / 2, whole.size() - 5};
    // A Teledisk file's last three bytes follow its end mark.
    if (format != ImageFormat::Td0) cuts.push_back(whole.size() - 1);
    for (size_t cut : cuts) {
      if (format == ImageFormat::Fdi && cut > 20000) continue;   // FDI has no end marker: see below
      DiskImage image;
      std::string why;
      const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
      EXPECT_FALSE(Decode(format, part, image, why)) << "cut at " << cut;
      EXPECT_FALSE(why.empty());
      EXPECT_EQ(image.disk, nullptr);
    }
  }
  struct Lie {
    const char* file;
    size_t offset;
    uint8_t value;
  } lies[] = {
      {"zxword.scl", 8, 8},        // one file more than the catalogue holds
      {"zxword.scl", 100, 0x55},   // a data byte: the check sum no longer matches
      {"zxword.fdi", 4, 0xFF},     // 255 cylinders
      {"zxword.fdi", 10, 0xFF},    // data area far beyond the file
      {"zxword.udi", 9, 0xFF},     // 256 cylinders
      {"zxword.udi", 4, 0x00},     // a wrong file length
      {"zxword.udi", 5000, 0x00},  // a track byte: the check sum no longer matches
      {"zxword.td0", 9, 0x01},     // one side: the header check fails
      {"zxword.td0", 5000, 0x00},  // inside a sector: its data check fails
  };
  for (const Lie& l : lies) {
    std::vector<uint8_t> bytes = Slurp(dir / l.file);
    ASSERT_GT(bytes.size(), l.offset);
    bytes[l.offset] = bytes[l.offset] == l.value ? static_cast<uint8_t>(l.value + 1) : l.value;
    DiskImage image;
    std::string why;
    EXPECT_FALSE(Decode(DetectFormat(bytes, l.file), bytes, image, why)) << l.file << " at " << l.offset;
    EXPECT_FALSE(why.empty());
  }
}

TEST(FormatBadInput, FdiCutShortOfItsSectorData) {
  const fs::path path = kTrdos / "formats" / "zxword.fdi";
  if (!fs::exists(path)) GTEST_SKIP() << "no test material at " << path;
  std::vector<uint8_t> bytes = Slurp(path);
  bytes.resize(bytes.size() - 1);
  DiskImage image;
  std::string why;
  EXPECT_FALSE(Decode(ImageFormat::Fdi, bytes, image, why));
  EXPECT_NE(why.find("beyond the end"), std::string::npos) << why;
}

}  // namespace
}  // namespace tol::floppy::formats

namespace tol::floppy::formats {
namespace {

// A .trd shorter than its geometry: what the file holds reads back as it is, every
// sector it does not hold (also one cut in the middle) has no data mark, whether the
// disk lays its tracks from the bytes it keeps (an image file) or not, and a write
// there gives the sector its data.
TEST(FormatBadInput, TrdCutShortHasNoDataBeyondItsEnd) {
  std::vector<uint8_t> bytes(100 * 256 + 17, 0x5A);
  bytes[trdos::kTypeByteOffset] = trdos::kTypeByte80x2;
  const unsigned present = 100;  // whole sectors in the file
  std::string why;
  DiskImage a, b;
  ASSERT_TRUE(DecodeKept(ImageFormat::Trd, std::make_shared<const ImageBytes>(bytes), a, why));
  ASSERT_TRUE(Decode(ImageFormat::Trd, bytes, b, why));
  for (const Disk* disk : {a.disk.get(), b.disk.get()}) {
    ASSERT_NE(disk, nullptr);
    for (unsigned logical : {0u, present - 1, present, present + 1, 2559u}) {
      const unsigned track = logical / 16, c = track / 2, side = track % 2;
      const int at = disk->FindSector(c, side, static_cast<uint8_t>(logical % 16 + 1));
      ASSERT_GE(at, 0) << logical;
      const Sector& s = disk->track(c, side)->sectors[static_cast<size_t>(at)];
      EXPECT_EQ(s.noDataMark, logical >= present) << logical;
      if (logical < present) {
        EXPECT_EQ(s.data[1], 0x5A) << logical;
      }
    }
  }
  const int at = a.disk->FindSector(6, 1, 5);  // logical 13 * 16 + 4 = 212
  ASSERT_TRUE(a.disk->WriteSector(6, 1, static_cast<unsigned>(at), std::vector<uint8_t>(256, 1), false));
  EXPECT_FALSE(a.disk->track(6, 1)->sectors[static_cast<size_t>(at)].noDataMark);
}

// The layout of a .trd written from a disk: by its disk type byte, else the
// smallest of 40x1, 40x2 and 80x2 that holds every formatted track (a reader
// takes a file of 80x1's size as 40x2, so a one-sided disk of more cylinders
// than 40 is written 80x2).
TEST(FormatRoundTrip, TrdLayoutHoldsEveryFormattedTrack) {
  struct Case {
    TrackPitch pitch;
    unsigned cylinders, sides;   // formatted from cylinder 0
    uint8_t typeByte;            // 0: none
    trdos::Geometry want;
  } cases[] = {
      {TrackPitch::Tpi48, 40, 1, 0, {40, 1}},   {TrackPitch::Tpi48, 40, 2, 0, {40, 2}},
      {TrackPitch::Tpi96, 41, 1, 0, {80, 2}},   {TrackPitch::Tpi96, 80, 1, 0, {80, 2}},
      {TrackPitch::Tpi96, 80, 1, 0x18, {80, 1}}, {TrackPitch::Tpi48, 40, 2, 0x19, {40, 1}},
      {TrackPitch::Tpi96, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cylinders) + "x" + std::to_string(c.sides) + " type " + std::to_string(c.typeByte));
    DiskImage image;
    image.disk = std::make_unique<Disk>(c.pitch);
    image.geometry = {};
    for (unsigned cyl = 0; cyl < c.cylinders; ++cyl)
      for (unsigned h = 0; h < c.sides; ++h) LayTrdTrack(*image.disk, cyl, h, static_cast<uint8_t>(cyl), nullptr);
    if (c.typeByte != 0) {
      Sector& info = image.disk->mutableTrack(0, 0)->sectors[trdos::kInfoSector];
      info.data[trdos::kInfoDiskType] = c.typeByte;
    }
    std::vector<uint8_t> bytes;
    std::string why;
    EXPECT_EQ(Encode(ImageFormat::Trd, *image.disk, image.geometry, bytes, why), c.want.cylinders != 0) << why;
    EXPECT_EQ(bytes.size(), c.want.bytes());
    if (c.want.cylinders == 0) {
      EXPECT_EQ(why, "the disk is not formatted");
    }
  }
}

// Each slot of a .trd takes the sector a controller reads, else the bytes held
// for an unreadable one, else zeros (the image file written whole: see
// ImageFileTest.AWholeRewriteKeepsFaultedSectorsAndTheReadableCopy).
TEST(FormatRoundTrip, TrdSlotsTakeTheReadableCopyElseTheBytesHeld) {
  auto disk = std::make_unique<Disk>(TrackPitch::Tpi96);
  for (unsigned c = 0; c < 80; ++c)
    for (unsigned h = 0; h < 2; ++h) LayTrdTrack(*disk, c, h, static_cast<uint8_t>(c), nullptr);
  Track& t = *disk->mutableTrack(5, 0);
  for (Sector& s : t.sectors) s.data.assign(256, s.id.r);
  Sector ghost = t.sectors[2];   // R 3 with a damaged ID, ahead of the readable R 3
  ghost.idCrcError = true;
  ghost.data.assign(256, 0xEE);
  t.sectors.insert(t.sectors.begin(), ghost);
  t.sectors[7].noDataMark = true;    // R 7: bytes held, no data mark
  t.sectors[9].idCrcError = true;    // R 9: its only copy has a damaged ID
  t.sectors[11].data.resize(128);    // R 11: not a 256-byte sector
  DiskImage image;
  image.disk = std::move(disk);
  image.geometry = {80, 2};
  const std::vector<uint8_t> converted = MustEncode(ImageFormat::Trd, image);
  const size_t track = (5 * 2 + 0) * trdos::kTrackBytes;
  struct Slot { unsigned r; uint8_t want; } slots[] = {{1, 1}, {3, 3}, {7, 7}, {9, 9}, {11, 0}, {16, 16}};
  for (const Slot& s : slots) {
    EXPECT_EQ(converted[track + (s.r - 1) * 256], s.want) << "R " << s.r;
    EXPECT_EQ(converted[track + (s.r - 1) * 256 + 255], s.want) << "R " << s.r;
  }
}

}  // namespace
}  // namespace tol::floppy::formats
