// ZX Spectrum screens: 6144 bytes of bitmap (256 x 192 pixels, in the machine's
// interleaved line order) and 768 attribute bytes (one per 8 x 8 cell: ink in bits
// 0-2, paper in bits 3-5, BRIGHT bit 6, FLASH bit 7).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tol::trdisk {

inline constexpr unsigned kZxScreenWidth = 256;
inline constexpr unsigned kZxScreenHeight = 192;
inline constexpr std::size_t kZxBitmapBytes = 6144;
inline constexpr std::size_t kZxAttributeBytes = 768;
inline constexpr std::size_t kZxScreenBytes = kZxBitmapBytes + kZxAttributeBytes;  // 6912
inline constexpr std::uint16_t kZxScreenAddress = 16384;

// A Spectrum colour: 0 black, 1 blue, 2 red, 3 magenta, 4 green, 5 cyan, 6 yellow,
// 7 white; bright adds 8.
using ZxColour = std::uint8_t;

struct ZxRgb {
  std::uint8_t r, g, b;
  friend bool operator==(const ZxRgb&, const ZxRgb&) = default;
};

// True for data that can be shown as a screen: 6912 bytes (a file of that length).
inline bool IsZxScreen(std::size_t length) { return length == kZxScreenBytes; }

// The colour of every pixel, row by row (256 x 192), FLASH shown as its first phase
// (ink and paper as stored). Data shorter than a screen reads as zero bytes.
std::vector<ZxColour> ZxScreenPixels(std::span<const std::uint8_t> data);

// The usual RGB of a Spectrum colour (D7h for normal intensity, FFh bright).
ZxRgb ZxColourRgb(ZxColour colour);

// The ANSI colour number (0-15) of a Spectrum colour, for a terminal's palette.
std::uint8_t ZxColourAnsi(ZxColour colour);

// The screen as terminal text: each cell is one pixel wide and two high, an upper half
// block in the upper pixel's colour on the lower pixel's colour, with SGR sequences of
// the terminal's 16 colours. step > 1 takes every step-th pixel each way (a smaller view).
std::string ZxScreenAnsi(std::span<const std::uint8_t> data, unsigned step = 1);

}  // namespace tol::trdisk
