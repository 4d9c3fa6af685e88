// One character cell of the 80 x 25 text screen and the screen's dimensions.
#pragma once

#include <array>
#include <cstdint>

namespace tol::console {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCells = kScreenColumns * kScreenRows;

// Attribute byte: 16 x background + foreground.
inline constexpr std::uint8_t kForegroundMask = 0x0F;
inline constexpr int kBackgroundShift = 4;
inline constexpr std::uint8_t kBackgroundMask = 0x07;  // colours 0 to 7 behind the text
inline constexpr std::uint8_t kDefaultAttribute = 0x07; // light grey on black

constexpr std::uint8_t MakeAttribute(std::uint8_t fore, std::uint8_t back) {
  return static_cast<std::uint8_t>(((back & kBackgroundMask) << kBackgroundShift) | (fore & kForegroundMask));
}
constexpr std::uint8_t ForegroundOf(std::uint8_t attribute) { return attribute & kForegroundMask; }
constexpr std::uint8_t BackgroundOf(std::uint8_t attribute) {
  return (attribute >> kBackgroundShift) & kBackgroundMask;
}

// A character (code page 437 byte) and its attribute.
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = kDefaultAttribute;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The screen's cells, row after row (index = row * 80 + column).
using ScreenCells = std::array<Cell, kScreenCells>;

constexpr int CellIndex(int column, int row) { return row * kScreenColumns + column; }

}  // namespace tol::console
