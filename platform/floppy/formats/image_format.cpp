#include "platform/floppy/formats/image_format.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/floppy/formats/codec_parts.h"

namespace tol::floppy::formats {

namespace {

struct FormatFacts {
  ImageFormat format;
  const char* name;
  const char* extension;
  bool writable;
};

constexpr FormatFacts kFacts[] = {
    {ImageFormat::Trd, "TRD", "trd", true}, {ImageFormat::Scl, "SCL", "scl", true},
    {ImageFormat::Fdi, "FDI", "fdi", true}, {ImageFormat::Udi, "UDI", "udi", true},
    {ImageFormat::Td0, "TD0", "td0", false},
};

const FormatFacts& FactsOf(ImageFormat format) {
  for (const FormatFacts& f : kFacts)
    if (f.format == format) return f;
  return kFacts[0];
}

}  // namespace

const char* FormatName(ImageFormat format) { return FactsOf(format).name; }
const char* FormatExtension(ImageFormat format) { return FactsOf(format).extension; }
bool Writable(ImageFormat format) { return FactsOf(format).writable; }

std::optional<ImageFormat> FormatByExtension(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return std::nullopt;
  std::string ext(path.substr(dot + 1));
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const FormatFacts& f : kFacts)
    if (ext == f.extension) return f.format;
  return std::nullopt;
}

std::optional<ImageFormat> FormatBySignature(std::span<const uint8_t> bytes) {
  if (StartsWith(bytes, "SINCLAIR")) return ImageFormat::Scl;
  if (StartsWith(bytes, "UDI!")) return ImageFormat::Udi;
  if (StartsWith(bytes, "FDI")) return ImageFormat::Fdi;
  if (StartsWith(bytes, "TD") || StartsWith(bytes, "td")) {
    // Two letters alone are weak; the version byte of every Teledisk release is 10h-21h.
    if (bytes.size() >= 12 && bytes[4] >= 0x10 && bytes[4] <= 0x21) return ImageFormat::Td0;
  }
  return std::nullopt;
}

ImageFormat DetectFormat(std::span<const uint8_t> bytes, std::string_view path) {
  if (auto f = FormatBySignature(bytes)) return *f;
  if (auto f = FormatByExtension(path)) return *f;
  return ImageFormat::Trd;
}

bool IsImageName(std::string_view path) { return FormatByExtension(path).has_value(); }

bool Decode(ImageFormat format, std::span<const uint8_t> bytes, DiskImage& out, std::string& why) {
  out = DiskImage{};
  bool ok = false;
  switch (format) {
    case ImageFormat::Trd: ok = DecodeTrd(bytes, out, why); break;
    case ImageFormat::Scl: ok = DecodeScl(bytes, out, why); break;
    case ImageFormat::Fdi: ok = DecodeFdi(bytes, out, why); break;
    case ImageFormat::Udi: ok = DecodeUdi(bytes, out, why); break;
    case ImageFormat::Td0: ok = DecodeTd0(bytes, out, why); break;
  }
  if (!ok) {
    out = DiskImage{};
    if (why.empty()) why = "not readable";
    return false;
  }
  if (!Writable(format)) out.writeProtected = true;
  out.disk->SetWriteProtected(out.writeProtected);
  return true;
}

bool Encode(ImageFormat format, const Disk& disk, ImageGeometry geometry, std::vector<uint8_t>& out,
            std::string& why) {
  out.clear();
  switch (format) {
    case ImageFormat::Trd: return EncodeTrd(disk, geometry, out, why);
    case ImageFormat::Scl: return EncodeScl(disk, geometry, out, why);
    case ImageFormat::Fdi: return EncodeFdi(disk, geometry, out, why);
    case ImageFormat::Udi: return EncodeUdi(disk, geometry, out, why);
    case ImageFormat::Td0: break;
  }
  why = std::string(FormatName(format)) + " images are read only";
  return false;
}

unsigned MediumCylinder(const Disk& disk, ImageGeometry geometry, unsigned c) {
  if (disk.pitch() == TrackPitch::Tpi96 && geometry.cylinders <= kMaxCylinders48) return 2 * c;
  return c;
}

ImageGeometry WrittenGeometry(const Disk& disk, ImageGeometry geometry) {
  ImageGeometry g = geometry;
  if (g.sides == 0) g.sides = 1;
  const bool narrowLayout = disk.pitch() == TrackPitch::Tpi96 && g.cylinders <= kMaxCylinders48;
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
        if (!copy) return WrittenGeometry(disk, ImageGeometry{kMaxCylinders48 + 1, g.sides});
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
template <uint16_t kPoly>
constexpr std::array<uint16_t, 256> Crc16Table() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ kPoly : crc << 1);
    t[i] = crc;
  }
  return t;
}

// The UDI sum shifts with the sign: eight rounds on a low byte alone; the
// upper bits only move down, their sign bit with them.
constexpr std::array<uint32_t, 256> UdiTable() {
  std::array<uint32_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int k = 0; k < 8; ++k) {
      const bool low = (crc & 1) != 0;
      crc = (crc >> 1) | (crc & 0x80000000u);
      if (low) crc ^= 0xEDB88320u;
    }
    t[i] = crc;
  }
  return t;
}

constexpr auto kCcitt = Crc16Table<0x1021>();
constexpr auto kTeledisk = Crc16Table<0xA097>();
constexpr auto kUdi = UdiTable();

uint16_t Crc16(const std::array<uint16_t, 256>& table, std::span<const uint8_t> bytes, uint16_t crc) {
  for (uint8_t b : bytes) crc = static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ b) & 0xFF]);
  return crc;
}

}  // namespace

uint16_t CrcCcitt(std::span<const uint8_t> bytes, uint16_t crc) { return Crc16(kCcitt, bytes, crc); }
uint16_t CrcTeledisk(std::span<const uint8_t> bytes, uint16_t crc) { return Crc16(kTeledisk, bytes, crc); }

uint32_t CrcUdi(std::span<const uint8_t> bytes) {
  // Per byte: invert, take the byte in, eight sign-keeping shift rounds, invert.
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    const uint32_t x = ~crc ^ b;
    const uint32_t high = static_cast<uint32_t>(static_cast<int32_t>(x) >> 8);
    crc = ~(kUdi[x & 0xFF] ^ high);
  }
  return crc;
}

}  // namespace tol::floppy::formats
