#include "platform/console/terminal_backend.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>  // setupterm; its capability macros are not used below
#undef lines
#undef columns

#include "platform/console/narrow_glyphs.h"
#include "platform/console/terminal_input.h"
#include "platform/console/terminal_modes.h"
#include "platform/cp437/cp437.h"

namespace tol::console {
namespace {

constexpr int kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
constexpr int kBrightBit = 8;           // foreground colours 8..15
constexpr int kBrightOffset = 8;        // curses' bright colours on 16-colour terminals
constexpr int kPairsFor16 = 1 + 16 * 8; // pair 0 stays the terminal's default
constexpr int kPairsFor8 = 8 * 8;
constexpr int kDefaultPairKey = 7;      // light grey on black takes pair 0 (see PairFor8)
constexpr int kMsPerSecond = 1000;
// The smallest terminal a screen is drawn on: one line less than the text screen, whose
// top line is then not shown (or, for a program laid out to the terminal, not used).
constexpr int kMinimumColumns = kScreenColumns;
constexpr int kMinimumRows = kScreenRows - 1;
constexpr long kNsPerMs = 1000000L;

enum class ColourKind { sixteen, eight, none };

}  // namespace

struct TerminalBackend::State {
  State(int inputFd, int outputFd) : in(inputFd), out(outputFd), modes(inputFd, outputFd), input(inputFd) {}

  TerminalMode mode = TerminalMode::fullScreen;
  int in = 0;
  int out = 1;
  TerminalModes modes;

  SCREEN* screen = nullptr;
  FILE* outFile = nullptr;
  FILE* inFile = nullptr;
  bool cursesActive = false;  // the full screen is up
  bool shutDown = false;
  bool suspended = false;
  ColourKind colours = ColourKind::none;
  bool colourDisplay = false;
  // The locale writes UTF-8: glyphs as their Unicode characters; else through the
  // terminal's line-drawing set and ASCII stand-ins (narrow_glyphs.h).
  bool utf8 = true;

  ScreenCells shown{};
  bool shownValid = false;
  int rowOffset = 0;            // screen row shown on the terminal's first line
  bool reportResizes = false;   // the program lays its screen out to the terminal
  bool resizePending = false;
  ScreenView lastView{};
  bool haveView = false;
  bool tooSmall = false;
  bool cursorShownLast = true;

  std::string deferredText;  // console text written while the full screen is up (line mode)

  TerminalInput input;
};

namespace {

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

bool HasCapability(const char* name) {
  char* value = tigetstr(name);
  return value && value != reinterpret_cast<char*>(-1) && *value;
}

void AppendCapability(std::string& out, const char* name) {
  char* value = tigetstr(name);
  if (value && value != reinterpret_cast<char*>(-1)) out += value;
}

short PairFor16(int fore, int back) { return static_cast<short>(1 + back * 16 + fore); }
short PairFor8(int fore, int back) {
  // Light grey on black maps to 0, the pair curses keeps for the default colours.
  return static_cast<short>((back * 8 + (fore & (kBrightBit - 1))) ^ kDefaultPairKey);
}

void HandleResize(TerminalBackend::State& s);

void SleepMs(long ms) {
  timespec t{ms / kMsPerSecond, (ms % kMsPerSecond) * kNsPerMs};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace

std::string TerminalBackend::Refusal(int inputFd, int outputFd) {
  if (!isatty(inputFd) || !isatty(outputFd)) return {};
  const char* term = std::getenv("TERM");
  if (!term || !*term) return "TERM is not set";
  const std::string name = std::string("TERM=") + term;
  if (std::strcmp(term, "dumb") == 0) return name + " cannot move the cursor";
  int err = 0;
  if (setupterm(term, outputFd, &err) != OK) return name + " is not a terminal type known here";
  const bool canMove = HasCapability("cup");
  del_curterm(cur_term);
  if (!canMove) return name + " has no cursor addressing";
  return {};
}

std::unique_ptr<TerminalBackend> TerminalBackend::Open(TerminalMode mode, int inputFd, int outputFd) {
  if (!isatty(inputFd) || !isatty(outputFd)) return nullptr;
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) return nullptr;
  if (TerminalModes::AnotherActive()) return nullptr;  // one terminal per program

  auto s = std::make_unique<State>(inputFd, outputFd);
  s->mode = mode;
  std::setlocale(LC_CTYPE, "");
  s->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  int err = 0;
  if (setupterm(term, outputFd, &err) != OK) return nullptr;
  if (!HasCapability("cup")) {
    del_curterm(cur_term);
    return nullptr;  // no cursor addressing: no screen can be drawn
  }
  int colourCount = tigetnum("colors");
  int pairCount = tigetnum("pairs");
  if (colourCount >= 16 && pairCount >= kPairsFor16) {
    s->colours = ColourKind::sixteen;
  } else if (colourCount >= 8 && pairCount >= kPairsFor8) {
    s->colours = ColourKind::eight;
  }
  s->colourDisplay = s->colours != ColourKind::none;
  std::string restoreBytes;
  AppendCapability(restoreBytes, "sgr0");
  AppendCapability(restoreBytes, "cnorm");
  AppendCapability(restoreBytes, "rmcup");
  s->input.LoadCapabilityKeys();
  // The full screen sets up its own description when it starts.
  del_curterm(cur_term);

  State* raw = s.get();
  s->modes.Install(std::move(restoreBytes), [raw] {
    // exit() without Shutdown: curses gives the screen back unless a signal has.
    if (raw->shutDown) return;
    if (raw->cursesActive && !TerminalModes::RestoredBySignal()) endwin();
    raw->shutDown = true;
  });
  s->input.SetWake(s->modes.WakeFd(), [raw] { HandleResize(*raw); });
  if (mode == TerminalMode::lines) s->modes.UseLineModes();

  std::unique_ptr<TerminalBackend> backend(new TerminalBackend(std::move(s)));
  return backend;
}

TerminalBackend::TerminalBackend(std::unique_ptr<State> state) : state_(std::move(state)) {}

TerminalBackend::~TerminalBackend() { Shutdown(); }

namespace {

bool StartCurses(TerminalBackend::State& s) {
  if (s.cursesActive) return true;
  if (!s.screen) {
    int outCopy = dup(s.out);
    int inCopy = dup(s.in);
    if (outCopy < 0 || inCopy < 0) {
      if (outCopy >= 0) close(outCopy);
      if (inCopy >= 0) close(inCopy);
      return false;
    }
    // A program started from the shell command needs none of these.
    fcntl(outCopy, F_SETFD, FD_CLOEXEC);
    fcntl(inCopy, F_SETFD, FD_CLOEXEC);
    s.outFile = fdopen(outCopy, "w");
    s.inFile = fdopen(inCopy, "r");
    if (!s.outFile || !s.inFile) return false;
    s.screen = newterm(nullptr, s.outFile, s.inFile);
    if (!s.screen) return false;
    set_term(s.screen);
    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);
    set_escdelay(TerminalInput::kEscapeDelayMs);
    // Keys are read here, not by curses: an update must never stop for waiting input.
    typeahead(-1);
    if (s.colours != ColourKind::none && has_colors()) {
      start_color();
      if (s.colours == ColourKind::sixteen) {
        for (int back = 0; back < 8; ++back) {
          for (int fore = 0; fore < 16; ++fore) {
            int cf = kPcToCurses[fore & (kBrightBit - 1)] + ((fore & kBrightBit) ? kBrightOffset : 0);
            init_pair(PairFor16(fore, back), static_cast<short>(cf), static_cast<short>(kPcToCurses[back]));
          }
        }
      } else {
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        for (int back = 0; back < 8; ++back) {
          for (int fore = 0; fore < 8; ++fore) {
            short p = PairFor8(fore, back);
            if (p != 0) init_pair(p, static_cast<short>(kPcToCurses[fore]), static_cast<short>(kPcToCurses[back]));
          }
        }
      }
    } else {
      s.colours = ColourKind::none;
    }
  } else {
    reset_prog_mode();
    // The size may have changed while the normal screen was shown.
    winsize ws{};
    if (ioctl(s.out, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resize_term(ws.ws_row, ws.ws_col);
    clearok(curscr, TRUE);
  }
  s.cursesActive = true;
  s.modes.SetFullScreenUp(true);
  s.shownValid = false;
  return true;
}

void StopCurses(TerminalBackend::State& s) {
  if (!s.cursesActive) return;
  endwin();
  s.cursesActive = false;
  s.modes.SetFullScreenUp(false);
  if (s.mode == TerminalMode::lines) s.modes.UseLineModes();
}

attr_t AttributesFor(const TerminalBackend::State& s, std::uint8_t attribute, short& pair) {
  const int fore = ForegroundOf(attribute);
  const int back = BackgroundOf(attribute);
  switch (s.colours) {
    case ColourKind::sixteen:
      pair = PairFor16(fore, back);
      return A_NORMAL;
    case ColourKind::eight:
      pair = PairFor8(fore, back);
      return (fore & kBrightBit) ? A_BOLD : A_NORMAL;
    case ColourKind::none:
      break;
  }
  pair = 0;
  attr_t a = A_NORMAL;
  if (back != 0) a |= A_REVERSE;
  if (fore & kBrightBit) a |= A_BOLD;
  return a;
}

void DrawTooSmall(TerminalBackend::State& s, int rows, int cols) {
  erase();
  char message[128];
  std::snprintf(message, sizeof message, "The terminal is %dx%d; this program needs at least %dx%d.", cols, rows,
                kMinimumColumns, kMinimumRows);
  mvaddnstr(0, 0, message, cols);
  if (rows > 1) mvaddnstr(1, 0, "Make the window larger to go on.", cols);
  curs_set(0);
  refresh();
  s.shownValid = false;
}

// Screen row on the terminal's first line. A screen taller than the terminal (80 x 25 on
// 80 x 24) loses rows at the top, as few as keep the cursor and the topmost window
// in view; the console text that scrolls there is the oldest.
int RowOffset(const ScreenView& view, int terminalRows) {
  const int excess = view.cells->rows() - terminalRows;
  if (excess <= 0) return 0;
  int lowest = view.cursorRow;
  if (view.overlayCount > 0) lowest = std::max(lowest, std::min(view.topInnerY2 + 1, view.cells->rows() - 1));
  return std::clamp(lowest - terminalRows + 1, 0, excess);
}

void Draw(TerminalBackend::State& s, const ScreenView& view) {
  int rows = 0, cols = 0;
  getmaxyx(stdscr, rows, cols);
  if (rows < kMinimumRows || cols < kMinimumColumns) {
    s.tooSmall = true;
    DrawTooSmall(s, rows, cols);
    return;
  }
  const ScreenCells& cells = *view.cells;
  const int offset = RowOffset(view, rows);
  if (s.tooSmall || s.shown.size() != cells.size() || offset != s.rowOffset) {
    // A new size or a new part in view: everything is drawn again, on a cleared terminal
    // (a screen smaller than the terminal leaves the rest blank).
    s.tooSmall = false;
    s.shown = ScreenCells(cells.size());
    s.rowOffset = offset;
    erase();
    s.shownValid = false;
  }
  for (int r = offset; r < std::min(cells.rows(), offset + rows); ++r) {
    for (int c = 0; c < std::min(cells.columns(), cols); ++c) {
      const Cell cell = cells.At(c, r);
      Cell& was = s.shown.At(c, r);
      if (s.shownValid && was == cell) continue;
      was = cell;
      short pair = 0;
      attr_t a = AttributesFor(s, cell.attr, pair);
      if (!s.utf8) {
        const NarrowGlyph g = NarrowGlyphOf(cell.ch);
        const chtype glyph = g.lineDrawing != 0 ? NCURSES_ACS(g.lineDrawing) : static_cast<unsigned char>(g.ascii);
        mvaddch(r - offset, c, glyph | a | static_cast<chtype>(COLOR_PAIR(pair)));
        continue;
      }
      wchar_t text[2] = {static_cast<wchar_t>(cp437::ToUnicode(cell.ch)), L'\0'};
      cchar_t cc{};
      setcchar(&cc, text, a, pair, nullptr);
      mvadd_wch(r - offset, c, &cc);
    }
  }
  s.shownValid = true;
  const int cursorRow = std::clamp(view.cursorRow - offset, 0, rows - 1);
  const int cursorColumn = std::clamp(view.cursorColumn, 0, cols - 1);
  curs_set(view.cursorVisible ? 1 : 0);
  move(cursorRow, cursorColumn);
  refresh();
}

// Takes the new size after SIGWINCH.
void HandleResize(TerminalBackend::State& s) {
  s.modes.DrainWake();
  if (!s.cursesActive) return;
  winsize ws{};
  if (ioctl(s.out, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resize_term(ws.ws_row, ws.ws_col);
  clearok(curscr, TRUE);
  s.shownValid = false;
  if (s.reportResizes) {
    s.resizePending = true;  // the program draws its new screen itself
    return;
  }
  if (s.haveView) Draw(s, s.lastView);
}

}  // namespace

void TerminalBackend::Present(const ScreenView& view) {
  State& s = *state_;
  if (s.shutDown || s.suspended || !view.cells) return;
  s.lastView = view;
  s.haveView = true;
  if (s.mode == TerminalMode::lines) {
    if (view.overlayCount == 0) {
      if (s.cursesActive) {
        StopCurses(s);
        if (!s.deferredText.empty()) {
          WriteAll(s.out, s.deferredText.data(), s.deferredText.size());
          s.deferredText.clear();
        }
      }
      return;
    }
    if (!s.cursesActive && !view.waiting) return;
  }
  if (!StartCurses(s)) return;
  Draw(s, view);
}

bool TerminalBackend::KeyWaiting() { return state_->input.KeyWaiting(); }

std::optional<Key> TerminalBackend::ReadKey() {
  State& s = *state_;
  return s.input.ReadKey([&s] { return s.shutDown || (s.reportResizes && s.resizePending); });
}

ScreenSize TerminalBackend::DisplaySize() const {
  winsize ws{};
  if (ioctl(state_->out, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) return {ws.ws_col, ws.ws_row};
  return {};
}

void TerminalBackend::ReportResizes(bool on) { state_->reportResizes = on; }

bool TerminalBackend::TakeResize() {
  const bool was = state_->resizePending;
  state_->resizePending = false;
  return was;
}

void TerminalBackend::ConsoleText(std::string_view bytes) {
  State& s = *state_;
  if (s.mode != TerminalMode::lines || s.shutDown) return;
  // As DOS shows console output: bell, backspace, tab, line feed and carriage return act,
  // every other byte is its glyph (so no stray byte can drive the terminal).
  std::string text;
  for (char c : bytes) {
    switch (c) {
      case '\a': case '\b': case '\t': case '\n': case '\r':
        text.push_back(c);
        break;
      default:
        if (s.utf8) {
          cp437::AppendUtf8(text, cp437::ToUnicode(static_cast<std::uint8_t>(c)));
        } else {
          text.push_back(NarrowGlyphOf(static_cast<std::uint8_t>(c)).ascii);
        }
        break;
    }
  }
  if (s.cursesActive || s.suspended) {
    s.deferredText += text;
    return;
  }
  WriteAll(s.out, text.data(), text.size());
}

void TerminalBackend::Delay(unsigned milliseconds) { SleepMs(static_cast<long>(milliseconds)); }

bool TerminalBackend::ColourDisplay() const { return state_->colourDisplay; }

void TerminalBackend::Suspend() {
  State& s = *state_;
  if (s.shutDown || s.suspended) return;
  if (s.cursesActive) {
    endwin();
    s.cursesActive = false;
    s.modes.SetFullScreenUp(false);
  }
  s.modes.UseOriginalModes();
  s.suspended = true;
}

void TerminalBackend::Resume() {
  State& s = *state_;
  if (s.shutDown || !s.suspended) return;
  s.suspended = false;
  if (s.mode == TerminalMode::lines) {
    s.modes.UseLineModes();
    if (!s.deferredText.empty()) {
      WriteAll(s.out, s.deferredText.data(), s.deferredText.size());
      s.deferredText.clear();
    }
  }
  s.shownValid = false;
  if (s.mode == TerminalMode::fullScreen && s.haveView) {
    if (StartCurses(s)) Draw(s, s.lastView);
  }
}

void TerminalBackend::Shutdown() {
  State& s = *state_;
  if (s.shutDown) return;
  if (s.cursesActive && !TerminalModes::RestoredBySignal()) endwin();
  s.cursesActive = false;
  s.modes.SetFullScreenUp(false);
  if (!s.deferredText.empty()) {
    WriteAll(s.out, s.deferredText.data(), s.deferredText.size());
    s.deferredText.clear();
  }
  s.modes.Release();
  s.shutDown = true;
  if (s.screen) {
    delscreen(s.screen);
    s.screen = nullptr;
  }
  if (s.outFile) {
    std::fclose(s.outFile);
    s.outFile = nullptr;
  }
  if (s.inFile) {
    std::fclose(s.inFile);
    s.inFile = nullptr;
  }
}

}  // namespace tol::console
