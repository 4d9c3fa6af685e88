// The file manager's screen module: the colour set, the command table with its key
// labels, the fixed windows (key bar, both panels, help), the key bar, the help text,
// the one-line editor and the Esc test used during long operations.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/console/cell.h"
#include "platform/console/window_description.h"
#include "tolvar/command_table.h"
#include "trdisk/errorreport/colour_set.h"

namespace tol::console {
class Console;
}

namespace tol::tolvar {

// Where the fixed windows go on a screen of a given size, worked out in one place. At
// 80 x 25 it is the original layout: the PC-DOS panel (0, 0)-(45, 23), the TR-DOS panel
// (46, 0)-(79, 23), the key bar on row 24, 19 list rows. A larger screen gives both
// panels half of the extra columns each (the PC-DOS panel the odd one) and every extra
// row to the lists; at 80 x 24 the lists have 18 rows. Dialogs, laid out for 80 x 25,
// move to the middle of a larger screen (console::CentredOn), the help window too.
struct Layout {
  console::ScreenSize size;
  std::uint16_t pcX1 = 0, pcX2 = 45, trX1 = 46, trX2 = 79;
  std::uint16_t panelY1 = 0, panelY2 = 23, keyBarRow = 24;
  std::size_t listRows = 19;  // window rows kListFirstRow onward
  int separatorRow = 21;      // window rows
  int statusRow = 22;
  std::size_t pageStep = 18;  // a page keeps one row of the old one in view
  std::uint16_t helpX1 = 10, helpY1 = 3, helpX2 = 69, helpY2 = 20;
};
// The screen is at least 80 x 24 (the terminal back end asks for no less).
Layout LayoutFor(console::ScreenSize size);
// The screen size a program laid out to the display uses on a display of that size.
console::ScreenSize ScreenSizeFor(console::ScreenSize display);

inline constexpr char kPcPanelTitle[] = " PC DOS ";
inline constexpr char kTrPanelTitle[] = " TR DOS ";

inline constexpr std::uint8_t kFillChar = 0xB0;  // light shade: empty cells of the editor

class Screen;

// A dialog window: double frame, wrap on, cursor off, dialog colours.
console::WindowSpec DialogSpec(const trdisk::ColourSet& colours, std::uint16_t x1, std::uint16_t y1,
                               std::uint16_t x2, std::uint16_t y2);
// The same with corners as on the 80 x 25 screen, moved to the middle of a larger one.
console::WindowSpec DialogSpec(const Screen& screen, std::uint16_t x1, std::uint16_t y1, std::uint16_t x2,
                               std::uint16_t y2);

class Screen {
 public:
  // Start-up: chooses the colour set from the video mode; empty command table, blank
  // labels, quitRequested false.
  explicit Screen(console::Console& console);

  console::Console& console() { return console_; }
  const trdisk::ColourSet& colours() const { return colours_; }
  const Layout& layout() const { return layout_; }

  // Takes the layout for a screen of this size (before OpenFixedWindows), or, once the
  // fixed windows are open, moves them to it: they come back framed, titled and with
  // their headers, their contents for the owners to draw again; the key bar is drawn.
  // The help window, when it is open, is moved and written again.
  void SetLayout(console::ScreenSize size);
  // Set while a command shows a window over the whole screen (the view): run after a new
  // layout, so that the window fills the new screen.
  std::function<void()> afterLayout;

  CommandTable commandTable;
  KeyLabels keyLabels;
  bool quitRequested = false;

  // Binds a function key (1..10): its label and slot together.
  void BindKey(int functionKey, std::string label, CommandHandler handler);

  // Reads one key (both halves of an extended key) and translates it.
  CommandCode ReadCommand();
  // ReadCommand, then the handler of that slot, if any.
  void DispatchCommand();
  void RequestQuit() { quitRequested = true; }
  // F1: modal help loop on the same dispatch machinery.
  void ShowHelp();

  void OpenFixedWindows();
  void DrawKeyBar();
  void HelpText();

  // One-line editor in the current window; text has the field's capacity (array end
  // = text end when full). Returns the edited length; 0 means cancelled.
  // blanks: a space is accepted too (a PC path may name a host file by a name with blanks).
  std::size_t EditLine(int row, int column, std::span<char> text, std::uint8_t background, bool blanks = false);
  // A key is waiting and it is Esc (the key is taken); other keys are dropped.
  bool EscapePressed();
  // Throws away every key already waiting.
  void DropWaitingKeys();
  // Waits for one key; an extended key is read whole. Returns the first code (0 for
  // an extended key) and the scan code in scan.
  std::uint8_t ReadWholeKey(std::uint8_t* scan = nullptr);

  // Bytes as glyphs at the cursor of the current window (control bytes included), in
  // the given colours; the cursor moves behind them. Stops at the inner edge.
  void WriteGlyphs(std::string_view text, std::uint8_t fore, std::uint8_t back);

  console::WindowHandle keyBarWindow = console::noWindow;
  console::WindowHandle pcPanelWindow = console::noWindow;
  console::WindowHandle trPanelWindow = console::noWindow;
  console::WindowHandle helpWindow = console::noWindow;

 private:
  void RedrawCells(std::span<const char> text, std::size_t len, std::size_t from, std::size_t to,
                   int row, int column);

  void ShapeFixedWindows();

  console::Console& console_;
  trdisk::ColourSet colours_;
  Layout layout_;
  std::uint8_t editBackground_ = 0;
};

}  // namespace tol::tolvar
