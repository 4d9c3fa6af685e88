// Test program for the terminal test: console text, then an Abort/Retry window over it;
// the answer goes to the file named by the first argument and to the console, and the
// program ends on the next key.
#include <cstdio>

#include "platform/console/console.h"
#include "platform/console/select_backend.h"
#include "trdisk/errorreport/colour_set.h"
#include "trdisk/errorreport/error_report.h"

int main(int argc, char** argv) {
  using namespace tol;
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
