// Feeds arbitrary bytes to the key decoder and drives the window services with them:
// no input may crash, hang or reach outside the screen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/console/console.h"
#include "platform/console/headless_backend.h"
#include "platform/console/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tol::console;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Decoding always makes progress.
  std::string_view rest = bytes;
  while (!rest.empty()) {
    auto r = KeyDecoder::Decode(rest, false);
    if (r.consumed == 0 || r.consumed > rest.size()) __builtin_trap();
    rest.remove_prefix(r.consumed);
  }

  HeadlessBackend backend;
  Console console(backend);
  console.SetEndOfInputHandler([] {});
  backend.FeedTerminalBytes(bytes);
  std::size_t i = 0;
  auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
  WindowHandle last = screenWindow;
  while (i < size) {
    switch (next() % 16) {
      case 0: {
        WindowSpec s;
        s.x1 = next();
        s.y1 = next();
        s.x2 = next();
        s.y2 = next();
        s.framed = next() & 1;
        s.lineWrap = next() & 1;
        s.hidden = next() & 1;
        s.foreground = next();
        s.background = next();
        last = console.OpenWindow(s);
        break;
      }
      case 1: console.CloseWindow(static_cast<WindowHandle>(next() % 8)); break;
      case 2: console.RaiseWindow(static_cast<WindowHandle>(next() % 8)); break;
      case 3: console.HideWindow(static_cast<WindowHandle>(next() % 8)); break;
      case 4: console.SelectWindow(static_cast<WindowHandle>(next() % 8)); break;
      case 5: console.MoveCursor(static_cast<std::int8_t>(next()), static_cast<std::int8_t>(next())); break;
      case 6: console.WriteChar(next()); break;
      case 7: console.WriteText(bytes.substr(i, next() % 32)); break;
      case 8: console.WriteNumber(next() * 977u, static_cast<std::int8_t>(next())); break;
      case 9: console.ScrollRect(static_cast<std::int8_t>(next()), next(), next(), next(),
                                 static_cast<std::int8_t>(next()), next());
        console.ResyncWindow();
        break;
      case 10: console.SetWindowTitle(last, bytes.substr(i, next() % 90), next() % 8); break;
      case 11: {
        Cell cells[100];
        int n = next() % 100;
        console.ReadRowCells(last, static_cast<std::int8_t>(next()), next(), cells, n);
        console.WriteRowCells(last, static_cast<std::int8_t>(next()), next(), cells, n);
        break;
      }
      case 12: console.ClearToLineEnd(); break;
      case 13: console.ReadCard(); break;
      case 14: {
        char line[90];
        console.ReadLine(line, next() % 90);
        break;
      }
      default: console.ReadChar(); break;
    }
  }
  return 0;
}
