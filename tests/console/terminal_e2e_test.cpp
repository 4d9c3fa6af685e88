// The terminal back end on a real terminal (tmux): the Abort/Retry window over console
// text in line mode, the full-screen demo, a too small terminal, and the terminal given
// back at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>


#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// tmux does not always learn a dead pane's exit status, so the shell writes it down.
std::string WithExitCode(const std::string& program, const fs::path& codeFile) {
  return program + "; echo $? > " + codeFile.string();
}

std::string ReadWord(const fs::path& file) {
  std::ifstream in(file);
  std::string word;
  in >> word;
  return word;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

using tol::test_support::HaveTmux;
using tol::test_support::Shell;
using tol::test_support::Tmux;

TEST(TerminalE2E, AbortRetryWindowOverConsoleTextAndTheTerminalComesBack) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the terminal test needs it";
  const tol::test_support::TempDir tmp;
  const fs::path& dir = tmp.path();
  fs::path answer = dir / "answer.txt";
  Tmux tmux("tolcon_probe");
  fs::path code = dir / "exit.txt";
  tmux.Start(WithExitCode(std::string(PROBE_PATH) + " " + answer.string(), code));

  ASSERT_TRUE(tmux.WaitFor("Abort,Retry,Ignore,Fail?")) << tmux.Capture();
  std::string shown = tmux.Capture();
  EXPECT_NE(shown.find("Drive \"A\", Sector 17: CRC read error"), std::string::npos) << shown;
  EXPECT_NE(shown.find("console text line 1"), std::string::npos) << shown;  // drawn over the text
  EXPECT_NE(shown.find("\u2554"), std::string::npos) << shown;              // double-line frame
  EXPECT_EQ(Trim(tmux.Display("#{alternate_on}")), "1");

  tmux.Keys("F1");  // ignored
  tmux.Keys("x");   // ignored
  tmux.Keys("r");
  ASSERT_TRUE(tmux.WaitFor("press a key")) << tmux.Capture();
  std::string after = tmux.Capture();
  EXPECT_EQ(after.find("Abort,Retry"), std::string::npos) << after;
  for (int i = 1; i <= 5; ++i) {
    EXPECT_NE(after.find("console text line " + std::to_string(i)), std::string::npos) << after;
  }
  EXPECT_NE(after.find("answer Retry"), std::string::npos) << after;
  EXPECT_EQ(Trim(tmux.Display("#{alternate_on}")), "0");

  tmux.Keys("q");
  ASSERT_TRUE(tmux.WaitDead());
  EXPECT_EQ(Trim(tmux.Display("#{alternate_on}")), "0");
  EXPECT_EQ(ReadWord(code), "0");
  EXPECT_EQ(ReadWord(answer), "Retry");
}

TEST(TerminalE2E, FullScreenDemoRestoresTheTerminalAndWaitsForSize) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the terminal test needs it";
  const tol::test_support::TempDir tmp;
  const fs::path& dir = tmp.path();
  fs::path code = dir / "exit.txt";
  Tmux tmux("tolcon_demo");
  tmux.Start(WithExitCode(WINDEMO_PATH, code), {}, 70, 20);
  ASSERT_TRUE(tmux.WaitFor("needs at least 80x24")) << tmux.Capture();
  tmux.Resize(80, 25);
  ASSERT_TRUE(tmux.WaitFor("Press a key for the Abort/Retry window")) << tmux.Capture();
  std::string screen = tmux.Capture();
  EXPECT_NE(screen.find(" PC DOS "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" TR DOS "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" Help "), std::string::npos) << screen;
  EXPECT_NE(screen.find("\u2191\u2193/Home/End"), std::string::npos) << screen;
  EXPECT_EQ(Trim(tmux.Display("#{alternate_on}")), "1");
  // Light cyan on blue panels, yellow headers, black on cyan cursor bar.
  std::string colours = tmux.CaptureEscapes();
  EXPECT_NE(colours.find("\x1b[96m\x1b[44m\u2554 PC DOS "), std::string::npos) << colours;
  EXPECT_NE(colours.find("\x1b[93m    Name"), std::string::npos) << colours;
  EXPECT_NE(colours.find("\x1b[30m\x1b[46mGAME    B"), std::string::npos) << colours;
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Abort,Retry,Ignore,Fail?")) << tmux.Capture();
  // The message window is white on red.
  colours = tmux.CaptureEscapes();
  EXPECT_NE(colours.find("\x1b[97m\x1b[41m\u2551 Drive \"A\", Sector 17: CRC read error"), std::string::npos)
      << colours;
  tmux.Keys("i");
  ASSERT_TRUE(tmux.WaitFor("Answer: Ignore")) << tmux.Capture();
  EXPECT_EQ(tmux.Capture().find("Abort,Retry"), std::string::npos);
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitDead());
  EXPECT_EQ(Trim(tmux.Display("#{alternate_on}")), "0");
  EXPECT_EQ(ReadWord(code), "0");
}

TEST(TerminalE2E, SuspendHandsTheTerminalToAShellAndResumeShowsTheScreenAgain) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the terminal test needs it";
  Tmux tmux("tolcon_shell");
  tmux.Start(std::string("exec ") + PROBE_PATH + " --shell");
  ASSERT_TRUE(tmux.WaitFor("press a key for the shell")) << tmux.Capture();
  EXPECT_EQ(Trim(tmux.Display("#{alternate_on}")), "1");
  tmux.Keys("x");
  ASSERT_TRUE(tmux.WaitFor("in the shell")) << tmux.Capture();
  EXPECT_EQ(Trim(tmux.Display("#{alternate_on}")), "0");
  EXPECT_EQ(tmux.Capture().find("window before the shell"), std::string::npos);
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("back from the shell")) << tmux.Capture();
  std::string screen = tmux.Capture();
  EXPECT_NE(screen.find("window before the shell"), std::string::npos) << screen;
  EXPECT_EQ(Trim(tmux.Display("#{alternate_on}")), "1");
  tmux.Keys("q");
  ASSERT_TRUE(tmux.WaitDead());
  EXPECT_EQ(Trim(tmux.Display("#{alternate_on}")), "0");
}

TEST(TerminalE2E, MonochromeSettingGivesTheMonochromeColours) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the terminal test needs it";
  Tmux tmux("tolcon_mono");
  tmux.Start(std::string("TOLVAR_MONO=1 exec ") + WINDEMO_PATH);
  ASSERT_TRUE(tmux.WaitFor("Press a key")) << tmux.Capture();
  // Grey on black panels (the default colours, so no colour codes) and black on grey bar.
  std::string colours = tmux.CaptureEscapes();
  EXPECT_EQ(colours.find("\x1b[44m"), std::string::npos) << colours;
  EXPECT_NE(colours.find("\x1b[30m\x1b[47mGAME    B"), std::string::npos) << colours;
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Abort,Retry,Ignore,Fail?")) << tmux.Capture();
  colours = tmux.CaptureEscapes();
  EXPECT_EQ(colours.find("\x1b[41m"), std::string::npos) << colours;
  EXPECT_NE(colours.find("\x1b[97m\u2551 Drive"), std::string::npos) << colours;
  tmux.Keys("a");
  ASSERT_TRUE(tmux.WaitFor("Answer: Abort")) << tmux.Capture();
  tmux.Keys("q");
  ASSERT_TRUE(tmux.WaitDead());
}

TEST(TerminalE2E, LineModeEditsTypedLinesAndReadsKeysAsDosCodes) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the terminal test needs it";
  Tmux tmux("tolcon_lines");
  tmux.Start(std::string("exec ") + PROBE_PATH + " --lines");
  ASSERT_TRUE(tmux.WaitFor("Enter name:")) << tmux.Capture();  // capture drops trailing blanks
  tmux.Keys("-l abx");
  tmux.Keys("BSpace");
  tmux.Keys("-l cdefghijk");  // only 8 characters fit
  ASSERT_TRUE(tmux.WaitFor("Enter name: abcdefgh")) << tmux.Capture();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("got [abcdefgh]")) << tmux.Capture();
  EXPECT_EQ(Trim(tmux.Display("#{alternate_on}")), "0");  // plain text, no full screen
  tmux.Keys("F5");
  ASSERT_TRUE(tmux.WaitFor("key: 0 3F")) << tmux.Capture();
  tmux.Keys("Home");
  ASSERT_TRUE(tmux.WaitFor("key: 0 47")) << tmux.Capture();
  tmux.Keys("-l q");
  ASSERT_TRUE(tmux.WaitFor("key: 71")) << tmux.Capture();
  // Alt and a letter come as Esc and the letter at once: the key's BIOS code, not Esc.
  struct {
    const char* keys;
    const char* shown;
  } const modified[] = {{"M-x", "key: 0 2D"}, {"S-F1", "key: 0 54"}, {"C-F2", "key: 0 5F"},
                        {"M-F3", "key: 0 6A"}, {"C-Right", "key: 0 74"}, {"M-1", "key: 0 78"}};
  for (const auto& m : modified) {
    tmux.Keys(m.keys);
    ASSERT_TRUE(tmux.WaitFor(m.shown)) << m.keys << "\n" << tmux.Capture();
  }
  std::this_thread::sleep_for(100ms);  // a lone Esc is one that nothing follows at once
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("bye")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitDead());
}

TEST(TerminalE2E, DumbTerminalShowsATypedLineOnce) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the terminal test needs it";
  Tmux tmux("tolcon_dumb");
  tmux.Start(std::string("TERM=dumb exec ") + PROBE_PATH + " --lines");  // plain text, the terminal echoes
  ASSERT_TRUE(tmux.WaitFor("Enter name:")) << tmux.Capture();
  tmux.Keys("-l abc");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("got [abc]")) << tmux.Capture();
  const std::string screen = tmux.Capture();
  EXPECT_NE(screen.find("Enter name: abc\ngot [abc]"), std::string::npos) << screen;
  tmux.Keys("Escape");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("bye")) << tmux.Capture();
}

TEST(TerminalE2E, TerminatingSignalGivesTheTerminalBack) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the terminal test needs it";
  const tol::test_support::TempDir tmp;
  const fs::path& dir = tmp.path();
  for (const char* sig : {"TERM", "INT", "HUP", "QUIT"}) {
    SCOPED_TRACE(sig);
    Tmux tmux(std::string("tolcon_signal") + sig);
    fs::path modes = dir / (std::string(sig) + ".stty");
    fs::path pidFile = dir / (std::string(sig) + ".pid");
    // The shell stays to report the terminal modes the program left behind.
    tmux.Start("sh -c \"echo \\$\\$ > " + pidFile.string() + "; exec " + WINDEMO_PATH + "\"; stty -a > " +
               modes.string());
    ASSERT_TRUE(tmux.WaitFor("Press a key")) << tmux.Capture();
    EXPECT_EQ(Trim(tmux.Display("#{alternate_on}")), "1");
    std::string pid = ReadWord(pidFile);
    ASSERT_FALSE(pid.empty());
    Shell(std::string("kill -") + sig + " " + pid);
    ASSERT_TRUE(tmux.WaitDead());
    EXPECT_EQ(Trim(tmux.Display("#{alternate_on}")), "0");
    const std::string all = tol::test_support::SlurpText(modes);
    EXPECT_NE(all.find(" icanon"), std::string::npos) << all;
    EXPECT_NE(all.find(" echo "), std::string::npos) << all;
    EXPECT_NE(all.find(" icrnl"), std::string::npos) << all;
  }
}

TEST(TerminalE2E, IgnoredSignalLeavesTheScreenAlone) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the terminal test needs it";
  Tmux tmux("tolcon_ignored");
  tmux.Start(std::string("trap \"\" HUP; exec ") + WINDEMO_PATH);  // as under nohup
  ASSERT_TRUE(tmux.WaitFor("Press a key")) << tmux.Capture();
  std::string pid = Trim(tmux.Display("#{pane_pid}"));
  ASSERT_FALSE(pid.empty());
  Shell("kill -HUP " + pid);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Trim(tmux.Display("#{pane_dead}")), "0");
  EXPECT_EQ(Trim(tmux.Display("#{alternate_on}")), "1");
  tmux.Keys("Enter");  // still drawing and reading keys
  ASSERT_TRUE(tmux.WaitFor("Abort,Retry,Ignore,Fail?")) << tmux.Capture();
  tmux.Keys("a");
  ASSERT_TRUE(tmux.WaitFor("Answer: Abort")) << tmux.Capture();
  tmux.Keys("q");
  ASSERT_TRUE(tmux.WaitDead());
  EXPECT_EQ(Trim(tmux.Display("#{alternate_on}")), "0");
}

}  // namespace

// A console program keeps its 80 x 25 screen: at the terminal's top left on a larger
// terminal (the window where it is at 80 x 25), and on 80 x 24 without a row it does not
// need (the top one only when the window or the cursor is on the last). Without a UTF-8
// locale the window's frame comes from the terminal's line-drawing set.
TEST(TerminalE2E, ConsoleScreenOnOtherTerminalSizesAndWithoutUtf8) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the terminal test needs it";
  const tol::test_support::TempDir tmp;
  const fs::path& dir = tmp.path();
  auto rowOf = [](const std::string& screen, const std::string& text, std::size_t& column) {
    std::size_t row = 0, start = 0;
    while (start < screen.size()) {
      const std::size_t end = screen.find('\n', start);
      const std::string line = screen.substr(start, end - start);
      if (const std::size_t at = line.find(text); at != std::string::npos) {
        column = at;
        return static_cast<int>(row);
      }
      ++row;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return -1;
  };
  struct Case {
    int width, height;
    const char* locale;
  } cases[] = {{80, 25, "C.UTF-8"}, {132, 43, "C.UTF-8"}, {80, 24, "C.UTF-8"}, {80, 25, "C"}};
  int row80x25 = -1;
  std::size_t column80x25 = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.locale);
    Tmux tmux("tolcon_sizes" + std::to_string(c.width) + "x" + std::to_string(c.height) + c.locale);
    const fs::path code = dir / "exit.txt";
    fs::remove(code);
    tmux.Start(WithExitCode("env LANG=" + std::string(c.locale) + " LC_ALL= " + PROBE_PATH + " " +
                                (dir / "answer.txt").string(),
                            code),
               {}, c.width, c.height);
    ASSERT_TRUE(tmux.WaitFor("Abort,Retry,Ignore,Fail?")) << tmux.Capture();
    const std::string shown = tmux.Capture();
    std::size_t column = 0;
    const int row = rowOf(shown, "Abort,Retry,Ignore,Fail?", column);
    if (row80x25 < 0) {
      row80x25 = row;
      column80x25 = column;
    }
    EXPECT_EQ(row, row80x25) << shown;
    if (std::string(c.locale) != "C") {
      EXPECT_EQ(column, column80x25) << shown;  // bytes, not cells: alike only in one locale
    }
    EXPECT_NE(shown.find("console text line 5"), std::string::npos) << shown;
    if (std::string(c.locale) == "C") {
      EXPECT_NE(tmux.CaptureEscapes().find("\x0elqqq"), std::string::npos) << tmux.CaptureEscapes();
    }
    tmux.Keys("r");
    ASSERT_TRUE(tmux.WaitFor("press a key")) << tmux.Capture();
    tmux.Keys("q");
    ASSERT_TRUE(tmux.WaitDead());
    EXPECT_EQ(ReadWord(code), "0");
  }
}
