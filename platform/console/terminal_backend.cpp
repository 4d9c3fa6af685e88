#include "platform/console/terminal_backend.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>  // setupterm; its capability macros are not used below
#undef lines
#undef columns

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
constexpr std::size_t kReadChunk = 256;
constexpr int kMsPerSecond = 1000;
constexpr long kNsPerMs = 1000000L;

const int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kRestoreSignalCount = sizeof kRestoreSignals / sizeof kRestoreSignals[0];

enum class ColourKind { sixteen, eight, none };

}  // namespace

struct TerminalBackend::State {
  TerminalMode mode = TerminalMode::fullScreen;
  int in = 0;
  int out = 1;
  termios original{};
  bool haveOriginal = false;
  termios lineTermios{};  // line mode: keys one by one, no echo, signals kept

  SCREEN* screen = nullptr;
  FILE* outFile = nullptr;
  FILE* inFile = nullptr;
  bool cursesActive = false;  // the full screen is up
  bool shutDown = false;
  bool suspended = false;
  ColourKind colours = ColourKind::none;
  bool colourDisplay = false;

  // Bytes that give the terminal back from inside a signal handler.
  std::string restoreBytes;

  ScreenCells shown{};
  bool shownValid = false;
  ScreenView lastView{};
  bool haveView = false;
  bool tooSmall = false;
  bool cursorShownLast = true;

  std::string deferredText;  // console text written while the full screen is up (line mode)

  std::string input;
  std::deque<Key> keys;
  KeyDecoder decoder;
  bool inputEnded = false;

  int wakePipe[2] = {-1, -1};
  struct sigaction previous[kRestoreSignalCount]{};
  struct sigaction previousWinch{};
  bool handlersInstalled = false;
};

namespace {

// The one terminal being driven; signal handlers and the exit hook can take no context.
TerminalBackend::State* volatile activeTerminal = nullptr;
volatile sig_atomic_t restoredBySignal = 0;
bool exitHookInstalled = false;

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Async-signal-safe: only write() and tcsetattr().
void RestoreFromSignal(TerminalBackend::State* s) {
  if (!s || s->shutDown || restoredBySignal) return;
  restoredBySignal = 1;
  if (s->cursesActive) WriteAll(s->out, s->restoreBytes.data(), s->restoreBytes.size());
  if (s->haveOriginal) tcsetattr(s->in, TCSANOW, &s->original);
}

void OnTerminatingSignal(int sig, siginfo_t* info, void* context) {
  TerminalBackend::State* s = activeTerminal;
  RestoreFromSignal(s);
  if (s) {
    for (int i = 0; i < kRestoreSignalCount; ++i) {
      if (kRestoreSignals[i] != sig) continue;
      const struct sigaction& old = s->previous[i];
      if (old.sa_flags & SA_SIGINFO) {
        if (old.sa_sigaction) {
          old.sa_sigaction(sig, info, context);
          return;
        }
      } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
        old.sa_handler(sig);
        return;
      } else if (old.sa_handler == SIG_IGN) {
        return;
      }
    }
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnWindowChange(int) {
  TerminalBackend::State* s = activeTerminal;
  if (s && s->wakePipe[1] >= 0) {
    char b = 1;
    ssize_t ignored = ::write(s->wakePipe[1], &b, 1);
    (void)ignored;
  }
}

void OnExit() {
  TerminalBackend::State* s = activeTerminal;
  if (!s || s->shutDown) return;
  if (s->cursesActive && !restoredBySignal) endwin();
  if (s->haveOriginal) tcsetattr(s->in, TCSANOW, &s->original);
  s->shutDown = true;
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

void SleepMs(long ms) {
  timespec t{ms / kMsPerSecond, (ms % kMsPerSecond) * kNsPerMs};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

long NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * kMsPerSecond + t.tv_nsec / kNsPerMs;
}

// Terminal-description key strings that add to the built-in table.
struct CapabilityKey {
  const char* name;
  Key key;
};
const CapabilityKey kCapabilityKeys[] = {
    {"kf1", ExtendedKey(scanF1)},          {"kf2", ExtendedKey(scanF1 + 1)},
    {"kf3", ExtendedKey(scanF1 + 2)},      {"kf4", ExtendedKey(scanF1 + 3)},
    {"kf5", ExtendedKey(scanF1 + 4)},      {"kf6", ExtendedKey(scanF1 + 5)},
    {"kf7", ExtendedKey(scanF1 + 6)},      {"kf8", ExtendedKey(scanF1 + 7)},
    {"kf9", ExtendedKey(scanF1 + 8)},      {"kf10", ExtendedKey(scanF10)},
    {"khome", ExtendedKey(scanHome)},      {"kend", ExtendedKey(scanEnd)},
    {"kpp", ExtendedKey(scanPgUp)},        {"knp", ExtendedKey(scanPgDn)},
    {"kich1", ExtendedKey(scanIns)},       {"kdch1", ExtendedKey(scanDel)},
    {"kcuu1", ExtendedKey(scanUp)},        {"kcud1", ExtendedKey(scanDown)},
    {"kcub1", ExtendedKey(scanLeft)},      {"kcuf1", ExtendedKey(scanRight)},
    {"kcbt", ExtendedKey(scanShiftTab)},
};

void LoadCapabilityKeys(KeyDecoder& decoder) {
  for (const auto& k : kCapabilityKeys) {
    char* value = tigetstr(k.name);
    if (!value || value == reinterpret_cast<char*>(-1) || value[0] == '\0') continue;
    // A lone Esc or a plain character is no extended key.
    if (value[0] != '\x1b' || value[1] == '\0') continue;
    decoder.AddSequence(value, k.key);
  }
}

}  // namespace

std::unique_ptr<TerminalBackend> TerminalBackend::Open(TerminalMode mode, int inputFd, int outputFd) {
  if (!isatty(inputFd) || !isatty(outputFd)) return nullptr;
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) return nullptr;
  if (activeTerminal) return nullptr;  // one terminal per program

  auto s = std::make_unique<State>();
  s->mode = mode;
  s->in = inputFd;
  s->out = outputFd;
  std::setlocale(LC_CTYPE, "");

  int err = 0;
  if (setupterm(term, outputFd, &err) != OK) return nullptr;
  int colourCount = tigetnum("colors");
  int pairCount = tigetnum("pairs");
  if (colourCount >= 16 && pairCount >= kPairsFor16) {
    s->colours = ColourKind::sixteen;
  } else if (colourCount >= 8 && pairCount >= kPairsFor8) {
    s->colours = ColourKind::eight;
  }
  s->colourDisplay = s->colours != ColourKind::none;
  AppendCapability(s->restoreBytes, "sgr0");
  AppendCapability(s->restoreBytes, "cnorm");
  AppendCapability(s->restoreBytes, "rmcup");
  LoadCapabilityKeys(s->decoder);
  // The full screen sets up its own description when it starts.
  del_curterm(cur_term);

  if (tcgetattr(inputFd, &s->original) == 0) s->haveOriginal = true;
  s->lineTermios = s->original;
  s->lineTermios.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  s->lineTermios.c_cc[VMIN] = 1;
  s->lineTermios.c_cc[VTIME] = 0;
  if (pipe(s->wakePipe) == 0) {
    fcntl(s->wakePipe[0], F_SETFL, O_NONBLOCK);
    fcntl(s->wakePipe[1], F_SETFL, O_NONBLOCK);
    fcntl(s->wakePipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(s->wakePipe[1], F_SETFD, FD_CLOEXEC);
  }

  activeTerminal = s.get();
  restoredBySignal = 0;
  struct sigaction sa{};
  sa.sa_sigaction = OnTerminatingSignal;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < kRestoreSignalCount; ++i) {
    // A signal the program was started with ignored (nohup, a background job) ends
    // nothing, so it must not take the terminal away either.
    sigaction(kRestoreSignals[i], nullptr, &s->previous[i]);
    if (!(s->previous[i].sa_flags & SA_SIGINFO) && s->previous[i].sa_handler == SIG_IGN) continue;
    sigaction(kRestoreSignals[i], &sa, nullptr);
  }
  struct sigaction winch{};
  winch.sa_handler = OnWindowChange;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &s->previousWinch);
  s->handlersInstalled = true;
  if (!exitHookInstalled) {
    std::atexit(OnExit);
    exitHookInstalled = true;
  }
  if (s->haveOriginal && mode == TerminalMode::lines) tcsetattr(inputFd, TCSANOW, &s->lineTermios);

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
    set_escdelay(TerminalBackend::kEscapeDelayMs);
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
  s.shownValid = false;
  return true;
}

void StopCurses(TerminalBackend::State& s) {
  if (!s.cursesActive) return;
  endwin();
  s.cursesActive = false;
  if (s.mode == TerminalMode::lines && s.haveOriginal) tcsetattr(s.in, TCSANOW, &s.lineTermios);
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
                kScreenColumns, kScreenRows);
  mvaddnstr(0, 0, message, cols);
  if (rows > 1) mvaddnstr(1, 0, "Make the window larger to go on.", cols);
  curs_set(0);
  refresh();
  s.shownValid = false;
}

void Draw(TerminalBackend::State& s, const ScreenView& view) {
  int rows = 0, cols = 0;
  getmaxyx(stdscr, rows, cols);
  if (rows < kScreenRows || cols < kScreenColumns) {
    s.tooSmall = true;
    DrawTooSmall(s, rows, cols);
    return;
  }
  if (s.tooSmall) {
    s.tooSmall = false;
    erase();
    s.shownValid = false;
  }
  const ScreenCells& cells = *view.cells;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      const Cell cell = cells[CellIndex(c, r)];
      Cell& was = s.shown[CellIndex(c, r)];
      if (s.shownValid && was == cell) continue;
      was = cell;
      short pair = 0;
      attr_t a = AttributesFor(s, cell.attr, pair);
      wchar_t text[2] = {static_cast<wchar_t>(cp437::ToUnicode(cell.ch)), L'\0'};
      cchar_t cc{};
      setcchar(&cc, text, a, pair, nullptr);
      mvadd_wch(r, c, &cc);
    }
  }
  s.shownValid = true;
  if (view.cursorVisible) {
    curs_set(1);
    move(view.cursorRow, view.cursorColumn);
  } else {
    curs_set(0);
    move(view.cursorRow, view.cursorColumn);
  }
  refresh();
}

// Takes the new size after SIGWINCH.
void HandleResize(TerminalBackend::State& s) {
  if (s.wakePipe[0] >= 0) {
    char drain[64];
    while (::read(s.wakePipe[0], drain, sizeof drain) > 0) {
    }
  }
  if (!s.cursesActive) return;
  winsize ws{};
  if (ioctl(s.out, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resize_term(ws.ws_row, ws.ws_col);
  clearok(curscr, TRUE);
  s.shownValid = false;
  if (s.haveView) Draw(s, s.lastView);
}

// Moves decodable keys from the byte buffer to the key queue.
void DecodeInput(TerminalBackend::State& s, bool final) {
  while (!s.input.empty()) {
    auto r = s.decoder.DecodeWith(s.input, !final);
    if (r.status == KeyDecoder::Status::incomplete) return;
    if (r.status == KeyDecoder::Status::key) s.keys.push_back(r.key);
    s.input.erase(0, r.consumed);
  }
}

// Waits up to timeoutMs (-1 = for ever) for input bytes; false on a time-out or the end.
bool WaitForBytes(TerminalBackend::State& s, int timeoutMs) {
  const long start = NowMs();
  while (true) {
    pollfd fds[2] = {{s.in, POLLIN, 0}, {s.wakePipe[0], POLLIN, 0}};
    int left = timeoutMs;
    if (timeoutMs > 0) {
      left = static_cast<int>(timeoutMs - (NowMs() - start));
      if (left < 0) left = 0;
    }
    int n = poll(fds, s.wakePipe[0] >= 0 ? 2 : 1, left);
    if (n < 0) {
      if (errno == EINTR) {
        HandleResize(s);
        continue;
      }
      return false;
    }
    if (n == 0) return false;
    if (s.wakePipe[0] >= 0 && (fds[1].revents & POLLIN)) {
      HandleResize(s);
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[kReadChunk];
      ssize_t got = ::read(s.in, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        s.inputEnded = true;
        return false;
      }
      s.input.append(buffer, static_cast<std::size_t>(got));
      return true;
    }
  }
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

bool TerminalBackend::KeyWaiting() {
  State& s = *state_;
  if (!s.keys.empty()) return true;
  if (s.inputEnded) return false;
  while (WaitForBytes(s, 0)) {
  }
  DecodeInput(s, false);
  if (s.keys.empty() && !s.input.empty()) {
    // An Esc that may start a sequence: give the rest its moment.
    if (WaitForBytes(s, kEscapeDelayMs)) DecodeInput(s, false);
    DecodeInput(s, true);
  }
  return !s.keys.empty();
}

std::optional<Key> TerminalBackend::ReadKey() {
  State& s = *state_;
  while (s.keys.empty()) {
    if (s.inputEnded || s.shutDown) return std::nullopt;
    if (s.input.empty()) {
      WaitForBytes(s, -1);
      DecodeInput(s, false);
      continue;
    }
    if (WaitForBytes(s, kEscapeDelayMs)) {
      DecodeInput(s, false);
    } else {
      DecodeInput(s, true);
    }
  }
  Key k = s.keys.front();
  s.keys.pop_front();
  return k;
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
        cp437::AppendUtf8(text, cp437::ToUnicode(static_cast<std::uint8_t>(c)));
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
  }
  if (s.haveOriginal) tcsetattr(s.in, TCSANOW, &s.original);
  s.suspended = true;
}

void TerminalBackend::Resume() {
  State& s = *state_;
  if (s.shutDown || !s.suspended) return;
  s.suspended = false;
  if (s.mode == TerminalMode::lines) {
    if (s.haveOriginal) tcsetattr(s.in, TCSANOW, &s.lineTermios);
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
  if (s.cursesActive && !restoredBySignal) endwin();
  s.cursesActive = false;
  if (!s.deferredText.empty()) {
    WriteAll(s.out, s.deferredText.data(), s.deferredText.size());
    s.deferredText.clear();
  }
  if (s.haveOriginal) tcsetattr(s.in, TCSANOW, &s.original);
  s.shutDown = true;
  if (s.handlersInstalled) {
    for (int i = 0; i < kRestoreSignalCount; ++i) sigaction(kRestoreSignals[i], &s.previous[i], nullptr);
    sigaction(SIGWINCH, &s.previousWinch, nullptr);
    s.handlersInstalled = false;
  }
  if (activeTerminal == state_.get()) activeTerminal = nullptr;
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
  for (int& fd : s.wakePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

}  // namespace tol::console
