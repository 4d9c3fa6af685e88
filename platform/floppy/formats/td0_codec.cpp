// .td0 (Teledisk), read only: a 12-byte header, an optional comment block,
// then per track a header and its sectors, each sector's data stored raw, as
// a repeated pattern or in run-length blocks. "td" instead of "TD" means
// everything after the header is LZSS/Huffman compressed.
#include <algorithm>

#include "platform/floppy/formats/codec_parts.h"
#include "platform/floppy/formats/lzhuf.h"

namespace tol::floppy::formats {

namespace {

constexpr size_t kHeaderBytes = 12;
constexpr size_t kHeaderCrcSpan = 10;
constexpr size_t kCommentFixedBytes = 8;    // length and date/time, covered by the comment CRC
constexpr uint8_t kFirstPackedVersion = 20; // older releases used another compression
constexpr uint8_t kHasComment = 0x80;       // in the stepping byte
constexpr uint8_t kFmRate = 0x80;
constexpr uint8_t kFmHead = 0x80;
constexpr uint8_t kEndOfImage = 0xFF;
constexpr uint8_t kRateMask = 0x03;
constexpr uint8_t kDrive96Tpi5Inch = 1;     // drive type 1: 5.25" 1.2M, 360 rpm

constexpr uint8_t kFlagCrcError = 0x02;
constexpr uint8_t kFlagDeleted = 0x04;
constexpr uint8_t kFlagSkipped = 0x10;      // not allocated: no data stored, reads as zeros
constexpr uint8_t kFlagNoData = 0x20;       // ID without a data field
constexpr uint8_t kFlagNoId = 0x40;         // data without an ID: a controller never finds it
constexpr unsigned kLargestCode = 6;
constexpr size_t kUnpackLimit = 16u << 20;

enum Encoding : uint8_t { kRaw = 0, kPattern = 1, kBlocks = 2 };

// The data of one sector from its stored form.
bool SectorData(std::span<const uint8_t> stored, size_t size, std::vector<uint8_t>& data) {
  data.clear();
  if (stored.empty()) return false;
  ByteReader in(stored.subspan(1));
  switch (stored[0]) {
    case kRaw: {
      auto raw = in.Take(size);
      data.assign(raw.begin(), raw.end());
      break;
    }
    case kPattern: {
      const unsigned count = in.U16();
      const uint8_t a = in.U8(), b = in.U8();
      for (unsigned i = 0; i < count && data.size() < size; ++i) data.insert(data.end(), {a, b});
      break;
    }
    case kBlocks:
      while (data.size() < size && !in.bad()) {
        const unsigned kind = in.U8();
        const unsigned count = in.U8();
        if (kind == 0) {
          auto literal = in.Take(count);
          data.insert(data.end(), literal.begin(), literal.end());
        } else {
          auto pattern = in.Take(2 * kind);
          for (unsigned i = 0; i < count && data.size() < size; ++i)
            data.insert(data.end(), pattern.begin(), pattern.end());
        }
      }
      break;
    default:
      return false;
  }
  return !in.bad() && data.size() == size;
}

uint32_t DensityOf(uint8_t rate, uint8_t driveType) {
  switch (rate & kRateMask) {
    case 2: return BitsPerRevolution(500, driveType == kDrive96Tpi5Inch ? 360 : 300);
    default: return kDoubleDensity5;   // 250 kbit/s, and 300 kbit/s in a 360 rpm drive
  }
}

// Read only: the table of formats marks it so, and Encode keeps its refusal.
class Td0Codec final : public ImageCodec {
 public:
  bool Decode(std::span<const uint8_t> file, DiskImage& out, std::string& why) const override;
};

}  // namespace

bool Td0Codec::Decode(std::span<const uint8_t> bytes, DiskImage& out, std::string& why) const {
  if (bytes.size() < kHeaderBytes || !(StartsWith(bytes, "TD") || StartsWith(bytes, "td"))) {
    why = "the Teledisk header is cut short";
    return false;
  }
  if (CrcTeledisk(bytes.first(kHeaderCrcSpan)) != ByteReader(bytes, kHeaderCrcSpan).U16()) {
    why = "the header check sum does not match";
    return false;
  }
  const bool packed = bytes[0] == 't';
  const uint8_t version = bytes[4];
  const uint8_t rate = bytes[5];
  const uint8_t driveType = bytes[6];
  const uint8_t stepping = bytes[7];
  std::vector<uint8_t> unpacked;
  std::span<const uint8_t> body = bytes.subspan(kHeaderBytes);
  if (packed) {
    if (version < kFirstPackedVersion) {
      why = "the compression of Teledisk releases before 2.0 is not supported";
      return false;
    }
    if (!LzhufUnpack(body, kUnpackLimit, unpacked)) {
      why = "the compressed data unpacks to more than a disk holds";
      return false;
    }
    body = unpacked;
  }
  ByteReader in(body);
  if (stepping & kHasComment) {
    const uint16_t crc = in.U16();
    const unsigned length = in.U16();
    in.Skip(kCommentFixedBytes - 2);
    auto text = in.Take(length);
    if (in.bad() || CrcTeledisk(body.subspan(2, kCommentFixedBytes + length)) != crc) {
      why = "the comment block is damaged";
      return false;
    }
    for (uint8_t ch : text) out.comment += ch == 0 ? '\n' : static_cast<char>(ch);
    while (!out.comment.empty() && out.comment.back() == '\n') out.comment.pop_back();
  }

  struct Placed {
    unsigned cylinder, head;
    Track track;
  };
  std::vector<Placed> tracks;
  unsigned cylinders = 0, heads = 1;
  std::vector<uint8_t> data;
  for (;;) {
    const size_t start = in.at();
    const unsigned count = in.U8();
    if (in.bad()) {
      why = "the file ends before the end-of-image mark";
      return false;
    }
    if (count == kEndOfImage) break;
    const unsigned cylinder = in.U8();
    const uint8_t headByte = in.U8();
    const uint8_t check = in.U8();
    if (in.bad() || (CrcTeledisk(body.subspan(start, 3)) & 0xFF) != check) {
      why = "a track header is damaged (after " + std::to_string(tracks.size()) + " tracks)";
      return false;
    }
    const unsigned head = headByte & 1u;
    Placed p{cylinder, head, {}};
    p.track.formatted = count > 0;
    p.track.fm = (headByte & kFmHead) != 0 || (version < kFirstPackedVersion && (rate & kFmRate) != 0);
    p.track.bitsPerRevolution = DensityOf(rate, driveType);
    for (unsigned i = 0; i < count; ++i) {
      Sector s;
      s.id = SectorId{in.U8(), in.U8(), in.U8(), in.U8()};
      const uint8_t flags = in.U8();
      const uint8_t dataCheck = in.U8();
      if (in.bad()) break;
      const size_t size = SectorBytes(s.id.n);
      if (flags & (kFlagSkipped | kFlagNoData)) {
        s.data.assign(size, 0);
        s.noDataMark = (flags & kFlagNoData) != 0;
      } else {
        const unsigned stored = in.U16();
        auto field = in.Take(stored);
        if (in.bad()) break;
        if (s.id.n > kLargestCode || !SectorData(field, size, data) ||
            (CrcTeledisk(data) & 0xFF) != dataCheck) {
          why = "the data of sector " + std::to_string(s.id.r) + " on " + Place(cylinder, head) + " is damaged";
          return false;
        }
        s.data = data;
      }
      s.dataCrcError = (flags & kFlagCrcError) != 0;
      s.deleted = (flags & kFlagDeleted) != 0;
      if (flags & kFlagNoId) continue;
      p.track.sectors.push_back(std::move(s));
    }
    if (in.bad()) {
      why = "the file ends inside the track at " + Place(cylinder, head);
      return false;
    }
    cylinders = std::max(cylinders, cylinder + 1);
    if (head == 1) heads = 2;
    tracks.push_back(std::move(p));
  }
  auto disk = MediumFor(cylinders);
  if (!disk) {
    why = std::to_string(cylinders) + " cylinders, more than a drive reaches";
    return false;
  }
  for (Placed& p : tracks) *disk->mutableTrack(p.cylinder, p.head) = std::move(p.track);
  out.disk = std::move(disk);
  out.geometry = {cylinders, std::max<unsigned>(heads, bytes[9] == 2 ? 2 : 1)};
  out.writeProtected = true;
  return true;
}

const ImageCodec& Td0FormatCodec() {
  static const Td0Codec codec;
  return codec;
}

bool HasTd0Signature(std::span<const uint8_t> head) {
  // Two letters alone are weak; the version byte of every Teledisk release is 10h-21h.
  return (StartsWith(head, "TD") || StartsWith(head, "td")) && head.size() >= 12 && head[4] >= 0x10 &&
         head[4] <= 0x21;
}

}  // namespace tol::floppy::formats
