// Which view suits a TR-DOS file: its BASIC listing, a screen picture, or its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trdisk/viewers/zx_screen.h"

namespace tol::trdisk {

enum class FileView : std::uint8_t { basic, screen, bytes };

inline constexpr std::uint8_t kBasicType = 'B';
inline constexpr std::size_t kFullFileBytes = 255 * 256;  // the most sectors a TR-DOS file has

// The bytes a program loads from a TR-DOS file whose sectors hold bodyBytes: `length` of
// them (for BASIC, `start`, which takes in the variables); a full 255-sector file whose
// length field wrapped to 0 is all of its sectors.
inline std::size_t LoadedBytes(std::uint8_t type, std::uint16_t start, std::uint16_t length, std::size_t bodyBytes) {
  std::size_t n = type == kBasicType ? (start > length ? start : length) : length;
  if (n == 0 && bodyBytes == kFullFileBytes) n = bodyBytes;
  return n < bodyBytes ? n : bodyBytes;
}

// A type B file is a BASIC program; any file of exactly a screen's length is a screen.
inline FileView ChooseView(std::uint8_t type, std::size_t length) {
  if (type == kBasicType) return FileView::basic;
  if (IsZxScreen(length)) return FileView::screen;
  return FileView::bytes;
}

}  // namespace tol::trdisk
