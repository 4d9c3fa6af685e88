// Text windows and console over the cell screen (80 x 25, or the display's size), BIOS video services and DOS
// keyboard input. One Console per program; it draws through a Backend.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/backend.h"
#include "platform/console/cell.h"
#include "platform/console/keys.h"
#include "platform/console/window_description.h"

namespace tol::console {

// BIOS video modes the programs know.
inline constexpr std::uint8_t videoModeGrey = 2;    // 80 x 25 grey text
inline constexpr std::uint8_t videoModeColour = 3;  // 80 x 25 colour text
inline constexpr std::uint8_t videoModeMono = 7;    // 80 x 25 monochrome text

// Longest line that line input takes.
inline constexpr std::size_t kMaxLineLength = 81;

struct ConsoleOptions {
  bool monochrome = false;  // answer video mode 7 even on a colour display
};

class Console {
 public:
  explicit Console(Backend& backend, ConsoleOptions options = {});
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // --- BIOS video ---
  // 3 on a colour display, 7 on one without colours or when monochrome is asked for;
  // after SetVideoMode the mode set.
  std::uint8_t GetVideoMode() const;
  // Only mode 3 is set: the screen is cleared (every window keeps its contents).
  void SetVideoMode(std::uint8_t mode);
  // Scrolls the screen rectangle up (lines > 0) or down (lines < 0); freed rows get spaces
  // in attribute; lines = 0 or at least the height blanks the rectangle. Acts on the
  // screen cells only: ResyncWindow takes the result into the current window.
  void ScrollRect(int x1, int y1, int x2, int y2, int lines, std::uint8_t attribute);

  // --- windows ---
  WindowHandle OpenWindow(const WindowSpec& spec);
  void CloseWindow(WindowHandle handle);
  void SelectWindow(WindowHandle handle);
  void RaiseWindow(WindowHandle handle);
  // screenWindow cannot be hidden: it goes back under all other windows instead.
  void HideWindow(WindowHandle handle);
  // One title per border: a title on the top border replaces the top one only, and the
  // same below; place titleNone removes both.
  void SetWindowTitle(WindowHandle handle, std::string_view title, std::uint8_t place);
  void SetWindowFrame(WindowHandle handle, const FrameChars& frame, std::uint8_t fore, std::uint8_t back);
  WindowSpec GetWindowSpec(WindowHandle handle) const;
  WindowHandle CurrentWindow() const { return current_; }
  bool IsOpen(WindowHandle handle) const;

  // --- output into the current window ---
  void SetTextColour(std::uint8_t colour);
  void SetBackColour(std::uint8_t colour);
  // 1-based inside the frame; 0 counts as 1, larger values are clamped.
  void MoveCursor(int x, int y);
  int CurrentRow() const;
  int CurrentColumn() const;
  // Text up to its first NUL or its end. Controls: 07h ignored, 08h one column back,
  // 09h to the next multiple of 8, 0Ah next row, 0Dh column 1; other bytes are glyphs.
  void WriteText(std::string_view text);
  template <std::size_t N>
  void WriteText(const char (&text)[N]) {
    WriteText(std::string_view(text, N));
  }
  template <std::size_t N>
  void WriteText(const std::array<char, N>& text) {
    WriteText(std::string_view(text.data(), N));
  }
  void WriteChar(std::uint8_t c);
  void NewLine();
  // Decimal / upper-case hexadecimal, right-aligned in at least width columns.
  void WriteNumber(std::uint32_t n, int width);
  void WriteHex(std::uint32_t n, int width);
  void ClearWindow();
  void ClearToLineEnd();
  void ShowCursor();
  void HideCursor();

  // n cells of one row at (x, y), 1-based inside the frame; cut at the inner edge.
  // Return the number of cells done.
  int ReadRowCells(WindowHandle handle, int x, int y, std::span<Cell> cells) const;
  int WriteRowCells(WindowHandle handle, int x, int y, std::span<const Cell> cells);
  int ReadRowCells(WindowHandle handle, int x, int y, Cell* cells, int n) const;
  int WriteRowCells(WindowHandle handle, int x, int y, const Cell* cells, int n);
  // Takes the current window's contents back from the screen cells (after ScrollRect).
  void ResyncWindow();

  // --- keyboard (DOS codes) ---
  // Next key without echo; an extended key gives 0, then its scan code on the next call.
  // After the end of input: Esc (1Bh), and InputEnded() is true.
  std::uint8_t ReadKey();
  // A key can be read at once (the second half of an extended key counts).
  bool KeyWaiting();
  bool InputEnded() const { return inputEnded_; }
  // Called (once) when a program keeps reading long after the end of its input, so that a
  // loop over input can never hang; a program sets it to end through its own normal end
  // (termination procedures, exit code 0). Without a handler the process ends with exit().
  void SetEndOfInputHandler(std::function<void()> handler);

  // --- line input ---
  // At most capacity (<= 81) characters, NUL-terminated when shorter, then a line end.
  // Returns the length. Backspace and Esc edit the line. After the end of input: what
  // was typed so far (an empty line).
  std::size_t ReadLine(char* buffer, std::size_t capacity);
  // Next decimal word of the current line (0..65535; empty lines passed over; a word
  // that is not such a number gives FFFFh). After the end of input: 0.
  std::uint16_t ReadCard();
  // Next character of the current line; at its end 0Dh, after that a new line is read.
  // After the end of input: 1Ah.
  std::uint8_t ReadChar();
  // Drops the rest of the current line.
  void SkipLine();

  void Delay(unsigned milliseconds);

  // --- screen size ---
  // 80 x 25 at start. A program that lays its screen out to the display sets the size;
  // the screen window grows or shrinks with it, other windows keep their corners (cut
  // at the screen's edge) until the program moves them.
  void SetScreenSize(ScreenSize size);
  ScreenSize Size() const { return screen_.size(); }
  int Columns() const { return screen_.columns(); }
  int Rows() const { return screen_.rows(); }
  // New corners for an open window (frame included): it keeps its place in the stack,
  // its colours, frame and titles, and is cleared.
  void MoveWindow(WindowHandle handle, int x1, int y1, int x2, int y2);
  // The size of the display the back end shows the screen on.
  ScreenSize DisplaySize() const;
  // Called, while the program waits for a key, when the display has changed its size
  // (with the new size); the program lays its screen out again there. Without a handler
  // the screen keeps its size and the back end shows it as well as it can.
  void SetResizeHandler(std::function<void(ScreenSize)> handler);

  // --- terminal ---
  void Suspend();
  void Resume();
  void Shutdown();

  // --- read-back (tests, back ends) ---
  const ScreenCells& Screen() const { return screen_; }
  Cell ScreenCell(int column, int row) const;
  // Characters of a screen row (code page 437 bytes), trailing blanks kept.
  std::string ScreenRowText(int row) const;
  // Where the cursor is on the screen and whether it shows.
  ScreenView View() const;
  // Shows the screen now (Console calls this itself before reads).
  void Present(bool waiting = false);

 private:
  struct Window {
    WindowSpec spec;
    bool open = false;
    int cursorX = 1;  // 1-based inside the frame
    int cursorY = 1;
    struct Title {
      std::string text;
      std::uint8_t place = titleNone;
    };
    std::array<Title, 2> titles;  // on the top border, on the bottom border
    std::vector<Cell> cells;  // whole outer rectangle, frame included
    // Per inner row: the inner column (1-based) where text written since the last clear
    // starts, 0 when nothing was written. A pipe prints a window's text from there, so
    // that the text's own leading blanks are kept and the centring ones are not.
    std::vector<int> writtenFrom;
  };

  Window* Find(WindowHandle handle);
  const Window* Find(WindowHandle handle) const;
  static int Width(const Window& w);
  static int Height(const Window& w);
  static int InnerLeft(const Window& w);
  static int InnerTop(const Window& w);
  static int InnerWidth(const Window& w);
  static int InnerHeight(const Window& w);
  std::uint8_t TextAttribute(const Window& w) const;
  void DrawFrame(Window& w);
  void SetWindowCell(WindowHandle handle, int column, int row, Cell cell);
  WindowHandle TopmostAt(int column, int row) const;
  void Recompose(int x1, int y1, int x2, int y2);
  void RecomposeWindowArea(const Window& w);
  void PutGlyph(Window& w, WindowHandle handle, std::uint8_t c);
  static void MarkWritten(Window& w, int x, int y);
  void LineFeed(Window& w, WindowHandle handle);
  void ScrollWindowUp(Window& w, WindowHandle handle);
  void EmitText(std::string_view bytes);
  void WriteControlOrGlyph(std::uint8_t c);
  void WritePadded(const std::string& digits, int width);
  void Touch();
  bool NeedNewLine();
  void ReadNewLine();
  void PastEndOfInput();

  Backend& backend_;
  ConsoleOptions options_;
  std::uint8_t videoMode_ = 0;  // 0 = as the display answers
  ScreenCells screen_{};
  std::vector<Window> windows_;      // indexed by handle
  std::vector<WindowHandle> stack_;  // bottom to top, visible and hidden ones
  WindowHandle current_ = screenWindow;
  std::uint64_t version_ = 1;
  bool suppressText_ = false;

  int pendingScan_ = -1;  // second half of an extended key
  bool inputEnded_ = false;
  unsigned readsPastEnd_ = 0;
  bool endHandlerCalled_ = false;
  std::function<void()> endOfInputHandler_;
  std::function<void(ScreenSize)> resizeHandler_;

  std::string line_;       // line last typed
  std::size_t linePos_ = 0;
  bool lineValid_ = false;
  bool wroteSinceLineEnd_ = false;
};

}  // namespace tol::console
