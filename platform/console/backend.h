// What the window and console services need of a display and a keyboard.
// The screen model (cells, windows, cursor) lives in Console; a back end only shows
// cells and delivers keys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/cell.h"
#include "platform/console/keys.h"

namespace tol::console {

// The screen as it stands when a back end is asked to show it.
struct ScreenView {
  const ScreenCells* cells = nullptr;
  int cursorColumn = 0;  // screen column of the cursor
  int cursorRow = 0;     // screen row
  bool cursorVisible = false;
  // Visible windows above screenWindow; 0 means only console text is on the screen.
  int overlayCount = 0;
  // Inner rectangle (screen columns and rows, inclusive) of the topmost visible window
  // and a number that changes whenever any cell of the screen changes.
  int topInnerX1 = 0, topInnerY1 = 0, topInnerX2 = kScreenColumns - 1, topInnerY2 = kScreenRows - 1;
  // Per screen row: the screen column where the topmost window's written text starts on
  // that row, -1 where nothing was written (the blanks that centre a message are not
  // text). Rows outside that window are -1.
  std::vector<int> topTextFrom;
  std::uint64_t version = 0;
  // The program is about to wait for a key or a line.
  bool waiting = false;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Shows the screen. Called before every read that waits and whenever the window
  // stack changes; a back end sends only what changed.
  virtual void Present(const ScreenView& view) = 0;

  // True when a key can be read without waiting.
  virtual bool KeyWaiting() = 0;

  // Waits for the next key; nothing once the input has ended.
  virtual std::optional<Key> ReadKey() = 0;

  // Back ends that take whole lines (pipes) answer true and implement ReadLine; the
  // others get line input assembled by Console from ReadKey with DOS-style editing.
  virtual bool TakesWholeLines() const { return false; }
  // At most capacity characters of the next input line (code page 437, without the line
  // end); nothing once the input has ended. The back end shows the typed line itself.
  virtual std::optional<std::string> ReadLine(std::size_t capacity) {
    (void)capacity;
    return std::nullopt;
  }

  // Text written to screenWindow, bytes as written (controls included), for back ends
  // that print console text as lines rather than showing cells.
  virtual void ConsoleText(std::string_view bytes) { (void)bytes; }

  // A pause meant for a person; back ends without a person return at once.
  virtual void Delay(unsigned milliseconds) { (void)milliseconds; }

  // Whether the display shows colours (video mode 3) or not (mode 7).
  virtual bool ColourDisplay() const { return true; }

  // Give the terminal back for a while (DOS shell) and take it again; after Resume the
  // next Present redraws everything.
  virtual void Suspend() {}
  virtual void Resume() {}

  // The display's size in cells (a terminal's window); 80 x 25 where there is none.
  virtual ScreenSize DisplaySize() const { return {}; }
  // A program that lays its screen out to the display asks to hear of new sizes: a read
  // that waits then also ends, with nothing, when the size has changed, and TakeResize
  // answers true (once) for it.
  virtual void ReportResizes(bool on) { (void)on; }
  virtual bool TakeResize() { return false; }

  // Puts the terminal back as it was at start; safe to call more than once.
  virtual void Shutdown() {}
};

}  // namespace tol::console
