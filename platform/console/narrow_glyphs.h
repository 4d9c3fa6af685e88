// How a code page 437 glyph is drawn on a terminal whose locale is not UTF-8: by a
// character of the terminal's line-drawing set (the VT100 letter that curses' alternate
// character set is indexed by), else by an ASCII stand-in that looks like it. Box lines
// become single lines, accented letters their base letter; nothing becomes a blank that
// was not one.
#pragma once

#include <cstdint>

namespace tol::console {

struct NarrowGlyph {
  char lineDrawing = 0;  // VT100 line-drawing letter ('q' = horizontal line), 0 = none
  char ascii = ' ';      // the stand-in where no line-drawing set is used (or known)
};

NarrowGlyph NarrowGlyphOf(std::uint8_t cp437);

}  // namespace tol::console
