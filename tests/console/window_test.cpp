// Windows on the cell screen: frames, titles, save-under, stacking, wrap, numbers,
// BIOS scroll and resync, read back from the headless screen.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/headless_backend.h"

namespace tol::console {
namespace {

WindowSpec Spec(int x1, int y1, int x2, int y2, bool framed = true, std::uint8_t fore = 15, std::uint8_t back = 1) {
  WindowSpec s;
  s.x1 = static_cast<std::uint16_t>(x1);
  s.y1 = static_cast<std::uint16_t>(y1);
  s.x2 = static_cast<std::uint16_t>(x2);
  s.y2 = static_cast<std::uint16_t>(y2);
  s.foreground = fore;
  s.background = back;
  s.frameForeground = 14;
  s.frameBackground = back;
  s.framed = framed ? 1 : 0;
  s.lineWrap = 1;
  s.frame = doubleLineFrame;
  return s;
}

struct ConsoleTest : ::testing::Test {
  HeadlessBackend backend;
  Console console{backend};

  std::string Row(int row, int from, int to) const { return console.ScreenRowText(row).substr(from, to - from + 1); }
};

TEST_F(ConsoleTest, OpenWindowDrawsFrameClearsInsideAndStartsAtOneOne) {
  WindowHandle w = console.OpenWindow(Spec(10, 5, 20, 8));
  EXPECT_EQ(console.CurrentWindow(), w);
  const auto frameAttr = MakeAttribute(14, 1);
  EXPECT_EQ(console.ScreenCell(10, 5), (Cell{0xC9, frameAttr}));
  EXPECT_EQ(console.ScreenCell(15, 5), (Cell{0xCD, frameAttr}));
  EXPECT_EQ(console.ScreenCell(20, 5), (Cell{0xBB, frameAttr}));
  EXPECT_EQ(console.ScreenCell(10, 6), (Cell{0xBA, frameAttr}));
  EXPECT_EQ(console.ScreenCell(20, 7), (Cell{0xBA, frameAttr}));
  EXPECT_EQ(console.ScreenCell(10, 8), (Cell{0xC8, frameAttr}));
  EXPECT_EQ(console.ScreenCell(14, 8), (Cell{0xCD, frameAttr}));
  EXPECT_EQ(console.ScreenCell(20, 8), (Cell{0xBC, frameAttr}));
  EXPECT_EQ(console.ScreenCell(11, 6), (Cell{' ', MakeAttribute(15, 1)}));
  console.WriteText("AB");
  EXPECT_EQ(Row(6, 11, 12), "AB");
  EXPECT_EQ(console.ScreenCell(11, 6).attr, MakeAttribute(15, 1));
}

TEST_F(ConsoleTest, CloseWindowBringsBackWhatItCoveredAfterOverlaps) {
  console.WriteText("0123456789abcdefghij");
  WindowHandle a = console.OpenWindow(Spec(2, 0, 12, 3));
  console.WriteText("AAAA");
  WindowHandle b = console.OpenWindow(Spec(8, 1, 18, 4));
  console.WriteText("BBBB");
  // Writes into the lower window go under the upper one and show where it is uncovered.
  console.SelectWindow(a);
  console.MoveCursor(1, 2);
  console.WriteText("xxxxxxxxx");
  EXPECT_EQ(Row(2, 3, 7), "xxxxx");
  EXPECT_EQ(console.ScreenCell(8, 2).ch, 0xBA);  // b's frame stays on top
  console.CloseWindow(b);
  EXPECT_EQ(Row(2, 3, 11), "xxxxxxxxx");
  EXPECT_EQ(Row(0, 13, 19), "defghij");
  console.CloseWindow(a);
  EXPECT_EQ(Row(0, 0, 19), "0123456789abcdefghij");
  EXPECT_EQ(console.CurrentWindow(), screenWindow);
}

TEST_F(ConsoleTest, HideKeepsContentsAndRaiseShowsThemOnTop) {
  WindowHandle a = console.OpenWindow(Spec(0, 0, 10, 4));
  console.WriteText("first");
  WindowHandle b = console.OpenWindow(Spec(5, 2, 15, 6));
  console.WriteText("second");
  EXPECT_EQ(Row(3, 6, 11), "second");
  console.HideWindow(b);
  EXPECT_EQ(Row(3, 6, 9), "    ");
  EXPECT_EQ(console.ScreenCell(10, 3).ch, 0xBA);  // a's right edge shows again
  console.RaiseWindow(b);
  EXPECT_EQ(console.CurrentWindow(), b);
  EXPECT_EQ(Row(3, 6, 11), "second");
  console.RaiseWindow(a);
  EXPECT_EQ(console.ScreenCell(10, 3).ch, 0xBA);
  EXPECT_EQ(Row(1, 1, 5), "first");
  // SelectWindow changes where output goes, not the stacking.
  console.SelectWindow(b);
  console.MoveCursor(1, 1);
  console.WriteText("Z");
  EXPECT_EQ(console.ScreenCell(6, 3).ch, ' ');  // still under a
  console.RaiseWindow(b);
  EXPECT_EQ(console.ScreenCell(6, 3).ch, 'Z');
  console.CloseWindow(a);
  console.CloseWindow(b);
  EXPECT_FALSE(console.IsOpen(b));
  console.CloseWindow(b);  // a closed handle is refused
}

TEST_F(ConsoleTest, ScreenWindowRaisedOverEverythingAndPutBackUnder) {
  WindowHandle panel = console.OpenWindow(Spec(0, 0, 10, 4));
  console.WriteText("panel");
  console.RaiseWindow(screenWindow);  // the DOS shell screen
  console.SetTextColour(7);
  console.SetBackColour(0);
  console.ClearWindow();
  console.WriteText("shell");
  EXPECT_EQ(Row(0, 0, 4), "shell");
  console.ClearWindow();
  console.HideWindow(screenWindow);
  EXPECT_EQ(Row(1, 1, 5), "panel");
  EXPECT_EQ(console.ScreenCell(0, 0).ch, 0xC9);
  console.CloseWindow(panel);
  EXPECT_EQ(Row(0, 0, 4), "     ");
}

TEST_F(ConsoleTest, TitlesAtAllSixPlaces) {
  struct Case {
    std::uint8_t place;
    int row;
    int column;
  };
  // Window 10..29 x 3..8: inner width 18; " Ab " takes 4 columns.
  const Case cases[] = {
      {titleTopLeft, 3, 11},    {titleTopCentre, 3, 18},    {titleTopRight, 3, 25},
      {titleBottomLeft, 8, 11}, {titleBottomCentre, 8, 18}, {titleBottomRight, 8, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.place));
    WindowHandle w = console.OpenWindow(Spec(10, 3, 29, 8));
    console.SetWindowTitle(w, " Ab ", c.place);
    EXPECT_EQ(Row(c.row, c.column, c.column + 3), " Ab ");
    EXPECT_EQ(console.ScreenCell(c.column, c.row).attr, MakeAttribute(14, 1));
    int other = c.row == 3 ? 8 : 3;
    EXPECT_EQ(console.ScreenCell(c.column + 1, other).ch, 0xCD);
    // place 0 removes it, the border is whole again.
    console.SetWindowTitle(w, " Ab ", titleNone);
    EXPECT_EQ(console.ScreenCell(c.column + 1, c.row).ch, 0xCD);
    console.CloseWindow(w);
  }
}

TEST_F(ConsoleTest, EachBorderKeepsItsOwnTitle) {
  WindowHandle w = console.OpenWindow(Spec(10, 3, 29, 8));
  console.SetWindowTitle(w, " Top ", titleTopRight);
  console.SetWindowTitle(w, " Long bottom ", titleBottomCentre);
  console.SetWindowTitle(w, " Bot ", titleBottomLeft);  // replaces the bottom one only
  EXPECT_EQ(Row(3, 24, 28), " Top ");
  EXPECT_EQ(Row(8, 11, 15), " Bot ");
  EXPECT_EQ(console.ScreenCell(20, 8).ch, 0xCD);  // nothing left of the longer one
  console.SetWindowTitle(w, "", titleNone);
  EXPECT_EQ(console.ScreenCell(25, 3).ch, 0xCD);
  EXPECT_EQ(console.ScreenCell(12, 8).ch, 0xCD);
}

TEST_F(ConsoleTest, TitleLongerThanTheBorderIsCut) {
  WindowHandle w = console.OpenWindow(Spec(0, 0, 5, 2));
  console.SetWindowTitle(w, "ABCDEFGH", titleTopCentre);
  EXPECT_EQ(Row(0, 0, 5), "\xC9" "ABCD\xBB");
}

TEST_F(ConsoleTest, SetWindowFrameRedrawsTheBorderKeepingTheTitle) {
  WindowHandle w = console.OpenWindow(Spec(0, 0, 20, 5));
  console.SetWindowTitle(w, " T ", titleTopLeft);
  FrameChars single{0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9, 0};
  console.SetWindowFrame(w, single, 11, 1);
  EXPECT_EQ(console.ScreenCell(0, 0), (Cell{0xDA, MakeAttribute(11, 1)}));
  EXPECT_EQ(Row(0, 1, 3), " T ");
  EXPECT_EQ(console.ScreenCell(10, 0).ch, 0xC4);
  EXPECT_EQ(console.GetWindowSpec(w).frame, single);
  EXPECT_EQ(console.GetWindowSpec(w).frameForeground, 11);
}

TEST_F(ConsoleTest, WrapOnContinuesOnTheNextRowAndScrollsAtTheBottom) {
  console.OpenWindow(Spec(0, 0, 6, 3));  // inner 5 x 2
  console.WriteText("abcdefgh");
  EXPECT_EQ(Row(1, 1, 5), "abcde");
  EXPECT_EQ(Row(2, 1, 5), "fgh  ");
  console.WriteText("ijklm");
  EXPECT_EQ(Row(1, 1, 5), "fghij");
  EXPECT_EQ(Row(2, 1, 5), "klm  ");
  console.NewLine();
  EXPECT_EQ(Row(1, 1, 5), "klm  ");
  EXPECT_EQ(console.CurrentRow(), 2);
}

TEST_F(ConsoleTest, WrapOffClipsAtTheRightEdge) {
  WindowSpec s = Spec(0, 0, 6, 3);
  s.lineWrap = 0;
  console.OpenWindow(s);
  console.WriteText("abcdefgh");
  EXPECT_EQ(Row(1, 1, 5), "abcde");
  EXPECT_EQ(Row(2, 1, 5), "     ");
  EXPECT_EQ(console.CurrentRow(), 1);
}

TEST_F(ConsoleTest, ExactlyFullRowThenNewLineGivesNoEmptyRow) {
  console.OpenWindow(Spec(0, 0, 6, 4));
  console.WriteText("abcde");
  console.NewLine();
  console.WriteText("x");
  EXPECT_EQ(Row(2, 1, 1), "x");
}

TEST_F(ConsoleTest, MoveCursorCountsZeroAsOneAndClamps) {
  console.OpenWindow(Spec(0, 0, 11, 5));  // inner 10 x 4
  struct Case {
    int x, y, column, row;
  };
  const Case cases[] = {{0, 0, 1, 1}, {3, 2, 3, 2}, {99, 99, 10, 4}, {-5, 2, 1, 2}};
  for (const Case& c : cases) {
    console.MoveCursor(c.x, c.y);
    EXPECT_EQ(console.CurrentColumn(), c.column);
    EXPECT_EQ(console.CurrentRow(), c.row);
  }
  console.MoveCursor(3, 2);
  console.WriteChar('Q');
  EXPECT_EQ(console.ScreenCell(3, 2).ch, 'Q');
}

TEST_F(ConsoleTest, NumbersAndHexRightAlignedInAtLeastTheWidth) {
  struct Case {
    bool hex;
    std::uint32_t n;
    int width;
    const char* text;
  };
  const Case cases[] = {
      {false, 0, 1, "0"},         {false, 7, 3, "  7"},         {false, 255, 2, "255"},
      {false, 65535, 5, "65535"}, {false, 4294967295u, 1, "4294967295"}, {false, 42, 0, "42"},
      {true, 0, 0, "0"},          {true, 0xAB, 4, "  AB"},      {true, 0xFF, 1, "FF"},
      {true, 0xBEEF, 2, "BEEF"},  {true, 0xDEADBEEF, 10, "  DEADBEEF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    console.ClearWindow();
    if (c.hex) {
      console.WriteHex(c.n, c.width);
    } else {
      console.WriteNumber(c.n, c.width);
    }
    std::string expected = c.text;
    EXPECT_EQ(console.ScreenRowText(0).substr(0, expected.size() + 1), expected + " ");
  }
}

TEST_F(ConsoleTest, TextStopsAtNulAndAtTheArrayEnd) {
  char full[4] = {'W', 'X', 'Y', 'Z'};  // no NUL: the array's end ends it
  console.WriteText(full);
  char shorter[6] = "ab\0cd";
  console.WriteText(shorter);
  EXPECT_EQ(Row(0, 0, 6), "WXYZab ");
}

TEST_F(ConsoleTest, ControlCharactersMoveTheCursor) {
  console.WriteText("FX\bV");  // the formatter's progress: F, back, V
  EXPECT_EQ(Row(0, 0, 2), "FV ");
  console.WriteText("\rA\tB");  // Tab writes blanks up to the next multiple of 8
  EXPECT_EQ(Row(0, 0, 9), "A       B ");
  console.WriteChar(0x07);
  console.WriteChar(0x18);  // graphic glyphs are written as they are
  EXPECT_EQ(console.ScreenCell(9, 0).ch, 0x18);
}

TEST_F(ConsoleTest, ColoursClearsAndCursor) {
  console.OpenWindow(Spec(0, 0, 9, 3, true, 7, 0));
  console.SetTextColour(14);
  console.SetBackColour(4);
  console.WriteText("ab");
  EXPECT_EQ(console.ScreenCell(1, 1).attr, MakeAttribute(14, 4));
  console.MoveCursor(1, 1);
  console.ClearToLineEnd();
  EXPECT_EQ(Row(1, 1, 8), "        ");
  EXPECT_EQ(console.ScreenCell(8, 1).attr, MakeAttribute(14, 4));
  console.WriteText("zz");
  console.ClearWindow();
  EXPECT_EQ(console.CurrentRow(), 1);
  EXPECT_EQ(console.CurrentColumn(), 1);
  EXPECT_EQ(Row(1, 1, 2), "  ");
  console.ShowCursor();
  console.MoveCursor(3, 2);
  ScreenView v = console.View();
  EXPECT_TRUE(v.cursorVisible);
  EXPECT_EQ(v.cursorColumn, 3);
  EXPECT_EQ(v.cursorRow, 2);
  console.HideCursor();
  EXPECT_FALSE(console.View().cursorVisible);
}

TEST_F(ConsoleTest, RowCellsReadAndWriteOneRowCutAtTheInnerEdge) {
  WindowHandle w = console.OpenWindow(Spec(0, 0, 9, 3));  // inner 8 wide
  console.MoveCursor(1, 2);
  console.WriteText("abcdefgh");
  Cell cells[20];
  EXPECT_EQ(console.ReadRowCells(w, 3, 2, cells, 20), 6);
  EXPECT_EQ(cells[0].ch, 'c');
  for (auto& c : cells) c.attr = MakeAttribute(0, 3);
  EXPECT_EQ(console.WriteRowCells(w, 3, 2, cells, 6), 6);
  EXPECT_EQ(console.ScreenCell(3, 2), (Cell{'c', MakeAttribute(0, 3)}));
  EXPECT_EQ(console.ScreenCell(2, 2).attr, MakeAttribute(15, 1));
  EXPECT_EQ(console.WriteRowCells(w, 9, 2, cells, 3), 0);
  EXPECT_EQ(console.ReadRowCells(w, 1, 9, cells, 3), 0);
}

TEST_F(ConsoleTest, ScrollRectThenResyncKeepsTheScrolledContents) {
  WindowHandle w = console.OpenWindow(Spec(0, 0, 11, 7));  // inner rows 1..6 on screen rows 1..6
  for (int r = 1; r <= 6; ++r) {
    console.MoveCursor(1, r);
    console.WriteChar(static_cast<std::uint8_t>('0' + r));
  }
  const std::uint8_t blank = MakeAttribute(0, 1);
  console.ScrollRect(1, 2, 10, 5, 2, blank);  // rows 2..5 up by two
  EXPECT_EQ(console.ScreenCell(1, 2).ch, '4');
  EXPECT_EQ(console.ScreenCell(1, 3).ch, '5');
  EXPECT_EQ(console.ScreenCell(1, 4), (Cell{' ', blank}));
  EXPECT_EQ(console.ScreenCell(1, 6).ch, '6');
  console.ResyncWindow();
  // A window on top and gone again shows the scrolled contents, not the old ones.
  WindowHandle over = console.OpenWindow(Spec(0, 0, 11, 7));
  console.CloseWindow(over);
  EXPECT_EQ(console.ScreenCell(1, 2).ch, '4');
  EXPECT_EQ(console.ScreenCell(1, 4).attr, blank);
  console.SelectWindow(w);
  console.ScrollRect(1, 1, 10, 6, -1, blank);  // down by one
  console.ResyncWindow();
  EXPECT_EQ(console.ScreenCell(1, 1), (Cell{' ', blank}));
  EXPECT_EQ(console.ScreenCell(1, 2).ch, '1');
  EXPECT_EQ(console.ScreenCell(1, 3).ch, '4');
  console.ScrollRect(1, 1, 10, 6, 0, blank);  // 0 blanks the rectangle
  EXPECT_EQ(console.ScreenCell(1, 3), (Cell{' ', blank}));
  console.ScrollRect(-5, -5, 200, 200, 99, blank);  // clamped, no overrun
  for (int lines : {INT_MIN, INT_MAX, -25, 25}) {
    console.WriteRowCells(w, 1, 1, std::vector<Cell>(10, Cell{'x', blank}));
    console.ScrollRect(1, 1, 10, 6, lines, 0x07);  // more than the height blanks it all
    EXPECT_EQ(console.ScreenCell(1, 1), (Cell{' ', 0x07})) << lines;
  }
}

TEST_F(ConsoleTest, VideoMode) {
  EXPECT_EQ(console.GetVideoMode(), videoModeColour);
  HeadlessBackend mono(false);
  Console c2(mono);
  EXPECT_EQ(c2.GetVideoMode(), videoModeMono);
  HeadlessBackend colour;
  Console c3(colour, {.monochrome = true});
  EXPECT_EQ(c3.GetVideoMode(), videoModeMono);
  c3.WriteText("gone");
  c3.SetVideoMode(videoModeColour);
  EXPECT_EQ(c3.GetVideoMode(), videoModeColour);
  EXPECT_EQ(c3.ScreenRowText(0).substr(0, 4), "    ");
}

TEST_F(ConsoleTest, OddSpecsAreMadeSafe) {
  WindowSpec s = Spec(300, 100, 70, 30);
  WindowHandle w = console.OpenWindow(s);
  WindowSpec got = console.GetWindowSpec(w);
  EXPECT_EQ(got.x1, 70);
  EXPECT_EQ(got.x2, 79);
  EXPECT_EQ(got.y2, 24);
  WindowHandle tiny = console.OpenWindow(Spec(5, 5, 5, 5));
  console.WriteText("nothing fits");
  console.MoveCursor(4, 4);
  console.ClearToLineEnd();
  Cell c[2];
  EXPECT_EQ(console.ReadRowCells(tiny, 1, 1, c, 2), 0);
  // A frame with no row inside: text and tabs go nowhere and come back.
  WindowHandle flat = console.OpenWindow(Spec(5, 5, 15, 6));
  console.WriteText("a\tb\t\t");
  EXPECT_EQ(console.ReadRowCells(flat, 1, 1, c, 2), 0);
  EXPECT_EQ(console.GetWindowSpec(12345).x2, WindowSpec{}.x2);
  console.SelectWindow(-3);
  console.RaiseWindow(99);
}

}  // namespace
}  // namespace tol::console
