// A real terminal for a test: a tmux server of the test's own with one session, "app",
// that runs one command. Keys are typed into its pane and the screen is read back; the
// server ends with the object.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/shell.h"
#include "tests/support/tmux_server.h"

namespace tol::test_support {

inline bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

class Tmux {
 public:
  // name begins the socket's name; the process id and a count make it unique.
  explicit Tmux(const std::string& name) {
    static std::atomic<int> counter{0};
    socket_ = name + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  }
  ~Tmux() { EndTmuxServer(socket_); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Starts the session at columns x rows, in workDir when one is given, on a terminal of
  // that type; false when tmux did not start it. The pane stays after the command ends,
  // so that its last screen can still be read.
  bool Start(const std::string& command, const std::filesystem::path& workDir = {}, int columns = 80, int rows = 25,
             const std::string& terminal = "tmux-256color") {
    const std::string in = workDir.empty() ? "" : " -c " + Quote(workDir.string());
    return Run("-f /dev/null start-server \\; set -g default-terminal " + terminal +
               " \\; set -g remain-on-exit on \\; set -sg escape-time 25 \\; new-session -d -s app -x " +
               std::to_string(columns) + " -y " + std::to_string(rows) + in + " " + Quote(command));
  }
  void Resize(int columns, int rows) {
    Tm("resize-window -t app -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }

  std::string Tm(const std::string& args) { return Shell(Command(args)); }
  // True when tmux took the command.
  bool Run(const std::string& args) { return std::system((Command(args) + " >/dev/null").c_str()) == 0; }
  // The screen's text; with JoinWrappedLines, a line the terminal wrapped is one line.
  std::string Capture() { return Tm(joinWrapped_ ? "capture-pane -p -J -t app" : "capture-pane -p -t app"); }
  // For a program that writes past the line ends (one that does not know the terminal's
  // cursor codes): what it wrote as one line reads back as one.
  void JoinWrappedLines() { joinWrapped_ = true; }
  // With the terminal's attributes: SGR sequences, and SO/SI around line-drawing characters.
  std::string CaptureEscapes() { return Tm("capture-pane -p -e -t app"); }
  // A tmux format ("#{pane_dead}") for the pane, without the line end.
  std::string Display(const std::string& format) {
    std::string s = Tm("display -p -t app " + Quote(format));
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  void Keys(const std::string& keys) { Tm("send-keys -t app " + keys); }
  void Literal(const std::string& text) { Tm("send-keys -t app -l " + Quote(text)); }
  void Escape() {
    using namespace std::chrono_literals;
    std::this_thread::sleep_for(100ms);
    Keys("Escape");
    std::this_thread::sleep_for(100ms);  // longer than the escape delay
  }

  // The screen with up to `lines` lines that scrolled off above it.
  std::string CaptureWithHistory(int lines) {
    return Tm("capture-pane -p -S -" + std::to_string(lines) + " -t app");
  }

  // Waits until the screen holds text (or, with present false, no longer holds it),
  // then until two captures 50 ms apart agree.
  bool WaitFor(const std::string& text, bool present = true,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return WaitOn([this] { return Capture(); }, text, present, limit);
  }
  // The same over the screen and up to `lines` lines scrolled off above it.
  bool WaitForWithHistory(const std::string& text, int lines,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return WaitOn([this, lines] { return CaptureWithHistory(lines); }, text, true, limit);
  }
  // Waits until the command has ended.
  bool WaitDead(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    using namespace std::chrono_literals;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (Display("#{pane_dead}") == "1") return true;
      std::this_thread::sleep_for(30ms);
    }
    return false;
  }

 private:
  bool WaitOn(const std::function<std::string()>& capture, const std::string& text, bool present,
              std::chrono::milliseconds limit) {
    using namespace std::chrono_literals;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      const std::string a = capture();
      if ((a.find(text) != std::string::npos) == present) {
        std::this_thread::sleep_for(50ms);
        if (capture() == a) return true;
        continue;
      }
      std::this_thread::sleep_for(30ms);
    }
    ADD_FAILURE() << "waited for " << (present ? "" : "the end of ") << "\"" << text << "\"; screen:\n" << capture();
    return false;
  }
  std::string Command(const std::string& args) const { return "LANG=C.UTF-8 tmux -u -L " + socket_ + " " + args; }
  std::string socket_;
  bool joinWrapped_ = false;
};

}  // namespace tol::test_support
