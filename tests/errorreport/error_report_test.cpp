// The Abort/Retry/Ignore/Fail window read back from the headless screen, the floppy
// prompt's texts, the critical-error handler on the DOS layer, and the colour set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/config/config.h"
#include "platform/console/console.h"
#include "platform/console/headless_backend.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_frame.h"
#include "trdisk/errorreport/colour_set.h"
#include "trdisk/errorreport/error_report.h"

namespace tol::trdisk {
namespace {

using console::Cell;
using console::HeadlessBackend;
using console::MakeAttribute;

// What the screen showed while the window waited for its key.
struct Snapshot {
  std::vector<std::string> rows;
  std::vector<std::vector<Cell>> cells;
};

struct ErrorReportTest : ::testing::Test {
  HeadlessBackend backend;
  console::Console console{backend};
  ColourSet colours = ChooseColours(console);
  ErrorReport report{console, colours};
  Snapshot seen;
  std::string answerKeys;  // fed when the window waits

  void SetUp() override {
    backend.SetWaitHook([this](const console::ScreenView&) {
      if (seen.rows.empty()) {
        for (int r = 0; r < console::kScreenRows; ++r) {
          seen.rows.push_back(console.ScreenRowText(r));
          std::vector<Cell> row;
          for (int c = 0; c < console::kScreenColumns; ++c) row.push_back(console.ScreenCell(c, r));
          seen.cells.push_back(row);
        }
      }
      backend.FeedTerminalBytes(answerKeys);
      answerKeys.clear();
    });
  }
};

TEST_F(ErrorReportTest, WindowGeometryFollowsTheMessageLength) {
  struct Case {
    std::string message;
    int x1, x2, messageColumn;  // screen columns
  };
  const Case cases[] = {
      {"0123456789", 25, 56, 25 + 10},                // w = 30, message at inner column 10
      {std::string(40, 'm'), 19, 62, 19 + 1},         // w = 42, inner column 1
      {std::string(28, 'k'), 25, 56, 25 + 1},         // w = 30 exactly
      {"", 25, 56, 25 + 1},                           // 0 counts as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.size());
    seen = {};
    answerKeys = "r";
    EXPECT_EQ(report.AskAbortRetry(c.message), CriticalAnswer::Retry);
    ASSERT_EQ(seen.rows.size(), 25u);
    const auto attr = MakeAttribute(15, 4);
    EXPECT_EQ(seen.cells[14][c.x1], (Cell{0xC9, attr}));
    EXPECT_EQ(seen.cells[14][c.x2], (Cell{0xBB, attr}));
    EXPECT_EQ(seen.cells[18][c.x1], (Cell{0xC8, attr}));
    EXPECT_EQ(seen.cells[18][c.x2], (Cell{0xBC, attr}));
    EXPECT_EQ(seen.cells[16][c.x1].ch, 0xBA);
    EXPECT_EQ(seen.cells[14][c.x1 + 1].ch, 0xCD);
    EXPECT_NE(seen.cells[14][c.x1 - 1].ch, 0xCD);  // nothing outside the corners
    EXPECT_NE(seen.cells[14][c.x2 + 1].ch, 0xCD);
    if (!c.message.empty()) {
      EXPECT_EQ(seen.rows[15].substr(c.messageColumn, c.message.size()), c.message);
      const char before = c.messageColumn == c.x1 + 1 ? '\xBA' : ' ';
      EXPECT_EQ(seen.rows[15][c.messageColumn - 1], before);
    }
    EXPECT_EQ(seen.rows[16].substr(c.x1 + 2, 24), "Abort,Retry,Ignore,Fail?");
    EXPECT_EQ(seen.rows[17].substr(c.x1 + 1, c.x2 - c.x1 - 1), std::string(c.x2 - c.x1 - 1, ' '));
    EXPECT_EQ(seen.cells[16][c.x1 + 2].attr, attr);
    // Closed again: the screen is as before.
    EXPECT_EQ(console.ScreenRowText(16), std::string(80, ' '));
  }
}

TEST_F(ErrorReportTest, MessageTooLongForTheScreenIsCutInsideAWindowThatFits) {
  std::string message;
  for (int i = 0; i < 81; ++i) message.push_back(static_cast<char>('a' + i % 26));
  answerKeys = "r";
  EXPECT_EQ(report.AskAbortRetry(message + "beyond the capacity"), CriticalAnswer::Retry);
  // w = 77: columns 1 to 79, the first 77 characters from inner column 1.
  EXPECT_EQ(seen.cells[14][1].ch, 0xC9);
  EXPECT_EQ(seen.cells[14][79].ch, 0xBB);
  EXPECT_EQ(seen.rows[15].substr(1, 79), "\xBA" + message.substr(0, 77) + "\xBA");
  EXPECT_EQ(seen.rows[16].substr(2, 26), " Abort,Retry,Ignore,Fail? ");
}

TEST_F(ErrorReportTest, WhatTheWindowCoveredComesBack) {
  for (int r = 0; r < 25; ++r) {
    console.WriteText("line ");
    console.WriteNumber(static_cast<std::uint32_t>(r), 2);
    if (r < 24) console.NewLine();
  }
  std::vector<std::string> before;
  for (int r = 0; r < 25; ++r) before.push_back(console.ScreenRowText(r));
  answerKeys = "i";
  EXPECT_EQ(report.AskAbortRetry("Disk error"), CriticalAnswer::Ignore);
  EXPECT_NE(seen.rows[15], before[15]);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(console.ScreenRowText(r), before[r]) << r;
  EXPECT_EQ(console.CurrentWindow(), console::screenWindow);
}

TEST_F(ErrorReportTest, OutputGoesOnInTheWindowItInterrupted) {
  console::WindowSpec spec;
  spec.x1 = 0;
  spec.y1 = 0;
  spec.x2 = 30;
  spec.y2 = 5;
  const console::WindowHandle lower = console.OpenWindow(spec);
  spec.x1 = 40;
  spec.x2 = 70;
  const console::WindowHandle upper = console.OpenWindow(spec);
  struct Case {
    console::WindowHandle current;
    const char* key;
  };
  // A window under another one (a panel being drawn under a dialog), the top one, the screen.
  const Case cases[] = {{lower, "r"}, {upper, "i"}, {console::screenWindow, "f"}};
  for (const Case& c : cases) {
    console.SelectWindow(c.current);
    answerKeys = c.key;
    report.AskAbortRetry("Drive not ready");
    EXPECT_EQ(console.CurrentWindow(), c.current);
  }
  console.SelectWindow(lower);
  answerKeys = "r";
  report.CriticalErrorHandler(critCodeDriveNotReady);
  EXPECT_EQ(console.CurrentWindow(), lower);
}

TEST_F(ErrorReportTest, KeysTypedAheadAreDiscardedAndOtherKeysIgnored) {
  backend.FeedText("a");          // typed before the window: thrown away, not Abort
  answerKeys = "\x1bOP\x1b[A\x1b[15~xZ\r r";  // F1, Up, F5, x, Z, Enter, space: ignored
  EXPECT_EQ(report.AskAbortRetry("Disk error"), CriticalAnswer::Retry);
}

TEST_F(ErrorReportTest, EachAnswerKeyInBothCases) {
  struct Case {
    const char* key;
    CriticalAnswer answer;
  };
  const Case cases[] = {{"I", CriticalAnswer::Ignore}, {"i", CriticalAnswer::Ignore},
                        {"R", CriticalAnswer::Retry},  {"r", CriticalAnswer::Retry},
                        {"A", CriticalAnswer::Abort},  {"a", CriticalAnswer::Abort},
                        {"F", CriticalAnswer::Fail},   {"f", CriticalAnswer::Fail}};
  for (const Case& c : cases) {
    answerKeys = c.key;
    EXPECT_EQ(report.AskAbortRetry("x"), c.answer) << c.key;
  }
}

TEST_F(ErrorReportTest, MonochromeWindowIsWhiteOnBlack) {
  HeadlessBackend mono(false);
  console::Console monoConsole(mono);
  ColourSet set = ChooseColours(monoConsole);
  EXPECT_EQ(set, monochromeDisplaySet);
  ErrorReport monoReport(monoConsole, set);
  Cell corner{};
  mono.SetWaitHook([&](const console::ScreenView&) {
    corner = monoConsole.ScreenCell(25, 14);
    mono.FeedText("f");
  });
  EXPECT_EQ(monoReport.AskAbortRetry("Disk error"), CriticalAnswer::Fail);
  EXPECT_EQ(corner, (Cell{0xC9, MakeAttribute(15, 0)}));
}

TEST(ColourSet, ChosenFromTheVideoMode) {
  HeadlessBackend colour;
  console::Console c1(colour);
  ColourSet set = ChooseColours(c1);
  EXPECT_EQ(set, colourDisplaySet);
  EXPECT_EQ(set.panelFore, 11);
  EXPECT_EQ(set.panelBack, 1);
  EXPECT_EQ(set.barFore, 0);
  EXPECT_EQ(set.barBack, 3);
  EXPECT_EQ(set.messageFore, 15);
  EXPECT_EQ(set.messageBack, 4);
  HeadlessBackend other;
  console::Console c2(other, {.monochrome = true});
  ColourSet mono = ChooseColours(c2);
  EXPECT_EQ(mono.panelFore, 7);
  EXPECT_EQ(mono.panelBack, 0);
  EXPECT_EQ(mono.barFore, 0);
  EXPECT_EQ(mono.barBack, 7);
  EXPECT_EQ(mono.highlight, 15);
}

TEST(FloppyErrorMessage, TextsByStatus) {
  struct Case {
    std::uint8_t drive;
    std::uint16_t sector;
    std::uint8_t status;
    const char* message;
  };
  const Case cases[] = {
      {0, 17, fdcCrc, " Drive \"A\", Sector 17: CRC read error"},
      {1, 2400, fdcTimeout, " Drive \"B\", Sector 2400: Floppy drive not ready"},
      {0, 0, fdcBadCommand, " Drive \"A\", Sector 0: "},
      {3, 65535, fdcDmaBoundary, " Drive \"D\", Sector 65535: DMA attempted across 64K boundary"},
      {2, 5, fdcAddressMark, " Drive \"C\", Sector 5: Can not locate address mark"},
      {0, 1, fdcWriteProtect, " Drive \"A\", Sector 1: Floppy write protected"},
      {0, 1, fdcSectorNotFound, " Drive \"A\", Sector 1: Sector not found"},
      {0, 1, fdcDmaOverrun, " Drive \"A\", Sector 1: DMA overrun error"},
      {0, 1, fdcController, " Drive \"A\", Sector 1: Floppy controller failure"},
      {0, 1, fdcSeek, " Drive \"A\", Sector 1: Seek operation failed"},
      {0, 1, 0x77, " Drive \"A\", Sector 1: "},
  };
  for (const Case& c : cases) EXPECT_EQ(FloppyErrorMessage(c.drive, c.sector, c.status), c.message);
}

TEST_F(ErrorReportTest, FloppyPromptShowsTheMessageAndMapsTheAnswers) {
  answerKeys = "r";
  EXPECT_EQ(report.FloppyErrorPrompt(1, 2400, fdcTimeout), FloppyAnswer::Retry);
  // 47 characters: w = 49, X1 = 15, message from inner column 1.
  EXPECT_EQ(seen.rows[15].substr(16, 47), " Drive \"B\", Sector 2400: Floppy drive not ready");
  answerKeys = "i";
  EXPECT_EQ(report.FloppyErrorPrompt(0, 1, fdcCrc), FloppyAnswer::Ignore);
  answerKeys = "f";
  EXPECT_EQ(report.FloppyErrorPrompt(0, 1, fdcCrc), FloppyAnswer::Fail);
  answerKeys = "A";
  try {
    report.FloppyErrorPrompt(0, 1, fdcCrc);
    ADD_FAILURE() << "Abort came back";
  } catch (const dos::ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_FALSE(end.fatal);
  }
}

TEST_F(ErrorReportTest, EndOfInputEndsThePromptAsAbort) {
  EXPECT_EQ(report.AskAbortRetry("Disk error"), CriticalAnswer::Abort);
  EXPECT_THROW(report.FloppyErrorPrompt(0, 1, fdcCrc), dos::ProgramEnd);
}

TEST_F(ErrorReportTest, CriticalErrorHandlerTextsAndActionCodes) {
  struct Case {
    std::uint8_t code;
    const char* text;
  };
  const Case cases[] = {{0, "Disk write protected"}, {2, "Drive not ready"}, {9, "Printer out of paper"},
                        {7, "Disk error"},           {0x0C, "Disk error"}};
  for (const Case& c : cases) {
    seen = {};
    answerKeys = "F";
    EXPECT_EQ(report.CriticalErrorHandler(c.code), 3);
    std::string text = c.text;
    int w = std::max(static_cast<int>(text.size()) + 2, 30);
    int x1 = (80 - w) / 2;
    EXPECT_EQ(seen.rows[15].substr(x1 + 1 + (w - text.size()) / 2 - 1, text.size()), text);
  }
  answerKeys = "r";
  EXPECT_EQ(report.CriticalErrorHandler(0), 1);
  answerKeys = "i";
  EXPECT_EQ(report.CriticalErrorHandler(0), 0);
  answerKeys = "a";
  EXPECT_THROW(report.CriticalErrorHandler(0), dos::ProgramEnd);
}

// A floppy drive without a disk makes the DOS layer raise a critical error (drive not
// ready); the installed handler shows it and its answer reaches the DOS call.
TEST_F(ErrorReportTest, InstalledHandlerAnswersTheDosLayer) {
  std::vector<std::string> problems;
  config::Config cfg = config::ParseConfig({}, "/tmp", problems);
  dos::Dos dosLayer(cfg);
  report.InstallCriticalErrorHandler(dosLayer);

  answerKeys = "f";
  EXPECT_EQ(dosLayer.OpenFile("A:\\GAME.TXT"), dos::kNoHandle);
  EXPECT_EQ(dosLayer.LastError(), dos::dosErrFailOnInt24);
  ASSERT_EQ(seen.rows.size(), 25u);
  EXPECT_NE(seen.rows[15].find("Drive not ready"), std::string::npos);

  answerKeys = "A";
  try {
    dosLayer.OpenFile("A:\\GAME.TXT");
    ADD_FAILURE() << "Abort came back";
  } catch (const dos::ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 0);
  }
}

TEST(ErrorReport, EndProgramCallbackRunsOnAbort) {
  HeadlessBackend backend;
  console::Console console(backend);
  bool ended = false;
  ErrorReport report(console, colourDisplaySet, [&] {
    ended = true;
    throw dos::ProgramEnd{};
  });
  backend.FeedText("");
  backend.SetWaitHook([&](const console::ScreenView&) { backend.FeedText("a"); });
  EXPECT_THROW(report.CriticalErrorHandler(2), dos::ProgramEnd);
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace tol::trdisk
