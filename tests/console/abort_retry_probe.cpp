// Test program for the terminal test: console text, then an Abort/Retry window over it;
// the answer goes to the file named by the first argument and to the console, and the
// program ends on the next key. With "--shell": a full screen that hands the terminal to a
// shell command and takes it back.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console/console.h"
#include "platform/console/select_backend.h"
#include "trdisk/errorreport/colour_set.h"
#include "trdisk/errorreport/error_report.h"

namespace {

int ShellRoundTrip() {
  using namespace tol;
  auto backend = console::SelectBackend(console::ConsoleKind::fullScreen);
  console::Console con(*backend);
  console::WindowSpec spec;
  spec.x1 = 10;
  spec.y1 = 5;
  spec.x2 = 50;
  spec.y2 = 9;
  spec.framed = 1;
  spec.frame = console::doubleLineFrame;
  con.OpenWindow(spec);
  con.WriteText("window before the shell");
  con.MoveCursor(1, 2);
  con.WriteText("press a key for the shell");
  con.ReadKey();
  con.Suspend();
  int rc = std::system("printf 'in the shell\\n'; read line");
  con.Resume();
  con.MoveCursor(1, 3);
  con.WriteText(rc == 0 ? "back from the shell" : "shell failed");
  con.ReadKey();
  con.Shutdown();
  return 0;
}

// Line input and keys in line mode: a typed line, then key codes until Esc.
int LinesAndKeys() {
  using namespace tol;
  auto backend = console::SelectBackend(console::ConsoleKind::consoleLines);
  console::Console con(*backend);
  con.WriteText("Enter name: ");
  char name[9];
  std::size_t len = con.ReadLine(name, 8);
  con.WriteText("got [");
  con.WriteText(std::string_view(name, len));
  con.WriteText("]");
  con.NewLine();
  while (true) {
    con.WriteText("key: ");
    std::uint8_t k = con.ReadKey();
    if (k == console::keyEscape) break;
    if (k == console::keyExtended) {
      con.WriteText("0 ");
      k = con.ReadKey();
    }
    con.WriteHex(k, 2);
    con.NewLine();
  }
  con.WriteText("bye");
  con.NewLine();
  con.Shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tol;
  if (argc > 1 && std::strcmp(argv[1], "--shell") == 0) return ShellRoundTrip();
  if (argc > 1 && std::strcmp(argv[1], "--lines") == 0) return LinesAndKeys();
  auto backend = console::SelectBackend(console::ConsoleKind::consoleLines);
  console::Console con(*backend);
  trdisk::ColourSet colours = trdisk::ChooseColours(con);
  trdisk::ErrorReport report(con, colours, [&con] {
    con.Shutdown();
    std::exit(0);
  });
  for (int i = 1; i <= 5; ++i) {
    con.WriteText("console text line ");
    con.WriteNumber(static_cast<std::uint32_t>(i), 1);
    con.NewLine();
  }
  auto answer = report.FloppyErrorPrompt(0, 17, trdisk::fdcCrc);
  static constexpr const char* kNames[] = {"?", "Retry", "Ignore", "Fail"};
  const char* name = kNames[static_cast<int>(answer)];
  if (argc > 1) {
    if (FILE* f = std::fopen(argv[1], "w")) {
      std::fprintf(f, "%s\n", name);
      std::fclose(f);
    }
  }
  con.WriteText("answer ");
  con.WriteText(name);
  con.NewLine();
  con.WriteText("press a key");
  con.ReadKey();
  con.NewLine();
  con.Shutdown();
  return 0;
}
