// Window demonstration: some text, a few overlapping windows, the Abort/Retry window,
// then the answer; ends on a key. Full screen on a terminal, plain text in a pipe.
#include <cstdio>

#include "platform/config/config.h"
#include "platform/console/console.h"
#include "platform/console/select_backend.h"
#include "trdisk/errorreport/colour_set.h"
#include "trdisk/errorreport/error_report.h"

namespace {

using namespace tol::console;

constexpr std::uint8_t kUpArrow = 0x18;
constexpr std::uint8_t kDownArrow = 0x19;

WindowSpec Framed(int x1, int y1, int x2, int y2, std::uint8_t fore, std::uint8_t back, const FrameChars& frame) {
  WindowSpec s;
  s.x1 = static_cast<std::uint16_t>(x1);
  s.y1 = static_cast<std::uint16_t>(y1);
  s.x2 = static_cast<std::uint16_t>(x2);
  s.y2 = static_cast<std::uint16_t>(y2);
  s.foreground = fore;
  s.background = back;
  s.frameForeground = fore;
  s.frameBackground = back;
  s.framed = 1;
  s.lineWrap = 0;
  s.frame = frame;
  return s;
}

}  // namespace

int main() {
  std::vector<std::string> problems;
  auto config = tol::config::ParseConfig(tol::config::HostEnvironment(), tol::config::HostCurrentDirectory(), problems);
  auto backend = SelectBackend(ConsoleKind::fullScreen);
  Console console(*backend, {.monochrome = config.mono});
  tol::trdisk::ColourSet colours = tol::trdisk::ChooseColours(console);
  tol::trdisk::ErrorReport report(console, colours, [&console] {
    console.Shutdown();
    std::exit(0);
  });

  console.WriteText("Window demonstration: console text on the screen window.");
  console.NewLine();
  for (int i = 1; i <= 3; ++i) {
    console.WriteText("Line ");
    console.WriteNumber(static_cast<std::uint32_t>(i), 2);
    console.WriteText(" hex ");
    console.WriteHex(static_cast<std::uint32_t>(i * 0x1234), 6);
    console.NewLine();
  }

  WindowHandle left = console.OpenWindow(Framed(0, 5, 45, 20, colours.panelFore, colours.panelBack, doubleLineFrame));
  console.SetWindowTitle(left, " PC DOS ", titleTopLeft);
  console.SetTextColour(colours.highlight);
  console.WriteText("    Name           Size      Date      Time");
  console.SetTextColour(colours.panelFore);
  console.MoveCursor(1, 2);
  console.WriteText("GAME    $B          1234  01-02-95  12:00");

  WindowHandle right = console.OpenWindow(Framed(46, 5, 79, 20, colours.panelFore, colours.panelBack, singleLineFrame));
  console.SetWindowTitle(right, " TR DOS ", titleTopRight);
  console.SetTextColour(colours.highlight);
  console.WriteText("   Name          Size    Start");
  console.SetTextColour(colours.panelFore);
  console.MoveCursor(1, 2);
  console.WriteText("GAME    B        1234    24576");
  Cell bar[32];
  int n = console.ReadRowCells(right, 1, 2, bar, 32);
  for (int i = 0; i < n; ++i) bar[i].attr = MakeAttribute(colours.barFore, colours.barBack);
  console.WriteRowCells(right, 1, 2, bar, n);

  WindowHandle help = console.OpenWindow(Framed(10, 8, 69, 13, 7, 0, doubleLineFrame));
  console.SetWindowTitle(help, " Help ", titleTopCentre);
  console.WriteText("  ");
  console.WriteChar(kUpArrow);
  console.WriteChar(kDownArrow);
  console.WriteText("/Home/End/PgUp/PgDn - Move cursor bar");
  console.NewLine();
  console.WriteText("  Press a key for the Abort/Retry window");
  console.ReadKey();
  console.CloseWindow(help);

  auto answer = report.AskAbortRetry(tol::trdisk::FloppyErrorMessage(0, 17, tol::trdisk::fdcCrc));
  static constexpr const char* kNames[] = {"Ignore", "Retry", "Abort", "Fail"};

  WindowHandle result = console.OpenWindow(Framed(20, 10, 59, 13, 0, 7, doubleLineFrame));
  console.WriteText("Answer: ");
  console.WriteText(kNames[static_cast<int>(answer)]);
  console.MoveCursor(1, 2);
  console.WriteText("Press any key to end");
  if (console.ReadKey() == keyExtended) console.ReadKey();
  console.CloseWindow(result);
  console.CloseWindow(right);
  console.CloseWindow(left);
  console.Shutdown();
  return 0;
}
