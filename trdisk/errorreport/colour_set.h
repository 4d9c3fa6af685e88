// The colour set every disk program chooses at start from the display at hand.
#pragma once

#include <cstdint>

namespace tol::console {
class Console;
}

namespace tol::trdisk {

struct ColourSet {
  std::uint8_t numberFore;   // key bar numbers; DOS shell text
  std::uint8_t numberBack;
  std::uint8_t labelFore;    // key bar labels
  std::uint8_t labelBack;    // also the input line's background
  std::uint8_t panelFore;    // panel text and frames
  std::uint8_t panelBack;
  std::uint8_t barFore;      // cursor bar
  std::uint8_t barBack;
  std::uint8_t highlight;    // column headers, drive letters, names in questions
  std::uint8_t messageFore;  // message windows
  std::uint8_t messageBack;
  std::uint8_t dialogFore;   // dialog windows
  std::uint8_t dialogBack;
  friend bool operator==(const ColourSet&, const ColourSet&) = default;
};

inline constexpr ColourSet colourDisplaySet{7, 0, 0, 3, 11, 1, 0, 3, 14, 15, 4, 0, 7};
inline constexpr ColourSet monochromeDisplaySet{7, 0, 0, 7, 7, 0, 0, 7, 15, 15, 0, 0, 7};

// Mode 3: the colour set; mode 2 or 7: the monochrome set; any other mode: SetVideoMode(3)
// and the colour set.
ColourSet ChooseColours(console::Console& console);

}  // namespace tol::trdisk
