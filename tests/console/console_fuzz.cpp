// Feeds arbitrary bytes to the key decoder and drives the window services with them:
// no input may crash, hang or reach outside the screen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "platform/console/console.h"
#include "platform/console/headless_backend.h"
#include "platform/console/keys.h"
#include "platform/console/stream_backend.h"

namespace {

// The same bytes as piped input: keys, lines, numbers and characters read until the end,
// with a window waiting now and then (printed as text).
void ThroughAPipe(const std::uint8_t* data, std::size_t size) {
  using namespace tol::console;
  constexpr std::size_t kPipeRoom = 60000;  // below the pipe buffer, so writing never blocks
  int fds[2];
  if (pipe(fds) != 0) return;
  std::size_t n = size < kPipeRoom ? size : kPipeRoom;
  if (n > 0 && write(fds[1], data, n) < 0) n = 0;
  close(fds[1]);
  int out = open("/dev/null", O_WRONLY);
  {
    StreamBackend backend(fds[0], out);
    Console console(backend);
    console.SetEndOfInputHandler([] {});
    WindowHandle window = noWindow;
    for (std::size_t k = 0; k < 2 * n + 8 && !console.InputEnded(); ++k) {
      const std::uint8_t op = n > 0 ? data[k % n] : 0;
      switch (op % 6) {
        case 0: console.ReadKey(); break;
        case 1: {
          char line[90];
          console.ReadLine(line, op % 90);
          break;
        }
        case 2: console.ReadCard(); break;
        case 3: console.ReadChar(); break;
        case 4:
          console.WriteText(std::string_view(reinterpret_cast<const char*>(data), n).substr(0, op % 40));
          break;
        default:
          if (window == noWindow) {
            WindowSpec s;
            s.x1 = 20;
            s.y1 = 10;
            s.x2 = 60;
            s.y2 = 14;
            s.framed = 1;
            window = console.OpenWindow(s);
            console.WriteText("Abort,Retry,Ignore,Fail?");
          } else {
            console.CloseWindow(window);
            window = noWindow;
          }
          break;
      }
    }
  }
  close(fds[0]);
  if (out >= 0) close(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tol::console;
  ThroughAPipe(data, size);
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
