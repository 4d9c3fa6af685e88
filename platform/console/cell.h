// One character cell of the text screen and the screen's dimensions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// Cells of a screen: 80 x 25 as the BIOS text screen has them, or the size of the
// display for a program that lays itself out to it.
struct ScreenSize {
  int columns = kScreenColumns;
  int rows = kScreenRows;
  friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

// The screen's cells, row after row.
class ScreenCells {
 public:
  explicit ScreenCells(ScreenSize size = {}) : size_(size), cells_(Count(size)) {}

  ScreenSize size() const { return size_; }
  int columns() const { return size_.columns; }
  int rows() const { return size_.rows; }
  bool Contains(int column, int row) const {
    return column >= 0 && column < size_.columns && row >= 0 && row < size_.rows;
  }
  Cell& At(int column, int row) { return cells_[Index(column, row)]; }
  const Cell& At(int column, int row) const { return cells_[Index(column, row)]; }
  void Fill(Cell cell) { cells_.assign(cells_.size(), cell); }
  // A new size: what fits stays at its place, the rest is blank.
  void Resize(ScreenSize size) {
    ScreenCells grown(size);
    for (int r = 0; r < std::min(rows(), size.rows); ++r)
      for (int c = 0; c < std::min(columns(), size.columns); ++c) grown.At(c, r) = At(c, r);
    *this = std::move(grown);
  }
  friend bool operator==(const ScreenCells&, const ScreenCells&) = default;

 private:
  static std::size_t Count(ScreenSize s) { return static_cast<std::size_t>(s.columns) * static_cast<std::size_t>(s.rows); }
  std::size_t Index(int column, int row) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(size_.columns) + static_cast<std::size_t>(column);
  }
  ScreenSize size_;
  std::vector<Cell> cells_;
};

}  // namespace tol::console
