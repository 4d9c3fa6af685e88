// .scl: a file archive, not a disk image. "SINCLAIR", a file count, the first
// 14 bytes of each catalogue entry, the files' sectors in catalogue order and
// a 32-bit sum of everything before it. Read, the files become an 80x2 TR-DOS
// disk laid out as TR-DOS itself would lay them out; written, the live files
// of a TR-DOS disk are packed back in catalogue order.
#include <algorithm>
#include <span>

#include "platform/floppy/formats/codec_parts.h"
#include "platform/floppy/formats/trdos_disk.h"
#include "platform/floppy/trd_codec.h"
#include "platform/trdos/trdos_format.h"
#include "platform/trdos/trdos_records.h"

namespace tol::floppy::formats {

namespace {

constexpr char kSignature[] = "SINCLAIR";
constexpr size_t kSignatureBytes = 8;
constexpr size_t kHeaderEntryBytes = 14;   // a catalogue entry without its position
constexpr size_t kSumBytes = 4;
constexpr trdos::DiskType kSclDisk = trdos::DiskTypeOfByte(trdos::kTypeByte80x2);
constexpr unsigned kDataSectors = kSclDisk.totalSectors() - trdos::kFirstDataSector;

uint32_t Sum(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  for (uint8_t b : bytes) sum += b;
  return sum;
}

class SclCodec final : public ImageCodec {
 public:
  bool Decode(std::span<const uint8_t> file, DiskImage& out, std::string& why) const override;
  DiskImage Blank() const override {
    DiskImage image = ImageCodec::Blank();
    image.geometry = kSclDisk.geometry;
    return image;
  }
  bool Encode(const Disk& disk, trdos::Geometry geometry, std::vector<uint8_t>& file,
              std::string& why) const override;
  trdos::Geometry WrittenLayout(const Disk&, trdos::Geometry) const override { return kSclDisk.geometry; }
  bool Storable(const Disk& disk, std::string& why) const override;
  std::vector<std::string> Losses(const Disk& disk, trdos::Geometry geometry) const override;
};

}  // namespace

bool SclCodec::Decode(std::span<const uint8_t> bytes, DiskImage& out, std::string& why) const {
  ByteReader in(bytes);
  in.Skip(kSignatureBytes);
  const unsigned count = in.U8();
  if (in.bad() || !StartsWith(bytes, kSignature)) {
    why = "no SCL header";
    return false;
  }
  if (count > trdos::kCatalogueEntries) {
    why = "the header names " + std::to_string(count) + " files, more than a catalogue holds";
    return false;
  }
  std::span<const uint8_t> headers = in.Take(count * kHeaderEntryBytes);
  if (in.bad()) {
    why = "the file ends inside the catalogue";
    return false;
  }
  size_t sectors = 0;
  for (unsigned i = 0; i < count; ++i) sectors += headers[i * kHeaderEntryBytes + trdos::kEntrySectorCount];
  if (sectors > kDataSectors) {
    why = "the files need " + std::to_string(sectors) + " sectors, more than a disk holds";
    return false;
  }
  const size_t expected = in.at() + sectors * trdos::kSectorBytes + kSumBytes;
  if (bytes.size() != expected) {
    why = "the catalogue describes " + std::to_string(expected) + " bytes, the file has " +
          std::to_string(bytes.size());
    return false;
  }
  std::span<const uint8_t> data = in.Take(sectors * trdos::kSectorBytes);
  const uint32_t stored = in.U32();
  if (stored != Sum(bytes.first(expected - kSumBytes))) {
    why = "the check sum does not match";
    return false;
  }

  // System track first, then the files one after another from track 1.
  std::vector<uint8_t> image(size_t(kSclDisk.totalSectors()) * trdos::kSectorBytes, 0);
  unsigned next = trdos::kFirstDataSector;
  unsigned deleted = 0;
  for (unsigned i = 0; i < count; ++i) {
    const std::span<uint8_t, trdos::kEntryBytes> slot(image.data() + i * trdos::kEntryBytes, trdos::kEntryBytes);
    std::copy_n(headers.begin() + i * kHeaderEntryBytes, kHeaderEntryBytes, slot.begin());
    trdos::CatalogueEntry e = trdos::DecodeEntry(slot);
    e.firstSector = trdos::SectorOf(next);
    e.firstTrack = trdos::TrackOf(next);
    trdos::EncodeEntry(e, slot);
    if (e.IsDeleted()) ++deleted;
    next += e.sectorCount;
  }
  std::copy(data.begin(), data.end(), image.begin() + trdos::kFirstDataSector * trdos::kSectorBytes);
  trdos::EncodeDiskInfo(trdos::FreshDiskInfo(kSclDisk, {}, next, count, deleted),
                        std::span<uint8_t, trdos::kDiskInfoBytes>(
                            image.data() + trdos::kInfoOffset + trdos::kInfoFirstFreeSector, trdos::kDiskInfoBytes));

  out.geometry = kSclDisk.geometry;
  out.disk = MediumFor(kSclDisk.geometry.cylinders);
  for (unsigned t = 0; t < kSclDisk.geometry.tracks(); ++t)
    LayTrdTrack(*out.disk, t / 2, t % 2, static_cast<uint8_t>(t / 2), image.data() + t * trdos::kTrackBytes);
  return true;
}

bool SclCodec::Encode(const Disk& disk, trdos::Geometry geometry, std::vector<uint8_t>& out, std::string& why) const {
  const DiskSectors sectors(disk, geometry);
  const trdos::TrdosView view(sectors);
  std::vector<trdos::CatalogueFile> files;
  if (!view.Files(files, why)) return false;
  out.assign(kSignature, kSignature + kSignatureBytes);
  unsigned live = 0;
  for (const trdos::CatalogueFile& f : files) live += f.deleted ? 0 : 1;
  PutU8(out, live);
  for (const trdos::CatalogueFile& f : files)
    if (!f.deleted) {
      std::array<uint8_t, trdos::kEntryBytes> entry;
      trdos::EncodeEntry(f.entry, entry);
      out.insert(out.end(), entry.begin(), entry.begin() + kHeaderEntryBytes);
    }
  for (const trdos::CatalogueFile& f : files) {
    if (f.deleted) continue;
    std::vector<uint8_t> data;
    if (!view.FileData(f, data, why)) return false;
    out.insert(out.end(), data.begin(), data.end());
  }
  PutU32(out, Sum(out));
  return true;
}

bool SclCodec::Storable(const Disk& disk, std::string& why) const {
  const std::string refusal = "an SCL file holds only 80-cylinder two-sided TR-DOS disks: ";
  if (disk.pitch() != TrackPitch::Tpi96) {
    why = refusal + "this disk was recorded in a 40-track drive";
    return false;
  }
  for (unsigned c = 0; c < disk.cylinders(); ++c)
    for (unsigned h = 0; h < Disk::kSides; ++h) {
      const Track& t = *disk.track(c, h);
      if (!t.formatted) continue;
      if (c >= kSclDisk.geometry.cylinders) {
        why = refusal + "a track was formatted at " + Place(c, h);
        return false;
      }
      if (!IsTrdosTrack(t)) {
        why = refusal + "the track at " + Place(c, h) + " is not a TR-DOS track";
        return false;
      }
    }
  const trdos::Geometry typed = TypeByteLayout(disk, kSclDisk.geometry);
  if (typed != kSclDisk.geometry) {
    why = refusal + "the disk is now of type " + std::to_string(typed.cylinders) + "x" + std::to_string(typed.sides);
    return false;
  }
  return true;
}

std::vector<std::string> SclCodec::Losses(const Disk& disk, trdos::Geometry geometry) const {
  const DiskSectors sectors(disk, WrittenGeometry(disk, geometry));
  const trdos::TrdosView view(sectors);
  const trdos::Geometry layout = sectors.layout();
  std::vector<std::string> out = SlotLosses(disk, layout);
  std::vector<trdos::CatalogueFile> files;
  std::string why;
  if (!view.Files(files, why)) return out;   // not TR-DOS at all: the writer refuses it
  unsigned deleted = 0;
  for (const trdos::CatalogueFile& f : files) deleted += f.deleted;
  SayCount(out, deleted, "deleted files");
  if (layout != kSclDisk.geometry)
    out.push_back("the " + std::to_string(layout.cylinders) + "x" + std::to_string(layout.sides) +
                  " layout (an SCL file becomes an 80x2 disk)");
  const std::span<const uint8_t> info = view.Bytes(trdos::kInfoSector);
  if (!info.empty() && std::any_of(info.begin() + trdos::kInfoVolName,
                                   info.begin() + trdos::kInfoVolName + trdos::kNameBytes,
                                   [](uint8_t b) { return b != trdos::kNamePad && b != 0; }))
    out.push_back("the disk label");
  return out;
}

const ImageCodec& SclFormatCodec() {
  static const SclCodec codec;
  return codec;
}

bool HasSclSignature(std::span<const uint8_t> head) { return StartsWith(head, kSignature); }

}  // namespace tol::floppy::formats
