// Which view suits a TR-DOS file: its BASIC listing, a screen picture, or its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trdisk/viewers/zx_screen.h"

namespace tol::trdisk {

enum class FileView : std::uint8_t { basic, screen, bytes };

inline constexpr std::uint8_t kBasicType = 'B';

// A type B file is a BASIC program; any file of exactly a screen's length is a screen.
inline FileView ChooseView(std::uint8_t type, std::size_t length) {
  if (type == kBasicType) return FileView::basic;
  if (IsZxScreen(length)) return FileView::screen;
  return FileView::bytes;
}

}  // namespace tol::trdisk
