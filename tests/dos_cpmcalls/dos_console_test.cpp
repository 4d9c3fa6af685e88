// DOS's numbered console functions over a scripted console.
#include "platform/dos/cpmcalls/dos_console.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace tol::dos {
namespace {

TEST(DosConsoleTest, BufferedInputHoldsMaximumMinusOneCharacters) {
  ScriptConsole keys("ABCDEFG\r");
  DosConsole con(keys);
  std::array<std::uint8_t, 16> buffer{5};
  ASSERT_TRUE(con.BufferedInput({buffer, 0}).ok());
  EXPECT_EQ(buffer[1], 4);
  EXPECT_EQ(std::string(buffer.begin() + 2, buffer.begin() + 7), "ABCD\r");
  EXPECT_EQ(keys.Output(), "ABCD\a\a\a\r");  // the refused keys beep; no line feed
}

TEST(DosConsoleTest, BufferedInputEditing) {
  ScriptConsole keys("AB\bC\x1bXY\x7fZ\r");
  DosConsole con(keys);
  std::array<std::uint8_t, 16> buffer{10};
  ASSERT_TRUE(con.BufferedInput({buffer, 0}).ok());
  EXPECT_EQ(buffer[1], 2);
  EXPECT_EQ(std::string(buffer.begin() + 2, buffer.begin() + 5), "XZ\r");
}

TEST(DosConsoleTest, ZeroMaximumReadsNothing) {
  ScriptConsole keys("A\r");
  DosConsole con(keys);
  std::array<std::uint8_t, 4> buffer{0, 7};
  ASSERT_TRUE(con.BufferedInput({buffer, 0}).ok());
  EXPECT_EQ(buffer[1], 7);
  EXPECT_EQ(keys.PeekKey(), 'A');
}

TEST(DosConsoleTest, CtrlCIsCheckedWhereDosChecksIt) {
  struct Case {
    const char* name;
    ConsoleResult (*call)(DosConsole&);
    bool checks;
  };
  const Case cases[] = {
      {"01h", [](DosConsole& c) { return c.ReadWithEcho(); }, true},
      {"02h", [](DosConsole& c) { return c.Output('x'); }, true},
      {"07h", [](DosConsole& c) { return c.RawInput(); }, false},
      {"08h", [](DosConsole& c) { return c.InputNoEcho(); }, true},
      {"0Bh", [](DosConsole& c) { return c.Status(); }, true},
      {"06h", [](DosConsole& c) { return c.DirectIo(directInputRequest); }, false},
  };
  for (const Case& c : cases) {
    ScriptConsole keys("\x03");
    DosConsole con(keys);
    int handlerCalls = 0;
    con.SetBreakHandler([&] {
      ++handlerCalls;
      return BreakAnswer::abandon;
    });
    const ConsoleResult r = c.call(con);
    if (c.checks) {
      EXPECT_EQ(r.status, ConsoleStatus::broken) << c.name;
      EXPECT_EQ(handlerCalls, 1) << c.name;
      EXPECT_EQ(keys.Output().substr(0, 4), "^C\r\n") << c.name;
    } else {
      EXPECT_EQ(r.status, ConsoleStatus::ok) << c.name;
      EXPECT_EQ(r.value, keyCtrlC) << c.name;
      EXPECT_EQ(handlerCalls, 0) << c.name;
    }
  }
}

TEST(DosConsoleTest, RestartAnswerRunsTheFunctionAgain) {
  ScriptConsole keys("\x03Q");
  DosConsole con(keys);
  con.SetBreakHandler([] { return BreakAnswer::restart; });
  const ConsoleResult r = con.ReadWithEcho();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value, 'Q');
}

TEST(DosConsoleTest, StatusAndDirectInputDoNotTakeOtherKeys) {
  ScriptConsole keys("k");
  DosConsole con(keys);
  EXPECT_EQ(con.Status().value, 0xFF);
  EXPECT_EQ(con.Output('o').status, ConsoleStatus::ok);
  EXPECT_EQ(keys.PeekKey(), 'k');
  EXPECT_EQ(con.DirectIo(directInputRequest).value, 'k');
  EXPECT_FALSE(con.DirectInputEmpty());
  EXPECT_EQ(con.DirectIo(directInputRequest).value, 0);
  EXPECT_TRUE(con.DirectInputEmpty());
  EXPECT_EQ(con.Status().value, 0);
}

TEST(DosConsoleTest, StringOutputExpandsTabsAndStopsAtDollar) {
  ScriptConsole keys;
  DosConsole con(keys);
  const std::string text = "ab\tc\r\n\td$ignored";
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  ASSERT_TRUE(con.PrintString({bytes, 0}).ok());
  EXPECT_EQ(keys.Output(), "ab      c\r\n        d");
  // Without a '$' the string ends after one pass over the memory.
  std::vector<std::uint8_t> none(300, 'z');
  keys.ClearOutput();
  ASSERT_TRUE(con.PrintString({none, 10}).ok());
  EXPECT_EQ(keys.Output(), std::string(300, 'z'));
}

TEST(DosConsoleTest, EndOfInput) {
  ScriptConsole keys("LAST");
  DosConsole con(keys);
  std::array<std::uint8_t, 16> buffer{10};
  // A last line without its line end still counts.
  ASSERT_TRUE(con.BufferedInput({buffer, 0}).ok());
  EXPECT_EQ(buffer[1], 4);
  EXPECT_EQ(con.BufferedInput({buffer, 0}).status, ConsoleStatus::inputEnded);
  EXPECT_EQ(con.ReadWithEcho().status, ConsoleStatus::inputEnded);
  EXPECT_EQ(con.RawInput().status, ConsoleStatus::inputEnded);
  // A status poll loop ends once it can only go on for ever.
  std::uint32_t polls = 0;
  while (con.Status().status == ConsoleStatus::ok) ASSERT_LT(++polls, DosConsole::endedPollLimit + 1);
  EXPECT_EQ(polls, DosConsole::endedPollLimit - 1);
}

}  // namespace
}  // namespace tol::dos
