#include "platform/floppy/formats/image_format.h"

#include <algorithm>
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
      if (!disk.track(m, side)->formatted) continue;
      if (side == 1) g.sides = 2;
      // An odd track of a narrow medium under a 40-cylinder layout: the layout
      // becomes the medium's own.
      if (narrowLayout && m % 2 != 0) return WrittenGeometry(disk, ImageGeometry{kMaxCylinders48 + 1, g.sides});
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

uint16_t CrcCcitt(std::span<const uint8_t> bytes, uint16_t crc) {
  for (uint8_t b : bytes) {
    crc ^= static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

uint16_t CrcTeledisk(std::span<const uint8_t> bytes, uint16_t crc) {
  for (uint8_t b : bytes) {
    crc ^= static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0xA097 : crc << 1);
  }
  return crc;
}

uint32_t CrcUdi(std::span<const uint8_t> bytes) {
  int32_t crc = -1;
  for (uint8_t b : bytes) {
    crc = ~crc;
    crc ^= b;
    for (int k = 0; k < 8; ++k) {
      const bool low = (crc & 1) != 0;
      crc >>= 1;   // arithmetic: the top bit stays, as the format's writers have it
      if (low) crc ^= static_cast<int32_t>(0xEDB88320u);
    }
    crc = ~crc;
  }
  return static_cast<uint32_t>(crc);
}

}  // namespace tol::floppy::formats
