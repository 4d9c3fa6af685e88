// The file manager's screen module: the colour set, the command table with its key
// labels, the fixed windows (key bar, both panels, help), the key bar, the help text,
// the one-line editor and the Esc test used during long operations.
#pragma once

#include <cstdint>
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

// Window corners of the fixed windows.
inline constexpr std::uint16_t kPcPanelX1 = 0, kPcPanelX2 = 45;
inline constexpr std::uint16_t kTrPanelX1 = 46, kTrPanelX2 = console::kScreenColumns - 1;
inline constexpr std::uint16_t kPanelY1 = 0, kPanelY2 = 23;
inline constexpr std::uint16_t kKeyBarRow = console::kScreenRows - 1;
inline constexpr std::uint16_t kHelpX1 = 10, kHelpY1 = 3, kHelpX2 = 69, kHelpY2 = 20;

inline constexpr char kPcPanelTitle[] = " PC DOS ";
inline constexpr char kTrPanelTitle[] = " TR DOS ";

inline constexpr std::uint8_t kFillChar = 0xB0;  // light shade: empty cells of the editor

// A dialog window: double frame, wrap on, cursor off, dialog colours.
console::WindowSpec DialogSpec(const trdisk::ColourSet& colours, std::uint16_t x1, std::uint16_t y1,
                               std::uint16_t x2, std::uint16_t y2);

class Screen {
 public:
  // Start-up: chooses the colour set from the video mode; empty command table, blank
  // labels, quitRequested false.
  explicit Screen(console::Console& console);

  console::Console& console() { return console_; }
  const trdisk::ColourSet& colours() const { return colours_; }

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

  console::Console& console_;
  trdisk::ColourSet colours_;
  std::uint8_t editBackground_ = 0;
};

}  // namespace tol::tolvar
