#include "platform/console/console.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tol::console {
namespace {

constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kSpace = ' ';
constexpr int kTabStop = 8;
constexpr int kMaxFieldWidth = kScreenColumns * kScreenRows;  // wider fields make no sense
constexpr unsigned kReadsPastEndLimit = 1000;  // reads after the end before the handler runs
constexpr std::uint16_t kNotANumber = 0xFFFF;
constexpr int kMaxForeground = 15;
constexpr int kMaxBackground = 7;

int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

bool IsBlank(char c) { return static_cast<std::uint8_t>(c) <= kSpace; }

}  // namespace

Console::Console(Backend& backend, ConsoleOptions options) : backend_(backend), options_(options) {
  Window screen;
  screen.spec = WindowSpec{};
  screen.spec.cursorShown = 1;
  screen.spec.lineWrap = 1;
  screen.open = true;
  screen.cells.assign(static_cast<std::size_t>(kScreenCells), Cell{});
  windows_.push_back(std::move(screen));
  stack_.push_back(screenWindow);
}

// --- BIOS video -------------------------------------------------------------------

std::uint8_t Console::GetVideoMode() const {
  if (videoMode_ != 0) return videoMode_;
  if (options_.monochrome || !backend_.ColourDisplay()) return videoModeMono;
  return videoModeColour;
}

void Console::SetVideoMode(std::uint8_t mode) {
  if (mode != videoModeColour) return;
  videoMode_ = mode;
  // Setting a mode clears the video memory: the screen window shows blanks.
  windows_[screenWindow].cells.assign(windows_[screenWindow].cells.size(), Cell{});
  windows_[screenWindow].cursorX = 1;
  windows_[screenWindow].cursorY = 1;
  screen_.Fill(Cell{});
  Recompose(0, 0, screen_.columns() - 1, screen_.rows() - 1);
}

void Console::ScrollRect(int x1, int y1, int x2, int y2, int lines, std::uint8_t attribute) {
  x1 = Clamp(x1, 0, screen_.columns() - 1);
  x2 = Clamp(x2, 0, screen_.columns() - 1);
  y1 = Clamp(y1, 0, screen_.rows() - 1);
  y2 = Clamp(y2, 0, screen_.rows() - 1);
  if (x2 < x1 || y2 < y1) return;
  int height = y2 - y1 + 1;
  lines = Clamp(lines, -screen_.rows(), screen_.rows());  // also keeps -lines in range
  int distance = lines < 0 ? -lines : lines;
  if (lines == 0 || distance >= height) distance = height;
  const Cell blank{kSpace, attribute};
  auto copyRow = [&](int from, int to) {
    for (int c = x1; c <= x2; ++c) screen_.At(c, to) = screen_.At(c, from);
  };
  auto blankRow = [&](int r) {
    for (int c = x1; c <= x2; ++c) screen_.At(c, r) = blank;
  };
  if (lines >= 0) {
    for (int r = y1; r + distance <= y2; ++r) copyRow(r + distance, r);
    for (int r = y2 - distance + 1; r <= y2; ++r) blankRow(r);
  } else {
    for (int r = y2; r - distance >= y1; --r) copyRow(r - distance, r);
    for (int r = y1; r < y1 + distance; ++r) blankRow(r);
  }
  Touch();
}

// --- window geometry --------------------------------------------------------------

Console::Window* Console::Find(WindowHandle handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= windows_.size()) return nullptr;
  Window& w = windows_[static_cast<std::size_t>(handle)];
  return w.open ? &w : nullptr;
}

const Console::Window* Console::Find(WindowHandle handle) const {
  if (handle < 0 || static_cast<std::size_t>(handle) >= windows_.size()) return nullptr;
  const Window& w = windows_[static_cast<std::size_t>(handle)];
  return w.open ? &w : nullptr;
}

bool Console::IsOpen(WindowHandle handle) const { return Find(handle) != nullptr; }

int Console::Width(const Window& w) { return w.spec.x2 - w.spec.x1 + 1; }
int Console::Height(const Window& w) { return w.spec.y2 - w.spec.y1 + 1; }
int Console::InnerLeft(const Window& w) { return w.spec.x1 + (w.spec.framed ? 1 : 0); }
int Console::InnerTop(const Window& w) { return w.spec.y1 + (w.spec.framed ? 1 : 0); }
int Console::InnerWidth(const Window& w) { return std::max(0, Width(w) - (w.spec.framed ? 2 : 0)); }
int Console::InnerHeight(const Window& w) { return std::max(0, Height(w) - (w.spec.framed ? 2 : 0)); }

std::uint8_t Console::TextAttribute(const Window& w) const {
  return MakeAttribute(w.spec.foreground, w.spec.background);
}

WindowHandle Console::TopmostAt(int column, int row) const {
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
    const Window& w = windows_[static_cast<std::size_t>(*it)];
    if (w.spec.hidden) continue;
    if (column >= w.spec.x1 && column <= w.spec.x2 && row >= w.spec.y1 && row <= w.spec.y2) return *it;
  }
  return noWindow;
}

void Console::SetWindowCell(WindowHandle handle, int column, int row, Cell cell) {
  Window& w = windows_[static_cast<std::size_t>(handle)];
  int index = (row - w.spec.y1) * Width(w) + (column - w.spec.x1);
  w.cells[static_cast<std::size_t>(index)] = cell;
  if (!w.spec.hidden && screen_.Contains(column, row) && TopmostAt(column, row) == handle) {
    screen_.At(column, row) = cell;
    Touch();
  }
}

void Console::Recompose(int x1, int y1, int x2, int y2) {
  // Windows may reach past the screen's edge after the screen has become smaller.
  x2 = std::min(x2, screen_.columns() - 1);
  y2 = std::min(y2, screen_.rows() - 1);
  for (int r = y1; r <= y2; ++r) {
    for (int c = x1; c <= x2; ++c) {
      WindowHandle top = TopmostAt(c, r);
      if (top == noWindow) continue;
      const Window& w = windows_[static_cast<std::size_t>(top)];
      screen_.At(c, r) = w.cells[static_cast<std::size_t>((r - w.spec.y1) * Width(w) + (c - w.spec.x1))];
    }
  }
  Touch();
}

void Console::RecomposeWindowArea(const Window& w) { Recompose(w.spec.x1, w.spec.y1, w.spec.x2, w.spec.y2); }

void Console::DrawFrame(Window& w) {
  if (!w.spec.framed) return;
  WindowHandle handle = static_cast<WindowHandle>(&w - windows_.data());
  const std::uint8_t attr = MakeAttribute(w.spec.frameForeground, w.spec.frameBackground);
  const auto& f = w.spec.frame;
  const int x1 = w.spec.x1, x2 = w.spec.x2, y1 = w.spec.y1, y2 = w.spec.y2;
  for (int c = x1 + 1; c < x2; ++c) {
    SetWindowCell(handle, c, y1, Cell{f[frameTop], attr});
    SetWindowCell(handle, c, y2, Cell{f[frameBottom], attr});
  }
  for (int r = y1 + 1; r < y2; ++r) {
    SetWindowCell(handle, x1, r, Cell{f[frameLeft], attr});
    SetWindowCell(handle, x2, r, Cell{f[frameRight], attr});
  }
  SetWindowCell(handle, x1, y1, Cell{f[frameTopLeft], attr});
  SetWindowCell(handle, x2, y1, Cell{f[frameTopRight], attr});
  SetWindowCell(handle, x1, y2, Cell{f[frameBottomLeft], attr});
  SetWindowCell(handle, x2, y2, Cell{f[frameBottomRight], attr});
  // Each border has at most one title, between the corners, cut to the inner width.
  const int inner = InnerWidth(w);
  for (const Window::Title& t : w.titles) {
    if (t.place == titleNone || t.text.empty()) continue;
    const int len = std::min(static_cast<int>(t.text.size()), inner);
    if (len <= 0) continue;
    int start = x1 + 1;
    switch (t.place) {
      case titleTopCentre:
      case titleBottomCentre:
        start = x1 + 1 + (inner - len) / 2;
        break;
      case titleTopRight:
      case titleBottomRight:
        start = x2 - len;
        break;
      default:
        break;
    }
    const int row = t.place <= titleTopRight ? y1 : y2;
    for (int i = 0; i < len; ++i) {
      SetWindowCell(handle, start + i, row, Cell{static_cast<std::uint8_t>(t.text[static_cast<std::size_t>(i)]), attr});
    }
  }
}

// --- window operations ------------------------------------------------------------

WindowHandle Console::OpenWindow(const WindowSpec& spec) {
  Window w;
  w.spec = spec;
  auto& s = w.spec;
  s.x1 = static_cast<std::uint16_t>(std::min<int>(s.x1, screen_.columns() - 1));
  s.x2 = static_cast<std::uint16_t>(std::min<int>(s.x2, screen_.columns() - 1));
  s.y1 = static_cast<std::uint16_t>(std::min<int>(s.y1, screen_.rows() - 1));
  s.y2 = static_cast<std::uint16_t>(std::min<int>(s.y2, screen_.rows() - 1));
  if (s.x2 < s.x1) std::swap(s.x1, s.x2);
  if (s.y2 < s.y1) std::swap(s.y1, s.y2);
  s.foreground &= kForegroundMask;
  s.background &= kBackgroundMask;
  s.frameForeground &= kForegroundMask;
  s.frameBackground &= kBackgroundMask;
  s.cursorShown = s.cursorShown ? 1 : 0;
  s.lineWrap = s.lineWrap ? 1 : 0;
  s.hidden = s.hidden ? 1 : 0;
  s.framed = s.framed ? 1 : 0;
  w.open = true;
  w.cells.assign(static_cast<std::size_t>(Width(w) * Height(w)), Cell{kSpace, TextAttribute(w)});
  w.writtenFrom.assign(static_cast<std::size_t>(InnerHeight(w)), 0);
  windows_.push_back(std::move(w));
  WindowHandle handle = static_cast<WindowHandle>(windows_.size() - 1);
  stack_.push_back(handle);
  Window& added = windows_.back();
  RecomposeWindowArea(added);
  DrawFrame(added);
  current_ = handle;
  Touch();
  return handle;
}

void Console::CloseWindow(WindowHandle handle) {
  if (handle == screenWindow) return;
  Window* w = Find(handle);
  if (!w) return;
  w->open = false;
  stack_.erase(std::remove(stack_.begin(), stack_.end(), handle), stack_.end());
  RecomposeWindowArea(*w);
  w->cells.clear();
  w->cells.shrink_to_fit();
  if (current_ == handle) current_ = stack_.empty() ? screenWindow : stack_.back();
  Touch();
}

void Console::SelectWindow(WindowHandle handle) {
  if (Find(handle)) current_ = handle;
  Touch();
}

void Console::RaiseWindow(WindowHandle handle) {
  Window* w = Find(handle);
  if (!w) return;
  stack_.erase(std::remove(stack_.begin(), stack_.end(), handle), stack_.end());
  stack_.push_back(handle);
  w->spec.hidden = 0;
  RecomposeWindowArea(*w);
  current_ = handle;
}

void Console::HideWindow(WindowHandle handle) {
  if (handle == screenWindow) {
    // The screen window cannot leave the screen: it goes back under every other window.
    stack_.erase(std::remove(stack_.begin(), stack_.end(), handle), stack_.end());
    stack_.insert(stack_.begin(), handle);
    Recompose(0, 0, screen_.columns() - 1, screen_.rows() - 1);
    return;
  }
  Window* w = Find(handle);
  if (!w || w->spec.hidden) return;
  w->spec.hidden = 1;
  RecomposeWindowArea(*w);
}

void Console::SetWindowTitle(WindowHandle handle, std::string_view title, std::uint8_t place) {
  Window* w = Find(handle);
  if (!w) return;
  auto nul = title.find('\0');
  if (nul != std::string_view::npos) title = title.substr(0, nul);
  // Redraw the plain border first so that a shorter or moved title leaves nothing behind.
  const std::array<Window::Title, 2> was = w->titles;
  w->titles = {};
  DrawFrame(*w);
  if (place != titleNone && place <= titleBottomRight) {
    // A title replaces the one on its own border; the other border keeps its title.
    w->titles = was;
    w->titles[place <= titleTopRight ? 0 : 1] = Window::Title{std::string(title), place};
  }
  DrawFrame(*w);
}

void Console::SetWindowFrame(WindowHandle handle, const FrameChars& frame, std::uint8_t fore, std::uint8_t back) {
  Window* w = Find(handle);
  if (!w) return;
  w->spec.frame = frame;
  w->spec.frameForeground = fore & kForegroundMask;
  w->spec.frameBackground = back & kBackgroundMask;
  DrawFrame(*w);
}

WindowSpec Console::GetWindowSpec(WindowHandle handle) const {
  const Window* w = Find(handle);
  return w ? w->spec : WindowSpec{};
}

// --- output -----------------------------------------------------------------------

void Console::SetTextColour(std::uint8_t colour) {
  if (Window* w = Find(current_)) w->spec.foreground = static_cast<std::uint8_t>(std::min<int>(colour, kMaxForeground));
}

void Console::SetBackColour(std::uint8_t colour) {
  if (Window* w = Find(current_)) w->spec.background = static_cast<std::uint8_t>(std::min<int>(colour, kMaxBackground));
}

void Console::MoveCursor(int x, int y) {
  Window* w = Find(current_);
  if (!w) return;
  w->cursorX = Clamp(x, 1, std::max(1, InnerWidth(*w)));
  w->cursorY = Clamp(y, 1, std::max(1, InnerHeight(*w)));
  Touch();
}

int Console::CurrentRow() const {
  const Window* w = Find(current_);
  return w ? w->cursorY : 1;
}

int Console::CurrentColumn() const {
  const Window* w = Find(current_);
  return w ? std::min(w->cursorX, std::max(1, InnerWidth(*w))) : 1;
}

void Console::ScrollWindowUp(Window& w, WindowHandle handle) {
  const int left = InnerLeft(w), top = InnerTop(w), width = InnerWidth(w), height = InnerHeight(w);
  const int outer = Width(w);
  for (int r = 0; r + 1 < height; ++r) {
    for (int c = 0; c < width; ++c) {
      Cell below = w.cells[static_cast<std::size_t>((top - w.spec.y1 + r + 1) * outer + (left - w.spec.x1 + c))];
      SetWindowCell(handle, left + c, top + r, below);
    }
  }
  for (int c = 0; c < width; ++c) SetWindowCell(handle, left + c, top + height - 1, Cell{kSpace, TextAttribute(w)});
  if (!w.writtenFrom.empty()) {
    w.writtenFrom.erase(w.writtenFrom.begin());
    w.writtenFrom.push_back(0);
  }
}

void Console::MarkWritten(Window& w, int x, int y) {
  if (y < 1 || y > static_cast<int>(w.writtenFrom.size())) return;
  int& from = w.writtenFrom[static_cast<std::size_t>(y - 1)];
  if (from == 0 || x < from) from = x;
}

void Console::LineFeed(Window& w, WindowHandle handle) {
  wroteSinceLineEnd_ = false;
  if (w.cursorY < InnerHeight(w)) {
    ++w.cursorY;
  } else if (InnerHeight(w) > 0) {
    ScrollWindowUp(w, handle);
  }
  Touch();
}

void Console::PutGlyph(Window& w, WindowHandle handle, std::uint8_t c) {
  const int width = InnerWidth(w);
  if (width == 0 || InnerHeight(w) == 0) return;
  if (w.cursorX > width) {
    if (!w.spec.lineWrap) return;  // clipped at the right edge
    w.cursorX = 1;
    LineFeed(w, handle);
  }
  SetWindowCell(handle, InnerLeft(w) + w.cursorX - 1, InnerTop(w) + w.cursorY - 1, Cell{c, TextAttribute(w)});
  MarkWritten(w, w.cursorX, w.cursorY);
  ++w.cursorX;
  wroteSinceLineEnd_ = true;
  Touch();
}

void Console::WriteControlOrGlyph(std::uint8_t c) {
  Window* w = Find(current_);
  if (!w) return;
  switch (c) {
    case kBell:
      break;
    case kBackspace:
      if (w->cursorX > 1) --w->cursorX;
      Touch();
      break;
    case kCarriageReturn:
      w->cursorX = 1;
      Touch();
      break;
    case kLineFeed:
      LineFeed(*w, current_);
      break;
    case kTab: {
      const int width = InnerWidth(*w);
      if (width == 0 || InnerHeight(*w) == 0) break;  // nowhere to put the blanks
      if (w->cursorX > width) {
        PutGlyph(*w, current_, kSpace);  // wraps first, or is dropped without wrap
        if (w->cursorX > width) break;
      }
      const int target = std::min(((w->cursorX - 1) / kTabStop + 1) * kTabStop + 1, width + 1);
      while (w->cursorX < target) PutGlyph(*w, current_, kSpace);
      break;
    }
    default:
      PutGlyph(*w, current_, c);
      break;
  }
}

void Console::EmitText(std::string_view bytes) {
  if (current_ == screenWindow && !suppressText_) backend_.ConsoleText(bytes);
}

void Console::WriteText(std::string_view text) {
  auto nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  for (char ch : text) WriteControlOrGlyph(static_cast<std::uint8_t>(ch));
  EmitText(text);
}

void Console::WriteChar(std::uint8_t c) {
  WriteControlOrGlyph(c);
  char ch = static_cast<char>(c);
  EmitText(std::string_view(&ch, 1));
}

void Console::NewLine() {
  WriteControlOrGlyph(kCarriageReturn);
  WriteControlOrGlyph(kLineFeed);
  // The line end of the host's text streams: a pipe or a terminal gets LF alone.
  EmitText("\n");
}

void Console::WritePadded(const std::string& digits, int width) {
  width = Clamp(width, 0, kMaxFieldWidth);
  std::string field;
  if (static_cast<int>(digits.size()) < width) field.assign(static_cast<std::size_t>(width) - digits.size(), ' ');
  field += digits;
  WriteText(field);
}

void Console::WriteNumber(std::uint32_t n, int width) { WritePadded(std::to_string(n), width); }

void Console::WriteHex(std::uint32_t n, int width) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  constexpr int kNibbleBits = 4;
  constexpr std::uint32_t kNibbleMask = 0xF;
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[n & kNibbleMask]);
    n >>= kNibbleBits;
  } while (n != 0);
  WritePadded(digits, width);
}

void Console::ClearWindow() {
  WindowHandle handle = current_;
  Window* w = Find(handle);
  if (!w) return;
  const Cell blank{kSpace, TextAttribute(*w)};
  for (int r = 0; r < InnerHeight(*w); ++r) {
    for (int c = 0; c < InnerWidth(*w); ++c) SetWindowCell(handle, InnerLeft(*w) + c, InnerTop(*w) + r, blank);
  }
  std::fill(w->writtenFrom.begin(), w->writtenFrom.end(), 0);
  w->cursorX = 1;
  w->cursorY = 1;
  wroteSinceLineEnd_ = false;
  Touch();
}

void Console::ClearToLineEnd() {
  WindowHandle handle = current_;
  Window* w = Find(handle);
  if (!w || InnerHeight(*w) == 0) return;
  const Cell blank{kSpace, TextAttribute(*w)};
  for (int c = w->cursorX; c <= InnerWidth(*w); ++c) {
    SetWindowCell(handle, InnerLeft(*w) + c - 1, InnerTop(*w) + w->cursorY - 1, blank);
  }
}

void Console::ShowCursor() {
  if (Window* w = Find(current_)) w->spec.cursorShown = 1;
  Touch();
}

void Console::HideCursor() {
  if (Window* w = Find(current_)) w->spec.cursorShown = 0;
  Touch();
}

int Console::ReadRowCells(WindowHandle handle, int x, int y, std::span<Cell> cells) const {
  const Window* w = Find(handle);
  if (!w || InnerWidth(*w) == 0 || InnerHeight(*w) == 0) return 0;
  x = std::max(x, 1);
  y = std::max(y, 1);
  if (x > InnerWidth(*w) || y > InnerHeight(*w)) return 0;
  int n = std::min(static_cast<int>(cells.size()), InnerWidth(*w) - x + 1);
  const int outer = Width(*w);
  const int base = (InnerTop(*w) - w->spec.y1 + y - 1) * outer + (InnerLeft(*w) - w->spec.x1 + x - 1);
  for (int i = 0; i < n; ++i) cells[static_cast<std::size_t>(i)] = w->cells[static_cast<std::size_t>(base + i)];
  return n;
}

int Console::WriteRowCells(WindowHandle handle, int x, int y, std::span<const Cell> cells) {
  Window* w = Find(handle);
  if (!w || InnerWidth(*w) == 0 || InnerHeight(*w) == 0) return 0;
  x = std::max(x, 1);
  y = std::max(y, 1);
  if (x > InnerWidth(*w) || y > InnerHeight(*w)) return 0;
  int n = std::min(static_cast<int>(cells.size()), InnerWidth(*w) - x + 1);
  const int left = InnerLeft(*w) + x - 1;
  const int row = InnerTop(*w) + y - 1;
  for (int i = 0; i < n; ++i) SetWindowCell(handle, left + i, row, cells[static_cast<std::size_t>(i)]);
  if (n > 0) MarkWritten(*w, x, y);
  return n;
}

int Console::ReadRowCells(WindowHandle handle, int x, int y, Cell* cells, int n) const {
  if (!cells || n <= 0) return 0;
  return ReadRowCells(handle, x, y, std::span<Cell>(cells, static_cast<std::size_t>(n)));
}

int Console::WriteRowCells(WindowHandle handle, int x, int y, const Cell* cells, int n) {
  if (!cells || n <= 0) return 0;
  return WriteRowCells(handle, x, y, std::span<const Cell>(cells, static_cast<std::size_t>(n)));
}

void Console::ResyncWindow() {
  Window* w = Find(current_);
  if (!w || w->spec.hidden) return;
  const int outer = Width(*w);
  for (int r = w->spec.y1; r <= w->spec.y2; ++r) {
    for (int c = w->spec.x1; c <= w->spec.x2; ++c) {
      if (!screen_.Contains(c, r) || TopmostAt(c, r) != current_) continue;
      w->cells[static_cast<std::size_t>((r - w->spec.y1) * outer + (c - w->spec.x1))] = screen_.At(c, r);
    }
  }
}

// --- keyboard ---------------------------------------------------------------------

void Console::SetEndOfInputHandler(std::function<void()> handler) { endOfInputHandler_ = std::move(handler); }

void Console::PastEndOfInput() {
  inputEnded_ = true;
  if (++readsPastEnd_ < kReadsPastEndLimit || endHandlerCalled_) return;
  endHandlerCalled_ = true;
  if (!endOfInputHandler_) {
    // Nobody is left to answer and nobody said how to end: the C runtime's normal end.
    std::exit(EXIT_SUCCESS);
  }
  endOfInputHandler_();
}

std::uint8_t Console::ReadKey() {
  if (pendingScan_ >= 0) {
    auto scan = static_cast<std::uint8_t>(pendingScan_);
    pendingScan_ = -1;
    return scan;
  }
  Present(true);
  auto key = backend_.ReadKey();
  while (!key && resizeHandler_ && backend_.TakeResize()) {
    // The display has a new size: the program lays its screen out again, then waits on.
    resizeHandler_(backend_.DisplaySize());
    Present(true);
    key = backend_.ReadKey();
  }
  if (!key) {
    PastEndOfInput();
    return keyEscape;
  }
  inputEnded_ = false;
  if (key->code == keyExtended) {
    pendingScan_ = key->scan;
    return keyExtended;
  }
  return key->code;
}

bool Console::KeyWaiting() {
  if (pendingScan_ >= 0) return true;
  Present(false);
  return backend_.KeyWaiting();
}

// --- line input -------------------------------------------------------------------

std::size_t Console::ReadLine(char* buffer, std::size_t capacity) {
  if (!buffer || capacity == 0) return 0;
  const std::size_t cap = std::min(capacity, kMaxLineLength);
  std::string text;
  if (backend_.TakesWholeLines()) {
    Present(true);
    auto line = backend_.ReadLine(cap);
    if (line) {
      inputEnded_ = false;
    } else {
      PastEndOfInput();
    }
    text = line.value_or(std::string());
    if (text.size() > cap) text.resize(cap);
    // The back end has shown the line; only the screen model takes it.
    suppressText_ = true;
    WriteText(text);
    NewLine();
    suppressText_ = false;
  } else {
    // DOS-style editing of one line, echoed as it is typed.
    while (true) {
      std::uint8_t k = ReadKey();
      if (inputEnded_) break;
      if (k == keyExtended) {
        ReadKey();  // function and cursor keys do nothing here
        continue;
      }
      if (k == keyEnter) break;
      if (k == keyBackspace) {
        if (!text.empty()) {
          text.pop_back();
          WriteText("\b \b");
        }
        continue;
      }
      if (k == keyEscape) {
        while (!text.empty()) {
          text.pop_back();
          WriteText("\b \b");
        }
        continue;
      }
      if (k < kSpace) continue;
      if (text.size() < cap) {
        text.push_back(static_cast<char>(k));
        WriteChar(k);
      }
    }
    NewLine();
  }
  std::memcpy(buffer, text.data(), text.size());
  if (text.size() < capacity) buffer[text.size()] = '\0';
  lineValid_ = false;  // the number and character reader starts on a new line
  return text.size();
}

bool Console::NeedNewLine() { return !lineValid_ || linePos_ > line_.size(); }

void Console::ReadNewLine() {
  if (!wroteSinceLineEnd_) WriteChar('?');
  char buffer[kMaxLineLength];
  std::size_t len = ReadLine(buffer, sizeof buffer);
  line_.assign(buffer, len);
  linePos_ = 0;
  lineValid_ = true;
}

std::uint16_t Console::ReadCard() {
  while (true) {
    if (NeedNewLine()) {
      ReadNewLine();
      if (inputEnded_ && line_.empty()) {
        lineValid_ = false;
        return 0;
      }
    }
    while (linePos_ < line_.size() && IsBlank(line_[linePos_])) ++linePos_;
    if (linePos_ >= line_.size()) {
      linePos_ = line_.size() + 1;  // empty (rest of the) line: passed over
      continue;
    }
    std::uint32_t value = 0;
    bool number = true;
    while (linePos_ < line_.size() && !IsBlank(line_[linePos_])) {
      char c = line_[linePos_++];
      if (c < '0' || c > '9') {
        number = false;
        continue;
      }
      constexpr std::uint32_t kRadix = 10;
      value = value * kRadix + static_cast<std::uint32_t>(c - '0');
      if (value > kNotANumber) number = false;
      if (!number) value = kNotANumber;
    }
    return number ? static_cast<std::uint16_t>(value) : kNotANumber;
  }
}

std::uint8_t Console::ReadChar() {
  if (NeedNewLine()) {
    ReadNewLine();
    if (inputEnded_ && line_.empty()) {
      lineValid_ = false;
      return keyEndOfFile;
    }
  }
  if (linePos_ < line_.size()) return static_cast<std::uint8_t>(line_[linePos_++]);
  ++linePos_;
  return kCarriageReturn;
}

void Console::SkipLine() { lineValid_ = false; }

void Console::Delay(unsigned milliseconds) {
  Present(false);
  backend_.Delay(milliseconds);
}

// --- terminal ---------------------------------------------------------------------

void Console::Suspend() { backend_.Suspend(); }

void Console::Resume() {
  backend_.Resume();
  Touch();
  // The display may have changed its size meanwhile.
  if (resizeHandler_) resizeHandler_(backend_.DisplaySize());
  Present(false);
}

void Console::Shutdown() { backend_.Shutdown(); }

// --- screen size ------------------------------------------------------------------

void Console::SetScreenSize(ScreenSize size) {
  size.columns = std::max(size.columns, 1);
  size.rows = std::max(size.rows, 1);
  if (size == screen_.size()) return;
  screen_.Resize(size);
  // screenWindow covers the whole screen: what it held stays at its place.
  Window& w = windows_[screenWindow];
  ScreenCells kept(ScreenSize{Width(w), Height(w)});
  for (int r = 0; r < Height(w); ++r)
    for (int c = 0; c < Width(w); ++c) kept.At(c, r) = w.cells[static_cast<std::size_t>(r * Width(w) + c)];
  kept.Resize(size);
  w.spec.x2 = static_cast<std::uint16_t>(size.columns - 1);
  w.spec.y2 = static_cast<std::uint16_t>(size.rows - 1);
  w.cells.assign(static_cast<std::size_t>(size.columns * size.rows), Cell{});
  for (int r = 0; r < size.rows; ++r)
    for (int c = 0; c < size.columns; ++c) w.cells[static_cast<std::size_t>(r * size.columns + c)] = kept.At(c, r);
  w.writtenFrom.resize(static_cast<std::size_t>(InnerHeight(w)), 0);
  w.cursorX = std::min(w.cursorX, std::max(1, InnerWidth(w)));
  w.cursorY = std::min(w.cursorY, std::max(1, InnerHeight(w)));
  Recompose(0, 0, size.columns - 1, size.rows - 1);
}

void Console::MoveWindow(WindowHandle handle, int x1, int y1, int x2, int y2) {
  if (handle == screenWindow) return;
  Window* w = Find(handle);
  if (!w) return;
  const WindowSpec was = w->spec;
  w->spec.x1 = static_cast<std::uint16_t>(Clamp(std::min(x1, x2), 0, screen_.columns() - 1));
  w->spec.x2 = static_cast<std::uint16_t>(Clamp(std::max(x1, x2), 0, screen_.columns() - 1));
  w->spec.y1 = static_cast<std::uint16_t>(Clamp(std::min(y1, y2), 0, screen_.rows() - 1));
  w->spec.y2 = static_cast<std::uint16_t>(Clamp(std::max(y1, y2), 0, screen_.rows() - 1));
  w->cells.assign(static_cast<std::size_t>(Width(*w) * Height(*w)), Cell{kSpace, TextAttribute(*w)});
  w->writtenFrom.assign(static_cast<std::size_t>(InnerHeight(*w)), 0);
  w->cursorX = 1;
  w->cursorY = 1;
  Recompose(was.x1, was.y1, was.x2, was.y2);  // what the window covered before
  RecomposeWindowArea(*w);
  DrawFrame(*w);
}

void Console::SetResizeHandler(std::function<void(ScreenSize)> handler) {
  resizeHandler_ = std::move(handler);
  backend_.ReportResizes(resizeHandler_ != nullptr);
}

ScreenSize Console::DisplaySize() const { return backend_.DisplaySize(); }

// --- read-back --------------------------------------------------------------------

Cell Console::ScreenCell(int column, int row) const {
  if (!screen_.Contains(column, row)) return Cell{};
  return screen_.At(column, row);
}

std::string Console::ScreenRowText(int row) const {
  std::string text;
  if (row < 0 || row >= screen_.rows()) return text;
  for (int c = 0; c < screen_.columns(); ++c) text.push_back(static_cast<char>(screen_.At(c, row).ch));
  return text;
}

ScreenView Console::View() const {
  ScreenView v;
  v.cells = &screen_;
  v.version = version_;
  v.topInnerX2 = screen_.columns() - 1;
  v.topInnerY2 = screen_.rows() - 1;
  v.topTextFrom.assign(static_cast<std::size_t>(screen_.rows()), -1);
  const Window* top = nullptr;
  for (WindowHandle h : stack_) {
    const Window& w = windows_[static_cast<std::size_t>(h)];
    if (h == screenWindow) {
      // Only windows above the screen window count.
      v.overlayCount = 0;
      v.topInnerX1 = 0;
      v.topInnerY1 = 0;
      v.topInnerX2 = screen_.columns() - 1;
      v.topInnerY2 = screen_.rows() - 1;
      continue;
    }
    if (w.spec.hidden) continue;
    ++v.overlayCount;
    top = &w;
    v.topInnerX1 = InnerLeft(w);
    v.topInnerY1 = InnerTop(w);
    v.topInnerX2 = InnerLeft(w) + InnerWidth(w) - 1;
    v.topInnerY2 = InnerTop(w) + InnerHeight(w) - 1;
  }
  v.topInnerX2 = std::min(v.topInnerX2, screen_.columns() - 1);  // a window may reach past the edge
  v.topInnerY2 = std::min(v.topInnerY2, screen_.rows() - 1);
  if (top) {
    for (std::size_t r = 0; r < top->writtenFrom.size(); ++r) {
      if (top->writtenFrom[r] == 0) continue;
      const std::size_t row = static_cast<std::size_t>(InnerTop(*top)) + r;
      if (row < v.topTextFrom.size()) v.topTextFrom[row] = InnerLeft(*top) + top->writtenFrom[r] - 1;
    }
  }
  if (const Window* w = Find(current_); w && !w->spec.hidden) {
    const int width = InnerWidth(*w), height = InnerHeight(*w);
    if (width > 0 && height > 0) {
      v.cursorColumn = InnerLeft(*w) + std::min(w->cursorX, width) - 1;
      v.cursorRow = InnerTop(*w) + std::min(w->cursorY, height) - 1;
      v.cursorVisible = w->spec.cursorShown != 0 && TopmostAt(v.cursorColumn, v.cursorRow) == current_;
    }
  }
  return v;
}

void Console::Present(bool waiting) {
  ScreenView v = View();
  v.waiting = waiting;
  backend_.Present(v);
}

void Console::Touch() { ++version_; }

}  // namespace tol::console
