// The pipe back end through real pipes: console text as lines, windows printed when they
// wait for an answer, keys and lines from the input, and the end of input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "platform/console/console.h"
#include "platform/console/stream_backend.h"
#include "tests/support/case_name.h"

namespace tol::console {
namespace {

class Pipe {
 public:
  Pipe() {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  int readFd() const { return fds_[0]; }
  int writeFd() const { return fds_[1]; }
  void CloseRead() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }
  void CloseWrite() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

// A console on the stream back end with the given input already written and closed.
struct StreamFixture {
  Pipe in;
  Pipe out;
  StreamBackend backend;
  Console console;

  explicit StreamFixture(const std::string& input)
      : backend(in.readFd(), out.writeFd()), console(backend) {
    Feed(input);
  }
  StreamFixture(const std::string& input, StreamOutput form)
      : backend(in.readFd(), out.writeFd(), form), console(backend) {
    Feed(input);
  }
  void Feed(const std::string& input) {
    if (!input.empty()) {
      EXPECT_EQ(write(in.writeFd(), input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    in.CloseWrite();
  }

  std::string Output() {
    backend.Shutdown();
    out.CloseWrite();
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out.readFd(), buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
};

WindowSpec MessageWindow() {
  WindowSpec s;
  s.x1 = 25;
  s.y1 = 14;
  s.x2 = 56;
  s.y2 = 18;
  s.framed = 1;
  s.frame = doubleLineFrame;
  return s;
}

// What a program writes, and what a pipe gets of it in each output form.
struct OutputCase {
  const char* name;
  std::string written;   // WriteText bytes; "\n" stands for NewLine
  std::string bytes;     // StreamOutput::bytes
  std::string rendered;  // StreamOutput::rendered (a terminal without cursor addressing)
};

// Shown by the case's name where a test lists its parameter.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

void WriteAsAProgramWould(Console& console, const std::string& written) {
  std::size_t start = 0;
  while (start <= written.size()) {
    const std::size_t end = written.find('\n', start);
    // WriteChar for each byte: WriteText would stop at a NUL.
    for (std::size_t i = start; i < std::min(end, written.size()); ++i) console.WriteChar(static_cast<std::uint8_t>(written[i]));
    if (end == std::string::npos) break;
    console.NewLine();
    start = end + 1;
  }
}

std::string AllBytesButLineFeed() {
  std::string s;
  for (int b = 0; b < 256; ++b) {
    if (b != '\n') s.push_back(static_cast<char>(b));
  }
  return s;
}

const OutputCase kOutputCases[] = {
    {"plain lines", "Format:\nnext\n", "Format:\nnext\n", "Format:\nnext\n"},
    {"lines that end in CR alone", "one\rtwo\rthree\r\n", "one\rtwo\rthree\r\n", "three\n"},
    {"backspace", "abc\b\bX\n", "abc\b\bX\n", "aXc\n"},
    {"progress letters", "F\bVF\bB\n", "F\bVF\bB\n", "VB\n"},
    {"bell", "a\a\ab\n", "a\a\ab\n", "ab\n"},
    {"tab", "a\tb\n", "a\tb\n", "a       b\n"},
    {"code page 437 above 7Fh", "\xCD\x82t\x82\xFF\n", "\xCD\x82t\x82\xFF\n",
     "\xE2\x95\x90\xC3\xA9t\xC3\xA9\xC2\xA0\n"},
    {"NUL and other controls", std::string("a\0b\x01\x1b[2J\x7f", 9) + "\n", std::string("a\0b\x01\x1b[2J\x7f", 9) + "\n",
     "a b\xE2\x98\xBA\xE2\x86\x90[2J\xE2\x8C\x82\n"},
    {"an unfinished last line", "done\nunfinished", "done\nunfinished", "done\nunfinished"},
};

class StreamOutputForms : public ::testing::TestWithParam<OutputCase> {};

TEST_P(StreamOutputForms, APipeGetsTheBytesAsWritten) {
  const OutputCase& c = GetParam();
  StreamFixture f("", StreamOutput::bytes);
  WriteAsAProgramWould(f.console, c.written);
  EXPECT_EQ(f.Output(), c.bytes) << c.name;
}

TEST_P(StreamOutputForms, ATerminalWithoutCursorAddressingGetsTheLineAsItShows) {
  const OutputCase& c = GetParam();
  StreamFixture f("", StreamOutput::rendered);
  WriteAsAProgramWould(f.console, c.written);
  EXPECT_EQ(f.Output(), c.rendered) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, StreamOutputForms, ::testing::ValuesIn(kOutputCases), test_support::CaseName());

TEST(StreamBackend, APipeGetsEveryByteValueAsItIs) {
  StreamFixture f("", StreamOutput::bytes);
  WriteAsAProgramWould(f.console, AllBytesButLineFeed() + "\n");
  EXPECT_EQ(f.Output(), AllBytesButLineFeed() + "\n");
}

TEST(StreamBackend, APipeIsGivenBytesAndATerminalTheRenderedForm) {
  // The form follows the output when nobody asks for one.
  StreamFixture f("");
  f.console.WriteText("a\rb");
  f.console.NewLine();
  EXPECT_EQ(f.Output(), "a\rb\n");
}

TEST(StreamBackend, WholeLinesGoOutAtOnce) {
  // Anything the program prints past the console (a fatal message) must come after them.
  StreamFixture f("", StreamOutput::bytes);
  f.console.WriteText("first");
  f.console.NewLine();
  f.console.WriteText("half");
  f.out.CloseWrite();
  std::string early;
  char buffer[64];
  ssize_t n;
  while ((n = read(f.out.readFd(), buffer, sizeof buffer)) > 0) early.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(early, "first\n");
}

TEST(StreamBackend, PromptIsShownBeforeTheReadAndTheTypedLineAfterIt) {
  StreamFixture f("GAMENAME1\r\nnext\n");
  f.console.WriteText("Name:");
  char name[9];
  EXPECT_EQ(f.console.ReadLine(name, 8), 8u);  // cut at the capacity
  EXPECT_EQ(std::string(name, 8), "GAMENAME");
  f.console.WriteText("Type:");
  EXPECT_EQ(f.console.ReadChar(), 'n');
  EXPECT_EQ(f.Output(), "Name:GAMENAME\nType:next\n");
}

TEST(StreamBackend, WindowIsPrintedWhenItWaitsAndItsKeyTakesTheLineEnd) {
  StreamFixture f("r\nafter\n");
  f.console.WriteText("Reading: ");
  WindowHandle w = f.console.OpenWindow(MessageWindow());
  f.console.MoveCursor(10, 1);
  f.console.WriteText("Disk error");
  f.console.MoveCursor(2, 2);
  f.console.WriteText("Abort,Retry,Ignore,Fail?");
  EXPECT_FALSE(f.console.KeyWaiting());  // nothing counts as typed ahead in a pipe
  EXPECT_EQ(f.console.ReadKey(), 'r');
  f.console.CloseWindow(w);
  f.console.WriteText("done");
  f.console.NewLine();
  char line[20];
  EXPECT_EQ(f.console.ReadLine(line, sizeof line), 5u);
  EXPECT_STREQ(line, "after");
  EXPECT_EQ(f.Output(), "Reading: \nDisk error\nAbort,Retry,Ignore,Fail?\ndone\nafter\n");
}

TEST(StreamBackend, KeysDecodeEscapeSequences) {
  StreamFixture f("\x1b[15~\n\x1b\ny");
  EXPECT_EQ(f.console.ReadKey(), 0);
  EXPECT_EQ(f.console.ReadKey(), 0x3F);
  EXPECT_EQ(f.console.ReadKey(), keyEscape);
  EXPECT_EQ(f.console.ReadKey(), 'y');
  EXPECT_FALSE(f.console.InputEnded());
}

TEST(StreamBackend, EndOfInputNeverHangs) {
  StreamFixture f("3");
  f.console.WriteText("Enter command: ");
  EXPECT_EQ(f.console.ReadCard(), 3);
  EXPECT_EQ(f.console.ReadCard(), 0);
  EXPECT_TRUE(f.console.InputEnded());
  EXPECT_EQ(f.console.ReadKey(), keyEscape);
  char line[4];
  EXPECT_EQ(f.console.ReadLine(line, sizeof line), 0u);
  EXPECT_EQ(f.console.ReadChar(), keyEndOfFile);
  std::string out = f.Output();
  EXPECT_EQ(out.substr(0, 17), "Enter command: 3\n");
}

TEST(StreamBackend, UnicodeInputBecomesCodePage437) {
  StreamFixture f("caf\xC3\xA9\n");
  char line[8];
  EXPECT_EQ(f.console.ReadLine(line, sizeof line), 4u);
  EXPECT_EQ(static_cast<unsigned char>(line[3]), 0x82);
}

}  // namespace
}  // namespace tol::console
