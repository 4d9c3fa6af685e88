#include "tolvar/screen.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/console/console.h"
#include "tolvar/help_text.h"
#include "tolvar/panel_format.h"

namespace tol::tolvar {
namespace {

constexpr std::uint8_t kFirstAccepted = 0x21;  // space and control characters are refused
constexpr std::uint8_t kSpace = 0x20;

constexpr int kKeyGroupWidth = 8;
constexpr std::uint8_t kHelpColour = 7;
constexpr std::uint8_t kBlack = 0;

console::WindowSpec PanelSpec(const trdisk::ColourSet& c, const Layout& l, std::uint16_t x1, std::uint16_t x2) {
  return console::FramedWindow(x1, l.panelY1, x2, l.panelY2, c.panelFore, c.panelBack, console::singleLineFrame,
                               false, false);
}

}  // namespace

Layout LayoutFor(console::ScreenSize size) {
  Layout l;
  l.size = size;
  const int extraColumns = std::max(0, size.columns - console::kScreenColumns);
  const int extraRows = size.rows - console::kScreenRows;  // -1 at 80 x 24
  const int trWider = extraColumns / 2;
  l.trX2 = static_cast<std::uint16_t>(size.columns - 1);
  l.trX1 = static_cast<std::uint16_t>(l.trX2 - (console::kScreenColumns - 1 - 46) - trWider);
  l.pcX2 = static_cast<std::uint16_t>(l.trX1 - 1);
  l.keyBarRow = static_cast<std::uint16_t>(size.rows - 1);
  l.panelY2 = static_cast<std::uint16_t>(size.rows - 2);
  l.listRows = static_cast<std::size_t>(static_cast<int>(l.listRows) + extraRows);
  l.separatorRow += extraRows;
  l.statusRow += extraRows;
  l.pageStep = l.listRows - 1;
  console::WindowSpec help;
  help.x1 = l.helpX1;
  help.y1 = l.helpY1;
  help.x2 = l.helpX2;
  help.y2 = l.helpY2;
  const console::WindowSpec moved = console::CentredOn(size, help);
  l.helpX1 = moved.x1;
  l.helpY1 = moved.y1;
  l.helpX2 = moved.x2;
  l.helpY2 = moved.y2;
  return l;
}

console::ScreenSize ScreenSizeFor(console::ScreenSize display) {
  constexpr int kFewestRows = console::kScreenRows - 1;
  return {std::max(display.columns, console::kScreenColumns), std::max(display.rows, kFewestRows)};
}

console::WindowSpec DialogSpec(const Screen& screen, std::uint16_t x1, std::uint16_t y1, std::uint16_t x2,
                               std::uint16_t y2) {
  return console::CentredOn(screen.layout().size, DialogSpec(screen.colours(), x1, y1, x2, y2));
}

console::WindowSpec DialogSpec(const trdisk::ColourSet& colours, std::uint16_t x1, std::uint16_t y1,
                               std::uint16_t x2, std::uint16_t y2) {
  return console::FramedWindow(x1, y1, x2, y2, colours.dialogFore, colours.dialogBack, console::doubleLineFrame,
                               false, true);
}

Screen::Screen(console::Console& console)
    : keyLabels(BlankLabels()), console_(console), colours_(trdisk::ChooseColours(console)),
      layout_(LayoutFor(console.Size())) {}

void Screen::SetLayout(console::ScreenSize size) {
  layout_ = LayoutFor(size);
  if (keyBarWindow == console::noWindow) return;
  ShapeFixedWindows();
  DrawKeyBar();
  if (helpWindow != console::noWindow) {
    console_.MoveWindow(helpWindow, layout_.helpX1, layout_.helpY1, layout_.helpX2, layout_.helpY2);
    console_.SelectWindow(helpWindow);
    HelpText();
  }
}

void Screen::BindKey(int functionKey, std::string label, CommandHandler handler) {
  label.resize(kLabelWidth, ' ');
  keyLabels[static_cast<std::size_t>(functionKey - 1)] = std::move(label);
  commandTable[FunctionKeyCommand(functionKey)] = std::move(handler);
}

CommandCode Screen::ReadCommand() {
  const std::uint8_t c = console_.ReadKey();
  if (c == console::keyExtended) return TranslateScan(console_.ReadKey());
  return TranslateChar(c);
}

void Screen::DispatchCommand() {
  const CommandCode code = ReadCommand();
  if (code < commandTable.size() && commandTable[code]) {
    // A copy, so that a handler may rebind its own slot (the help screen does).
    const CommandHandler handler = commandTable[code];
    handler();
  }
}

void Screen::ShowHelp() {
  const CommandTable savedTable = commandTable;
  const KeyLabels savedLabels = keyLabels;
  for (auto& slot : commandTable) slot = nullptr;
  for (int k = 0; k < kFunctionKeys - 1; ++k) keyLabels[static_cast<std::size_t>(k)] = BlankLabel();
  commandTable[cmdF10] = [this] { RequestQuit(); };
  commandTable[cmdEscape] = [this] { RequestQuit(); };
  DrawKeyBar();

  console::WindowSpec shape;
  shape.x1 = layout_.helpX1;
  shape.y1 = layout_.helpY1;
  shape.x2 = layout_.helpX2;
  shape.y2 = layout_.helpY2;
  shape.foreground = kHelpColour;
  shape.background = kBlack;
  shape.cursorShown = 0;
  shape.lineWrap = 1;
  shape.framed = 1;
  shape.frame = console::doubleLineFrame;
  shape.frameForeground = kHelpColour;
  shape.frameBackground = kBlack;
  helpWindow = console_.OpenWindow(shape);
  console_.SetWindowTitle(helpWindow, " Help ", console::titleTopCentre);
  console_.SetWindowTitle(helpWindow, kHelpKeysBeyond, console::titleBottomCentre);
  console_.HideCursor();
  HelpText();

  while (!quitRequested) DispatchCommand();

  quitRequested = false;
  console_.CloseWindow(helpWindow);
  helpWindow = console::noWindow;
  commandTable = savedTable;
  keyLabels = savedLabels;
  DrawKeyBar();
}

void Screen::OpenFixedWindows() {
  console::WindowSpec bar;
  bar.foreground = kBlack;
  bar.background = kBlack;
  bar.cursorShown = 0;
  bar.lineWrap = 0;
  bar.framed = 0;
  keyBarWindow = console_.OpenWindow(bar);
  console_.HideCursor();

  pcPanelWindow = console_.OpenWindow(PanelSpec(colours_, layout_, layout_.pcX1, layout_.pcX2));
  console_.SetWindowTitle(pcPanelWindow, kPcPanelTitle, console::titleTopLeft);
  console_.HideCursor();

  trPanelWindow = console_.OpenWindow(PanelSpec(colours_, layout_, layout_.trX1, layout_.trX2));
  console_.SetWindowTitle(trPanelWindow, kTrPanelTitle, console::titleTopRight);
  console_.HideCursor();
  ShapeFixedWindows();
}

// The fixed windows at the layout's corners, with their column headers.
void Screen::ShapeFixedWindows() {
  const Layout& l = layout_;
  console_.MoveWindow(keyBarWindow, 0, l.keyBarRow, l.size.columns - 1, l.keyBarRow);
  console_.MoveWindow(pcPanelWindow, l.pcX1, l.panelY1, l.pcX2, l.panelY2);
  console_.MoveWindow(trPanelWindow, l.trX1, l.panelY1, l.trX2, l.panelY2);
  for (const auto& [window, header] : {std::pair{pcPanelWindow, PcHeader(l.pcX2 - l.pcX1 - 1)},
                                       std::pair{trPanelWindow, std::string(kTrHeader)}}) {
    console_.SelectWindow(window);
    console_.MoveCursor(1, 1);
    console_.SetTextColour(colours_.highlight);
    console_.WriteText(header);
    console_.SetTextColour(colours_.panelFore);
  }
}

void Screen::DrawKeyBar() {
  const console::WindowHandle before = console_.CurrentWindow();
  console_.SelectWindow(keyBarWindow);
  for (int i = 1; i <= kFunctionKeys; ++i) {
    console_.MoveCursor(1 + kKeyGroupWidth * (i - 1), 1);
    console_.SetTextColour(colours_.numberFore);
    console_.SetBackColour(colours_.numberBack);
    console_.WriteNumber(static_cast<std::uint32_t>(i), 1);
    console_.SetTextColour(colours_.labelFore);
    console_.SetBackColour(colours_.labelBack);
    console_.WriteText(keyLabels[static_cast<std::size_t>(i - 1)]);
  }
  if (before != console::noWindow && console_.IsOpen(before)) console_.SelectWindow(before);
}

void Screen::HelpText() {
  console_.MoveCursor(1, 1);
  const auto& rows = HelpRows();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    console_.WriteText(rows[r]);
    if (r + 1 < rows.size()) console_.NewLine();
  }
}

void Screen::WriteGlyphs(std::string_view text, std::uint8_t fore, std::uint8_t back) {
  const console::WindowHandle win = console_.CurrentWindow();
  const std::uint8_t attr = console::MakeAttribute(fore, back);
  int x = console_.CurrentColumn();
  const int y = console_.CurrentRow();
  for (const char ch : text) {
    const console::Cell cell{static_cast<std::uint8_t>(ch), attr};
    if (console_.WriteRowCells(win, x, y, &cell, 1) != 1) break;
    ++x;
  }
  console_.MoveCursor(x, y);
}

void Screen::RedrawCells(std::span<const char> text, std::size_t len, std::size_t from, std::size_t to,
                         int row, int column) {
  // The field shows the window's text colour on the editor's background; bytes are
  // glyphs (a name from a disk may hold control characters).
  const std::size_t n = text.size();
  const console::WindowSpec shape = console_.GetWindowSpec(console_.CurrentWindow());
  for (std::size_t k = from; k <= to; ++k) {
    if (k >= n) break;
    console_.MoveCursor(column + static_cast<int>(k), row);
    const char ch = k < len ? text[k] : static_cast<char>(kFillChar);
    WriteGlyphs(std::string_view(&ch, 1), shape.foreground, editBackground_);
  }
}

std::size_t Screen::EditLine(int row, int column, std::span<char> text, std::uint8_t background, bool blanks) {
  const std::size_t n = text.size();
  if (n == 0) return 0;
  console_.ShowCursor();
  console_.SetBackColour(background);
  editBackground_ = background;
  std::size_t len = 0;
  while (len < n && text[len] != '\0') ++len;
  std::size_t p = len;
  bool firstKey = true;
  RedrawCells(text, len, 0, n - 1, row, column);

  bool finished = false;
  while (!finished) {
    console_.MoveCursor(column + static_cast<int>(p), row);
    const std::uint8_t key = console_.ReadKey();
    if (key == console::keyEnter) {
      finished = true;
    } else if (key == console::keyEscape) {
      len = 0;
      finished = true;
    } else if (key == console::keyBackspace) {
      firstKey = false;
      if (p > 0) {
        --p;
        std::copy(text.begin() + static_cast<std::ptrdiff_t>(p + 1), text.begin() + static_cast<std::ptrdiff_t>(len),
                  text.begin() + static_cast<std::ptrdiff_t>(p));
        --len;
        RedrawCells(text, len, p, len, row, column);
      }
    } else if (key == console::keyExtended) {
      const std::uint8_t scan = console_.ReadKey();
      switch (scan) {
        case console::scanHome: p = 0; firstKey = false; break;
        case console::scanEnd: p = len; firstKey = false; break;
        case console::scanLeft: if (p > 0) --p; firstKey = false; break;
        case console::scanRight: if (p < len) ++p; firstKey = false; break;
        case console::scanDel:
          if (p < len) {
            std::copy(text.begin() + static_cast<std::ptrdiff_t>(p + 1), text.begin() + static_cast<std::ptrdiff_t>(len),
                      text.begin() + static_cast<std::ptrdiff_t>(p));
            --len;
            RedrawCells(text, len, p, len, row, column);
          }
          firstKey = false;
          break;
        default: break;
      }
    } else if (key >= kFirstAccepted || (blanks && key == kSpace)) {
      if (firstKey) {
        text[0] = static_cast<char>(key);
        len = 1;
        p = 1;
        RedrawCells(text, len, 0, n - 1, row, column);
      } else if (len < n) {
        std::copy_backward(text.begin() + static_cast<std::ptrdiff_t>(p), text.begin() + static_cast<std::ptrdiff_t>(len),
                           text.begin() + static_cast<std::ptrdiff_t>(len + 1));
        text[p] = static_cast<char>(key);
        ++len;
        RedrawCells(text, len, p, len, row, column);
        ++p;
      }
      firstKey = false;
    }
  }
  if (len < n) text[len] = '\0';
  console_.HideCursor();
  return len;
}

bool Screen::EscapePressed() {
  if (!console_.KeyWaiting()) return false;
  const std::uint8_t key = console_.ReadKey();
  if (key == console::keyEscape) return true;
  if (key == console::keyExtended) console_.ReadKey();
  return false;
}

void Screen::DropWaitingKeys() {
  while (console_.KeyWaiting()) console_.ReadKey();
}

std::uint8_t Screen::ReadWholeKey(std::uint8_t* scan) {
  const std::uint8_t key = console_.ReadKey();
  std::uint8_t s = 0;
  if (key == console::keyExtended) s = console_.ReadKey();
  if (scan) *scan = s;
  return key;
}

}  // namespace tol::tolvar
