// .udi (1.0): raw tracks as the head reads them, with a bitmap of the bytes
// that carry a missing-clock mark, and a check sum over the file. Tracks of
// type F0h hold a zlib-compressed track (an extension some writers use);
// this writer stores plain tracks.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>

#include "platform/floppy/formats/codec_parts.h"
#include "platform/floppy/formats/raw_track.h"

namespace tol::floppy::formats {

namespace {

constexpr char kSignature[] = "UDI!";
constexpr size_t kHeaderBytes = 16;
constexpr size_t kLengthOffset = 4;
constexpr size_t kCrcBytes = 4;
constexpr uint8_t kVersion = 0;
enum TrackType : uint8_t { kMfm = 0x00, kFm = 0x01, kMixed = 0x02, kCompressed = 0xF0 };

size_t BitmapBytes(size_t trackBytes) { return (trackBytes + 7) / 8; }

// The track's recording density as the controller compares it: the standard
// figure nearest to the bytes the track holds.
uint32_t DensityOf(size_t trackBytes, bool fm) {
  const uint32_t bits = static_cast<uint32_t>(trackBytes * (fm ? 16 : 8));
  for (uint32_t standard : {kDoubleDensity5, BitsPerRevolution(500, 360), BitsPerRevolution(500, 300)})
    if (std::abs(int64_t(bits) - int64_t(standard)) * 8 <= int64_t(standard)) return standard;
  return bits;
}

// Inflates one compressed track; `used` gets the length of the zlib stream.
bool Inflate(std::span<const uint8_t> in, size_t outBytes, std::vector<uint8_t>& out, size_t& used) {
  out.assign(outBytes, 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), 1u << 30));
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const bool ok = rc == Z_STREAM_END && z.avail_out == 0;
  used = z.total_in;
  inflateEnd(&z);
  return ok;
}

class UdiCodec final : public ImageCodec {
 public:
  bool Decode(std::span<const uint8_t> file, DiskImage& out, std::string& why) const override;
  bool Encode(const Disk& disk, trdos::Geometry geometry, std::vector<uint8_t>& file,
              std::string& why) const override;
};

}  // namespace

bool UdiCodec::Decode(std::span<const uint8_t> bytes, DiskImage& out, std::string& why) const {
  ByteReader in(bytes);
  in.Skip(4);
  const uint32_t length = in.U32();
  const uint8_t version = in.U8();
  const unsigned cylinders = in.U8() + 1u;
  const unsigned heads = in.U8() + 1u;
  in.Skip(1);
  const uint32_t extra = in.U32();
  if (in.bad() || !StartsWith(bytes, kSignature)) {
    why = "the UDI header is cut short";
    return false;
  }
  if (length != bytes.size() - kCrcBytes) {
    why = "the header gives a length of " + std::to_string(length + kCrcBytes) + " bytes, the file has " +
          std::to_string(bytes.size());
    return false;
  }
  if (version != kVersion) {
    why = "UDI version " + std::to_string(version) + " is not known";
    return false;
  }
  const size_t end = bytes.size() - kCrcBytes;
  if (ByteReader(bytes, end).U32() != CrcUdi(bytes.first(end))) {
    why = "the check sum does not match";
    return false;
  }
  if (heads > Disk::kSides) {
    why = std::to_string(heads) + " heads";
    return false;
  }
  auto disk = MediumFor(cylinders);
  if (!disk) {
    why = std::to_string(cylinders) + " cylinders, more than a drive reaches";
    return false;
  }
  in = ByteReader(bytes.first(end), kHeaderBytes);
  in.Skip(extra);
  std::vector<uint8_t> unpacked;
  for (unsigned c = 0; c < cylinders; ++c)
    for (unsigned h = 0; h < heads; ++h) {
      uint8_t type = in.U8();
      size_t trackBytes = in.U16();
      std::span<const uint8_t> body;
      if (type == kCompressed && !in.bad()) {
        type = in.U8();
        trackBytes = in.U16();
        const size_t want = trackBytes + BitmapBytes(trackBytes);
        size_t used = 0;
        if (in.bad() || !Inflate(bytes.subspan(in.at(), end - in.at()), want, unpacked, used)) {
          why = "the compressed track at " + Place(c, h) + " does not unpack";
          return false;
        }
        in.Skip(used);
        body = unpacked;
      } else {
        body = in.Take(trackBytes + BitmapBytes(trackBytes));
      }
      if (in.bad()) {
        why = "the file ends inside the track at " + Place(c, h);
        return false;
      }
      if (type != kMfm && type != kFm && type != kMixed) {
        why = "track type " + std::to_string(type) + " at " + Place(c, h);
        return false;
      }
      RawTrack raw;
      raw.bytes.assign(body.begin(), body.begin() + static_cast<ptrdiff_t>(trackBytes));
      raw.marks.assign(body.begin() + static_cast<ptrdiff_t>(trackBytes), body.end());
      Track track = DecodeRawTrack(raw, type == kFm);
      if (type == kMixed && !track.formatted) track = DecodeRawTrack(raw, true);
      track.bitsPerRevolution = DensityOf(trackBytes, track.fm);
      *disk->mutableTrack(c, h) = std::move(track);
    }
  if (in.left() != 0) {
    why = std::to_string(in.left()) + " bytes after the last track";
    return false;
  }
  out.disk = std::move(disk);
  out.geometry = {cylinders, heads};
  return true;
}

bool UdiCodec::Encode(const Disk& disk, trdos::Geometry geometry, std::vector<uint8_t>& out, std::string& why) const {
  const trdos::Geometry g = WrittenGeometry(disk, geometry);
  if (g.cylinders == 0) {
    why = "the disk is not formatted";
    return false;
  }
  out.assign({'U', 'D', 'I', '!', 0, 0, 0, 0, kVersion, static_cast<uint8_t>(g.cylinders - 1),
              static_cast<uint8_t>(g.sides - 1), 0, 0, 0, 0, 0});
  out.reserve(out.size() + size_t(g.cylinders) * g.sides * (kDoubleDensity5 / 8 * 9 / 8 + 3) + kCrcBytes);
  for (unsigned c = 0; c < g.cylinders; ++c)
    for (unsigned h = 0; h < g.sides; ++h) {
      const Track empty;
      const Track* t = disk.track(MediumCylinder(disk, g, c), h);
      if (t == nullptr) t = &empty;
      const uint32_t bits = t->bitsPerRevolution != 0 ? t->bitsPerRevolution : kDoubleDensity5;
      const RawTrack raw = EncodeRawTrack(*t, bits / (t->fm ? 16 : 8));
      if (raw.bytes.size() > 0xFFFF) {
        why = "the track at " + Place(c, h) + " is too long for UDI";
        return false;
      }
      PutU8(out, t->fm ? kFm : kMfm);
      PutU16(out, static_cast<unsigned>(raw.bytes.size()));
      out.insert(out.end(), raw.bytes.begin(), raw.bytes.end());
      out.insert(out.end(), raw.marks.begin(), raw.marks.end());
    }
  SetU32(out, kLengthOffset, static_cast<uint32_t>(out.size()));
  PutU32(out, CrcUdi(out));
  return true;
}

const ImageCodec& UdiFormatCodec() {
  static const UdiCodec codec;
  return codec;
}

bool HasUdiSignature(std::span<const uint8_t> head) {
  return StartsWith(head, kSignature);
}

}  // namespace tol::floppy::formats
