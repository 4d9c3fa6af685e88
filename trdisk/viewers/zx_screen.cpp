#include "trdisk/viewers/zx_screen.h"

namespace tol::trdisk {
namespace {

constexpr std::uint8_t kNormal = 0xD7, kBright = 0xFF;
constexpr std::uint8_t kInkMask = 0x07, kBrightBit = 0x40;
constexpr unsigned kPaperShift = 3;

// Spectrum colour -> ANSI: the Spectrum counts blue=1, red=2, green=4; ANSI red=1, green=2, blue=4.
constexpr std::array<std::uint8_t, 8> kAnsi = {0, 4, 1, 5, 2, 6, 3, 7};

std::uint8_t ByteAt(std::span<const std::uint8_t> data, std::size_t i) { return i < data.size() ? data[i] : 0; }

}  // namespace

std::vector<ZxColour> ZxScreenPixels(std::span<const std::uint8_t> data) {
  std::vector<ZxColour> pixels(kZxScreenWidth * kZxScreenHeight);
  for (unsigned y = 0; y < kZxScreenHeight; ++y) {
    // Line y lives at third (y bits 6-7), pixel row in the cell (bits 0-2), cell row (bits 3-5).
    const std::size_t line = ((y & 0xC0) << 5) | ((y & 0x07) << 8) | ((y & 0x38) << 2);
    for (unsigned x = 0; x < kZxScreenWidth; ++x) {
      const std::uint8_t bits = ByteAt(data, line | (x >> 3));
      const std::uint8_t attr = ByteAt(data, kZxBitmapBytes + (y / 8) * 32 + x / 8);
      const bool ink = (bits >> (7 - (x & 7))) & 1;
      const std::uint8_t colour = ink ? (attr & kInkMask) : ((attr >> kPaperShift) & kInkMask);
      pixels[y * kZxScreenWidth + x] = static_cast<ZxColour>(colour | ((attr & kBrightBit) ? 8 : 0));
    }
  }
  return pixels;
}

ZxRgb ZxColourRgb(ZxColour colour) {
  const std::uint8_t level = (colour & 8) ? kBright : kNormal;
  return ZxRgb{static_cast<std::uint8_t>((colour & 2) ? level : 0), static_cast<std::uint8_t>((colour & 4) ? level : 0),
               static_cast<std::uint8_t>((colour & 1) ? level : 0)};
}

std::uint8_t ZxColourAnsi(ZxColour colour) {
  const std::uint8_t base = kAnsi[colour & 7];
  return (colour & 8) && base != 0 ? static_cast<std::uint8_t>(base + 8) : base;  // bright black is black
}

std::string ZxScreenAnsi(std::span<const std::uint8_t> data, unsigned step) {
  if (step == 0) step = 1;
  const std::vector<ZxColour> px = ZxScreenPixels(data);
  std::string out;
  auto sgr = [](unsigned fg, unsigned bg) {
    const unsigned f = fg < 8 ? 30 + fg : 90 + fg - 8;
    const unsigned b = bg < 8 ? 40 + bg : 100 + bg - 8;
    return "\x1b[" + std::to_string(f) + ";" + std::to_string(b) + "m";
  };
  for (unsigned y = 0; y < kZxScreenHeight; y += 2 * step) {
    int lastFg = -1, lastBg = -1;
    for (unsigned x = 0; x < kZxScreenWidth; x += step) {
      const unsigned fg = ZxColourAnsi(px[y * kZxScreenWidth + x]);
      const unsigned lower = y + step < kZxScreenHeight ? y + step : y;
      const unsigned bg = ZxColourAnsi(px[lower * kZxScreenWidth + x]);
      if (int(fg) != lastFg || int(bg) != lastBg) out += sgr(fg, bg);
      lastFg = int(fg);
      lastBg = int(bg);
      out += "▀";
    }
    out += "\x1b[0m\n";
  }
  return out;
}

}  // namespace tol::trdisk
