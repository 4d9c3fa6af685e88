// Description of a text window: corners, colours, flags and frame.
#pragma once

#include <array>
#include <cstdint>

#include "platform/console/cell.h"

namespace tol::console {

// Indices into WindowSpec::frame.
enum FramePart : int {
  frameTopLeft = 0,
  frameTop = 1,
  frameTopRight = 2,
  frameLeft = 3,
  frameRight = 4,
  frameBottomLeft = 5,
  frameBottom = 6,
  frameBottomRight = 7,
  frameSpare = 8,
  frameCharCount = 9,
};

using FrameChars = std::array<std::uint8_t, frameCharCount>;

// Box characters of code page 437.
inline constexpr FrameChars singleLineFrame = {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9, 0x00};
inline constexpr FrameChars doubleLineFrame = {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC, 0x00};

// Outer corners include the frame: columns 0 to 79, rows 0 to 24. Flags are 0 or 1.
struct WindowSpec {
  std::uint16_t x1 = 0;
  std::uint16_t y1 = 0;
  std::uint16_t x2 = kScreenColumns - 1;
  std::uint16_t y2 = kScreenRows - 1;
  std::uint8_t foreground = 7;   // 0 to 15
  std::uint8_t background = 0;   // 0 to 7
  std::uint8_t cursorShown = 0;
  std::uint8_t lineWrap = 1;
  std::uint8_t hidden = 0;
  std::uint8_t framed = 0;
  FrameChars frame = singleLineFrame;
  std::uint8_t frameForeground = 7;
  std::uint8_t frameBackground = 0;
};

// A framed window in one pair of colours (text and frame alike), hidden = 0; the
// cursor and line wrapping as given.
inline WindowSpec FramedWindow(std::uint16_t x1, std::uint16_t y1, std::uint16_t x2, std::uint16_t y2,
                               std::uint8_t foreground, std::uint8_t background, const FrameChars& frame,
                               bool cursorShown, bool lineWrap) {
  WindowSpec s;
  s.x1 = x1;
  s.y1 = y1;
  s.x2 = x2;
  s.y2 = y2;
  s.foreground = foreground;
  s.background = background;
  s.cursorShown = cursorShown ? 1 : 0;
  s.lineWrap = lineWrap ? 1 : 0;
  s.hidden = 0;
  s.framed = 1;
  s.frame = frame;
  s.frameForeground = foreground;
  s.frameBackground = background;
  return s;
}

// A window handle. screenWindow covers the whole screen and holds what it showed at start;
// it cannot be closed. Handles of closed windows are refused by every operation.
using WindowHandle = std::int32_t;
inline constexpr WindowHandle screenWindow = 0;
inline constexpr WindowHandle noWindow = -1;

// Title places on the frame.
enum TitlePlace : std::uint8_t {
  titleNone = 0,
  titleTopLeft = 1,
  titleTopCentre = 2,
  titleTopRight = 3,
  titleBottomLeft = 4,
  titleBottomCentre = 5,
  titleBottomRight = 6,
};

// A window laid out for the 80 x 25 screen, moved to the middle of a larger screen (on
// 80 x 25 and 80 x 24 it stays where it is).
inline WindowSpec CentredOn(ScreenSize screen, WindowSpec spec) {
  const int dx = screen.columns > kScreenColumns ? (screen.columns - kScreenColumns) / 2 : 0;
  const int dy = screen.rows > kScreenRows ? (screen.rows - kScreenRows) / 2 : 0;
  spec.x1 = static_cast<std::uint16_t>(spec.x1 + dx);
  spec.x2 = static_cast<std::uint16_t>(spec.x2 + dx);
  spec.y1 = static_cast<std::uint16_t>(spec.y1 + dy);
  spec.y2 = static_cast<std::uint16_t>(spec.y2 + dy);
  return spec;
}

}  // namespace tol::console
