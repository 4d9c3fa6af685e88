// .fdi: a sector-level image. A header with the geometry, one header per
// track listing its sectors' IDs, flags and data offsets, a description text
// and the data area.
#include <algorithm>

#include "platform/floppy/formats/codec_parts.h"

namespace tol::floppy::formats {

namespace {

constexpr char kSignature[] = "FDI";
constexpr size_t kHeaderBytes = 14;
constexpr uint8_t kFlagDeleted = 0x80;
constexpr uint8_t kCrcOkBits = 0x3F;           // bit k: CRC good for 128 << k bytes
constexpr unsigned kLargestFlaggedCode = 5;

bool CrcGood(uint8_t flags, uint8_t sizeCode) {
  if (sizeCode <= kLargestFlaggedCode) return (flags >> sizeCode) & 1;
  return (flags & kCrcOkBits) != 0;
}

class FdiCodec final : public ImageCodec {
 public:
  bool Decode(std::span<const uint8_t> file, DiskImage& out, std::string& why) const override;
  bool Encode(const Disk& disk, trdos::Geometry geometry, std::vector<uint8_t>& file,
              std::string& why) const override;
  std::vector<std::string> Losses(const Disk& disk, trdos::Geometry geometry) const override;
};

}  // namespace

bool FdiCodec::Decode(std::span<const uint8_t> bytes, DiskImage& out, std::string& why) const {
  ByteReader in(bytes);
  in.Skip(3);
  const bool protect = in.U8() != 0;
  const unsigned cylinders = in.U16();
  const unsigned heads = in.U16();
  const unsigned textOffset = in.U16();
  const unsigned dataOffset = in.U16();
  const unsigned extra = in.U16();
  in.Skip(extra);
  if (in.bad() || !StartsWith(bytes, kSignature)) {
    why = "the FDI header is cut short";
    return false;
  }
  if (cylinders == 0 || heads == 0 || heads > Disk::kSides) {
    why = "the header gives " + std::to_string(cylinders) + " cylinders and " + std::to_string(heads) + " heads";
    return false;
  }
  auto disk = MediumFor(cylinders);
  if (!disk) {
    why = std::to_string(cylinders) + " cylinders, more than a drive reaches";
    return false;
  }
  if (dataOffset > bytes.size() || textOffset > bytes.size()) {
    why = "the header points beyond the end of the file";
    return false;
  }
  for (size_t i = textOffset; i < std::min<size_t>(bytes.size(), textOffset + 1024) && bytes[i] != 0; ++i)
    out.comment += static_cast<char>(bytes[i]);

  for (unsigned c = 0; c < cylinders; ++c)
    for (unsigned h = 0; h < heads; ++h) {
      const uint64_t trackOffset = uint64_t(dataOffset) + in.U32();
      in.Skip(2);
      const unsigned count = in.U8();
      Track track;
      track.formatted = count > 0;
      track.bitsPerRevolution = kDoubleDensity5;
      for (unsigned i = 0; i < count; ++i) {
        Sector s;
        s.id.c = in.U8();
        s.id.h = in.U8();
        s.id.r = in.U8();
        s.id.n = in.U8();
        const uint8_t flags = in.U8();
        const uint64_t at = trackOffset + in.U16();
        const size_t size = SectorBytes(s.id.n);
        if (in.bad()) break;
        if (at + size > bytes.size()) {
          why = "the data of a sector on " + Place(c, h) + " lies beyond the end of the file";
          return false;
        }
        s.data.assign(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + size));
        s.dataCrcError = !CrcGood(flags, s.id.n);
        s.deleted = (flags & kFlagDeleted) != 0;
        track.sectors.push_back(std::move(s));
      }
      if (in.bad()) {
        why = "the track headers end early, at " + Place(c, h);
        return false;
      }
      *disk->mutableTrack(c, h) = std::move(track);
    }
  out.disk = std::move(disk);
  out.geometry = {cylinders, heads};
  out.writeProtected = protect;
  return true;
}

bool FdiCodec::Encode(const Disk& disk, trdos::Geometry geometry, std::vector<uint8_t>& out, std::string& why) const {
  const trdos::Geometry g = WrittenGeometry(disk, geometry);
  if (g.cylinders == 0) {
    why = "the disk is not formatted";
    return false;
  }
  std::vector<uint8_t> headers;
  std::vector<uint8_t> data;
  for (unsigned c = 0; c < g.cylinders; ++c)
    for (unsigned h = 0; h < g.sides; ++h) {
      const Track* t = disk.track(MediumCylinder(disk, g, c), h);
      std::vector<const Sector*> sectors;
      if (t != nullptr && t->formatted)
        for (const Sector& s : t->sectors)
          if (!s.idCrcError) sectors.push_back(&s);   // a sector never found has no place here
      if (sectors.size() > 255) {
        why = "more than 255 sectors on " + Place(c, h);
        return false;
      }
      PutU32(headers, static_cast<uint32_t>(data.size()));
      PutU16(headers, 0);
      PutU8(headers, static_cast<unsigned>(sectors.size()));
      const size_t trackStart = data.size();
      for (const Sector* s : sectors) {
        const size_t offset = data.size() - trackStart;
        if (offset > 0xFFFF) {
          why = "the sectors of " + Place(c, h) + " hold more than 64 KB";
          return false;
        }
        uint8_t flags = 0;
        if (!s->dataCrcError && !s->noDataMark)
          flags = static_cast<uint8_t>(1u << std::min<unsigned>(s->id.n, kLargestFlaggedCode));
        if (s->deleted) flags |= kFlagDeleted;
        for (uint8_t b : {s->id.c, s->id.h, s->id.r, s->id.n, flags}) PutU8(headers, b);
        PutU16(headers, static_cast<unsigned>(offset));
        const std::vector<uint8_t> field = DataOfSize(*s);
        data.insert(data.end(), field.begin(), field.end());
      }
    }
  const size_t textOffset = kHeaderBytes + headers.size();
  const size_t dataOffset = textOffset + 1;   // an empty description
  if (dataOffset > 0xFFFF) {
    why = "too many sectors for an FDI header";
    return false;
  }
  out.assign(kSignature, kSignature + 3);
  PutU8(out, 0);
  PutU16(out, g.cylinders);
  PutU16(out, g.sides);
  PutU16(out, static_cast<unsigned>(textOffset));
  PutU16(out, static_cast<unsigned>(dataOffset));
  PutU16(out, 0);
  out.insert(out.end(), headers.begin(), headers.end());
  PutU8(out, 0);
  out.insert(out.end(), data.begin(), data.end());
  return true;
}

std::vector<std::string> FdiCodec::Losses(const Disk& disk, trdos::Geometry geometry) const {
  std::vector<std::string> out;
  const SectorTally n = CountSectors(disk, WrittenGeometry(disk, geometry));
  SayCount(out, n.badId, "sectors with a bad ID field (left out)");
  SayCount(out, n.noData, "sectors without a data mark (kept as data CRC errors)");
  SayCount(out, n.fmTracks, "single-density tracks (FDI records no density)");
  SayCount(out, n.otherDensity, "tracks of another data rate (FDI records no density)");
  return out;
}

const ImageCodec& FdiFormatCodec() {
  static const FdiCodec codec;
  return codec;
}

bool HasFdiSignature(std::span<const uint8_t> head) {
  return StartsWith(head, kSignature);
}

}  // namespace tol::floppy::formats
