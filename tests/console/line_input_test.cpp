// Line input: DOS-style editing, numbers and characters from the last line, the "?"
// prompt, and what every read gives once the input has ended.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/console/console.h"
#include "platform/console/headless_backend.h"

namespace tol::console {
namespace {

struct LineInputTest : ::testing::Test {
  HeadlessBackend backend;
  Console console{backend};

  std::string Row(int row) const {
    std::string text = console.ScreenRowText(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

TEST_F(LineInputTest, ReadLineEditsEchoesAndEndsTheLine) {
  struct Case {
    const char* typed;
    std::size_t capacity;
    const char* result;
  };
  const Case cases[] = {
      {"GAME\n", 8, "GAME"},
      {"abcdefghij\n", 8, "abcdefgh"},  // the ninth and tenth characters are refused
      {"abx\bc\n", 8, "abc"},
      {"abc\x1bxy\n", 8, "xy"},          // Esc empties the line
      {"\b\bq\n", 8, "q"},
      {"a\tb\n", 8, "ab"},               // control characters are not taken
      {"\n", 8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    console.ClearWindow();
    backend.FeedText(c.typed);
    char buffer[9];
    std::memset(buffer, 'Z', sizeof buffer);
    std::size_t len = console.ReadLine(buffer, c.capacity);
    EXPECT_EQ(std::string(buffer, len), c.result);
    if (len < c.capacity) {
      EXPECT_EQ(buffer[len], '\0');
    }
    EXPECT_EQ(Row(0), c.result);  // echoed
    EXPECT_EQ(console.CurrentRow(), 2);  // then a line end
  }
}

TEST_F(LineInputTest, ReadLineIgnoresFunctionKeysAndTakesAtMost81) {
  backend.FeedTerminalBytes("a\x1bOPb\r");
  char buffer[4];
  EXPECT_EQ(console.ReadLine(buffer, sizeof buffer), 2u);
  EXPECT_STREQ(buffer, "ab");
  backend.FeedText(std::string(100, 'x') + "\n");
  char big[120];
  EXPECT_EQ(console.ReadLine(big, sizeof big), kMaxLineLength);
  EXPECT_EQ(big[kMaxLineLength], '\0');
}

TEST_F(LineInputTest, ReadCardTakesWordsAndPassesOverEmptyLinesWithTheQuestionMark) {
  console.WriteText("Enter command: ");
  backend.FeedText("\n  \n7 12\n");
  EXPECT_EQ(console.ReadCard(), 7);
  EXPECT_EQ(Row(0), "Enter command:");
  EXPECT_EQ(Row(1), "?");
  EXPECT_EQ(Row(2), "?7 12");
  EXPECT_EQ(console.ReadCard(), 12);  // same line, no new read
  EXPECT_EQ(Row(3), "");
}

TEST_F(LineInputTest, ReadCardValues) {
  struct Case {
    const char* typed;
    std::uint16_t value;
  };
  const Case cases[] = {
      {"0\n", 0}, {"65535\n", 65535}, {"007\n", 7}, {"65536\n", 0xFFFF}, {"99999999999\n", 0xFFFF},
      {"x\n", 0xFFFF}, {"12abc\n", 0xFFFF}, {"\t 42\n", 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    backend.FeedText(c.typed);
    EXPECT_EQ(console.ReadCard(), c.value);
    console.SkipLine();
  }
}

TEST_F(LineInputTest, QuestionMarkOnlyWhenNothingWasWrittenSinceTheLineEnd) {
  console.WriteText("Type:");
  backend.FeedText("B\n");
  EXPECT_EQ(console.ReadChar(), 'B');
  EXPECT_EQ(Row(0), "Type:B");
  console.SkipLine();
  backend.FeedText("C\n");
  EXPECT_EQ(console.ReadChar(), 'C');  // nothing written on the new line: "?" first
  EXPECT_EQ(Row(1), "?C");
}

TEST_F(LineInputTest, ReadCharGivesTheLineEndThenReadsANewLine) {
  console.WriteText(">");
  backend.FeedText("ab\ncd\n");
  EXPECT_EQ(console.ReadChar(), 'a');
  EXPECT_EQ(console.ReadChar(), 'b');
  EXPECT_EQ(console.ReadChar(), keyEnter);
  EXPECT_EQ(console.ReadChar(), 'c');
}

TEST_F(LineInputTest, SkipLineDropsTheRest) {
  console.WriteText(">");
  backend.FeedText("1 2 3\n4\n");
  EXPECT_EQ(console.ReadCard(), 1);
  console.SkipLine();
  EXPECT_EQ(console.ReadCard(), 4);
}

TEST_F(LineInputTest, EveryReadReturnsAtTheEndOfInput) {
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(console.ReadLine(buffer, sizeof buffer), 0u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_TRUE(console.InputEnded());
  EXPECT_EQ(console.ReadCard(), 0);
  EXPECT_EQ(console.ReadChar(), keyEndOfFile);
  EXPECT_EQ(console.ReadKey(), keyEscape);
  EXPECT_FALSE(console.KeyWaiting());
  // A last line without its line end still counts.
  backend.FeedText("5");
  console.WriteText(">");
  EXPECT_EQ(console.ReadCard(), 5);
}

TEST_F(LineInputTest, WaitHookSeesThePromptBeforeTheRead) {
  console.WriteText("Enter volume name: ");
  std::string seen;
  backend.SetWaitHook([&](const ScreenView&) {
    seen = console.ScreenRowText(0).substr(0, 19);
    backend.FeedText("DISK\n");
  });
  char name[9];
  EXPECT_EQ(console.ReadLine(name, 8), 4u);
  EXPECT_EQ(seen, "Enter volume name: ");
  EXPECT_EQ(Row(0), "Enter volume name: DISK");
}

TEST_F(LineInputTest, DelayIsNoWallTimeHeadless) {
  console.Delay(1500);
  EXPECT_EQ(backend.delayedMilliseconds(), 1500u);
}

}  // namespace
}  // namespace tol::console
