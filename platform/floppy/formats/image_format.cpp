#include "platform/floppy/formats/image_format.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/floppy/formats/codec_parts.h"

namespace tol::floppy::formats {

namespace {

constexpr FormatEntry kFormats[] = {
    // format           name   ext    signature       writable codec
    {ImageFormat::Trd, "TRD", "trd", nullptr,         true,  TrdFormatCodec},
    {ImageFormat::Scl, "SCL", "scl", HasSclSignature, true,  SclFormatCodec},
    {ImageFormat::Fdi, "FDI", "fdi", HasFdiSignature, true,  FdiFormatCodec},
    {ImageFormat::Udi, "UDI", "udi", HasUdiSignature, true,  UdiFormatCodec},
    {ImageFormat::Td0, "TD0", "td0", HasTd0Signature, false, Td0FormatCodec},
};

}  // namespace

std::span<const FormatEntry> Formats() { return kFormats; }

const FormatEntry& EntryOf(ImageFormat format) {
  for (const FormatEntry& f : kFormats)
    if (f.format == format) return f;
  return kFormats[0];
}

std::optional<ImageFormat> FormatByExtension(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return std::nullopt;
  std::string ext(path.substr(dot + 1));
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const FormatEntry& f : kFormats)
    if (ext == f.extension) return f.format;
  return std::nullopt;
}

std::optional<ImageFormat> FormatBySignature(std::span<const uint8_t> bytes) {
  for (const FormatEntry& f : kFormats)
    if (f.signature != nullptr && f.signature(bytes)) return f.format;
  return std::nullopt;
}

ImageFormat DetectFormat(std::span<const uint8_t> bytes, std::string_view path) {
  if (auto f = FormatBySignature(bytes)) return *f;
  if (auto f = FormatByExtension(path)) return *f;
  return ImageFormat::Trd;
}

bool IsImageName(std::string_view path) { return FormatByExtension(path).has_value(); }

namespace {

// What every decoding shares: a refusal says why and leaves nothing, and the
// disk is write-protected when the file or the format says so.
bool Decoded(ImageFormat format, bool ok, DiskImage& out, std::string& why) {
  if (!ok || !out.disk) {
    out = DiskImage{};
    if (why.empty()) why = "not readable";
    return false;
  }
  if (!Writable(format)) out.writeProtected = true;
  out.disk->SetWriteProtected(out.writeProtected);
  return true;
}

}  // namespace

bool Decode(ImageFormat format, std::span<const uint8_t> bytes, DiskImage& out, std::string& why) {
  out = DiskImage{};
  return Decoded(format, CodecOf(format).Decode(bytes, out, why), out, why);
}

bool DecodeKept(ImageFormat format, std::shared_ptr<const ImageBytes> bytes, DiskImage& out,
                std::string& why) {
  out = DiskImage{};
  return Decoded(format, CodecOf(format).DecodeKept(std::move(bytes), out, why), out, why);
}

bool Encode(ImageFormat format, const Disk& disk, trdos::Geometry geometry, std::vector<uint8_t>& out,
            std::string& why) {
  out.clear();
  if (!Writable(format)) {
    why = std::string(FormatName(format)) + " images are read only";
    return false;
  }
  return CodecOf(format).Encode(disk, geometry, out, why);
}

trdos::Geometry WrittenGeometry(const Disk& disk, trdos::Geometry geometry) {
  trdos::Geometry g = geometry;
  if (g.sides == 0) g.sides = 1;
  const bool narrowLayout = trdos::DoubleStepped(g, disk.pitch() == TrackPitch::Tpi96);
  for (unsigned m = 0; m < disk.cylinders(); ++m)
    for (unsigned side = 0; side < Disk::kSides; ++side) {
      const Track* t = disk.track(m, side);
      if (!t->formatted) continue;
      if (side == 1) g.sides = 2;
      if (narrowLayout && m % 2 != 0) {
        // A 40-cylinder layout re-recorded at 96 tpi has copies of its tracks
        // between them; a track formatted there by an 80-track drive makes
        // the layout the medium's own.
        const bool copy = std::all_of(t->sectors.begin(), t->sectors.end(),
                                      [&](const Sector& s) { return s.id.c == m / 2; });
        if (!copy) return WrittenGeometry(disk, trdos::Geometry{kMaxCylinders48 + 1, g.sides});
        continue;
      }
      const unsigned c = narrowLayout ? m / 2 : m;
      g.cylinders = std::max(g.cylinders, c + 1);
    }
  return g;
}

std::unique_ptr<Disk> MediumFor(unsigned cylinders) {
  if (cylinders <= kMaxCylinders48) return std::make_unique<Disk>(TrackPitch::Tpi48);
  if (cylinders <= kMaxCylinders96) return std::make_unique<Disk>(TrackPitch::Tpi96);
  return nullptr;
}

std::vector<uint8_t> DataOfSize(const Sector& sector) {
  std::vector<uint8_t> data = sector.data;
  data.resize(SectorBytes(sector.id.n), 0);
  return data;
}

namespace {

// Byte-at-a-time tables of the three check sums.
// A CRC-16 (most significant bit first) two bytes at a time: one[] is the
// usual byte table, two[] a byte's effect after one more byte went by.
struct Crc16Tables {
  std::array<uint16_t, 256> one{};
  std::array<uint16_t, 256> two{};
};

template <uint16_t kPoly>
constexpr Crc16Tables MakeCrc16Tables() {
  Crc16Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ kPoly : crc << 1);
    t.one[i] = crc;
  }
  for (unsigned i = 0; i < 256; ++i)
    t.two[i] = static_cast<uint16_t>(((t.one[i] & 0xFF) << 8) ^ t.one[t.one[i] >> 8]);
  return t;
}

// The UDI sum as a state s (the inverted value): per byte
//   s = G(s ^ byte),  G(y) = T[y & FFh] ^ (y >> 8, the sign bit kept)
// with T[v] the eight rounds on v alone. G is linear, so four steps are
//   G^4(s) ^ G^4(b0) ^ G^3(b1) ^ G^2(b2) ^ G(b3),
// each term a table lookup by one byte.
constexpr uint32_t UdiRounds(uint32_t s) {
  for (int k = 0; k < 8; ++k) {
    const bool low = (s & 1) != 0;
    s = (s >> 1) | (s & 0x80000000u);
    if (low) s ^= 0xEDB88320u;
  }
  return s;
}
constexpr uint32_t UdiStep(uint32_t y) {
  return UdiRounds(y & 0xFF) ^ static_cast<uint32_t>(static_cast<int32_t>(y) >> 8);
}
struct UdiTables {
  std::array<std::array<uint32_t, 256>, 4> state{};   // G^4 of byte k of the state
  std::array<std::array<uint32_t, 256>, 4> input{};   // G^(4-k) of input byte k
};
constexpr UdiTables MakeUdiTables() {
  UdiTables t{};
  for (unsigned k = 0; k < 4; ++k)
    for (uint32_t v = 0; v < 256; ++v) {
      uint32_t s = v << (8 * k);
      for (int i = 0; i < 4; ++i) s = UdiStep(s);
      t.state[k][v] = s;
      uint32_t in = v;
      for (unsigned i = k; i < 4; ++i) in = UdiStep(in);
      t.input[k][v] = in;
    }
  return t;
}

constexpr Crc16Tables kCcitt = MakeCrc16Tables<0x1021>();
constexpr Crc16Tables kTeledisk = MakeCrc16Tables<0xA097>();
constexpr UdiTables kUdi = MakeUdiTables();

uint16_t Crc16(const Crc16Tables& t, std::span<const uint8_t> bytes, uint16_t crc) {
  size_t i = 0;
  for (; i + 2 <= bytes.size(); i += 2)
    crc = static_cast<uint16_t>(t.two[(crc >> 8) ^ bytes[i]] ^ t.one[(crc & 0xFF) ^ bytes[i + 1]]);
  for (; i < bytes.size(); ++i) crc = static_cast<uint16_t>((crc << 8) ^ t.one[((crc >> 8) ^ bytes[i]) & 0xFF]);
  return crc;
}

}  // namespace

uint16_t CrcCcitt(std::span<const uint8_t> bytes, uint16_t crc) { return Crc16(kCcitt, bytes, crc); }
uint16_t CrcTeledisk(std::span<const uint8_t> bytes, uint16_t crc) { return Crc16(kTeledisk, bytes, crc); }

uint32_t CrcUdi(std::span<const uint8_t> bytes) {
  uint32_t s = 0;   // the inverted start value FFFFFFFFh
  size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4)
    s = kUdi.state[0][s & 0xFF] ^ kUdi.state[1][(s >> 8) & 0xFF] ^ kUdi.state[2][(s >> 16) & 0xFF] ^
        kUdi.state[3][s >> 24] ^ kUdi.input[0][bytes[i]] ^ kUdi.input[1][bytes[i + 1]] ^
        kUdi.input[2][bytes[i + 2]] ^ kUdi.input[3][bytes[i + 3]];
  for (; i < bytes.size(); ++i) s = UdiStep(s ^ bytes[i]);
  return ~s;
}

}  // namespace tol::floppy::formats
