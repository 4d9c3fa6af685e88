// The screen module's editor and key bar, and the file error and overwrite windows, on
// a headless console.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/headless_backend.h"
#include "platform/dos/names.h"
#include "tolvar/dos_names.h"
#include "tolvar/file_messages.h"
#include "tolvar/panel_format.h"
#include "tolvar/screen.h"

using namespace tol;
using namespace tol::console;  // key codes
using tol::console::CharKey;
using tol::console::ExtendedKey;
using tol::console::Key;

namespace {

const Key kEnter = CharKey(keyEnter), kEsc = CharKey(keyEscape), kBs = CharKey(keyBackspace);
const Key kRight = ExtendedKey(scanRight), kLeft = ExtendedKey(scanLeft), kHome = ExtendedKey(scanHome),
          kEnd = ExtendedKey(scanEnd), kDel = ExtendedKey(scanDel), kF1 = ExtendedKey(scanF1);

struct Rig {
  console::HeadlessBackend backend;
  console::Console con{backend};
  tolvar::Screen screen{con};
  tolvar::FileMessages messages{con, screen.colours()};
  void Keys(std::initializer_list<Key> keys) {
    for (const Key& k : keys) backend.FeedKey(k);
  }
  void Text(const std::string& t) { backend.FeedText(t); }
};

}  // namespace

TEST(EditLine, KeysAndResults) {
  struct Case {
    const char* offered;
    std::vector<Key> keys;
    const char* want;
  };
  const Case cases[] = {
      {"GAME", {CharKey('X'), kEnter}, "X"},                         // the first key replaces the offer
      {"GAME", {kRight, CharKey('X'), kEnter}, "GAMEX"},             // a cursor key first keeps it
      {"GAME", {kF1, CharKey('X'), kEnter}, "X"},                    // other extended keys do not count
      {"GAME", {kHome, CharKey('X'), kEnter}, "XGAME"},
      {"GAME", {kLeft, kBs, kEnter}, "GAE"},
      {"GAME", {kHome, kDel, kEnter}, "AME"},
      {"GAME", {kEnd, CharKey(' '), CharKey('\t'), CharKey('1'), kEnter}, "GAME1"},  // space and Tab refused
      {"ABCDEFGH", {kEnd, CharKey('Z'), kEnter}, "ABCDEFGH"},       // full: dropped
      {"GAME", {kRight, CharKey('X'), kEsc}, ""},                    // Esc cancels after edits
      {"GAME", {kBs, kBs, kBs, kBs, kEnter}, ""},                    // all deleted: cancelled
      {"", {CharKey(0x80), CharKey('a'), kEnter}, "\x80" "a"},       // bytes from 80h are accepted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    Rig r;
    r.con.OpenWindow(tolvar::DialogSpec(r.screen.colours(), 29, 10, 64, 14));
    std::array<char, 8> field{};
    std::copy(c.offered, c.offered + std::string(c.offered).size(), field.begin());
    for (const Key& k : c.keys) r.backend.FeedKey(k);
    const std::size_t len = r.screen.EditLine(3, 13, field, r.screen.colours().labelBack);
    EXPECT_EQ(std::string(field.data(), len), c.want);
  }
}

// A PC path field also takes blanks (host names have them); control characters stay out.
TEST(EditLine, PathFieldsAcceptBlanks) {
  Rig r;
  r.con.OpenWindow(tolvar::DialogSpec(r.screen.colours(), 29, 10, 64, 14));
  std::array<char, 8> field{};
  for (const Key& k : {CharKey('a'), CharKey(' '), CharKey('\t'), CharKey('b'), kEnter}) r.backend.FeedKey(k);
  const std::size_t len = r.screen.EditLine(3, 13, field, r.screen.colours().labelBack, true);
  EXPECT_EQ(std::string(field.data(), len), "a b");
}

TEST(EditLine, FieldShowsTextThenFillCharacters) {
  Rig r;
  r.con.OpenWindow(tolvar::DialogSpec(r.screen.colours(), 29, 10, 64, 14));
  std::array<char, 8> field{'b', 'o', 'o', 't'};
  r.backend.SetWaitHook([&](const console::ScreenView&) {
    EXPECT_EQ(r.con.ScreenRowText(13).substr(42, 8), "boot\xB0\xB0\xB0\xB0");
    EXPECT_EQ(r.con.ScreenCell(42, 13).attr, 0x30);  // dialog text colour on the label background
    EXPECT_TRUE(r.con.View().cursorVisible);
    EXPECT_EQ(r.con.View().cursorColumn, 46);
    r.backend.FeedKey(kEnter);
  });
  EXPECT_EQ(r.screen.EditLine(3, 13, field, r.screen.colours().labelBack), 4u);
  EXPECT_FALSE(r.con.View().cursorVisible);
}

TEST(FileMessages, ErrorTexts) {
  struct Case { std::uint8_t code; const char* text; };
  const Case cases[] = {{0x02, "File not found"}, {0x03, "Path not found"}, {0x05, "Access denied"},
                        {0x0F, "Invalid drive specified"}, {0x10, "Can not remove dir"},
                        {0x06, "Disk error"}, {0x12, "Disk error"}, {0xF0, "Disk full"}};
  for (const Case& c : cases) EXPECT_EQ(tolvar::FileErrorText(c.code), c.text);
  Rig r;
  EXPECT_TRUE(r.messages.ShowFileError(0));  // no window, no key read
  EXPECT_EQ(r.con.CurrentWindow(), console::screenWindow);
}

TEST(FileMessages, ErrorWindowLayout) {
  Rig r;
  r.Keys({CharKey('q')});  // typed ahead: thrown away
  r.backend.SetWaitHook([&](const console::ScreenView&) {
    EXPECT_EQ(r.con.ScreenCell(25, 14).ch, 0xC9);
    EXPECT_EQ(r.con.ScreenCell(55, 18).ch, 0xBC);
    EXPECT_EQ(r.con.ScreenRowText(15).substr(26 + 2, 23), "Invalid drive specified");  // inner column 3
    EXPECT_EQ(r.con.ScreenRowText(16).substr(26 + 1, 26), " Press any key to continue");
    EXPECT_EQ(r.con.ScreenCell(30, 15).attr, 0x4F);
    r.backend.FeedKey(kF1);  // an extended key is read whole
  });
  EXPECT_FALSE(r.messages.ShowFileError(0x0F));
  EXPECT_FALSE(r.con.KeyWaiting());
  EXPECT_NE(r.con.ScreenCell(25, 14).ch, 0xC9);
}

TEST(FileMessages, OverwriteQuestion) {
  struct Case { Key key; bool want; };
  const Case cases[] = {{kEnter, true}, {CharKey('y'), true}, {CharKey('Y'), true},
                        {CharKey('N'), false}, {kEsc, false}, {kF1, false}};
  for (const Case& c : cases) {
    Rig r;
    r.backend.SetWaitHook([&](const console::ScreenView&) {
      EXPECT_EQ(r.con.ScreenCell(20, 12).ch, 0xC9);
      EXPECT_EQ(r.con.ScreenCell(60, 16).ch, 0xBC);
      EXPECT_EQ(r.con.ScreenRowText(13).substr(21 + 10, 18), "Output file exists");  // column 11
      EXPECT_EQ(r.con.ScreenRowText(14).substr(21 + 13, 12), "C:\\GAME.$B12");         // column 14
      EXPECT_EQ(r.con.ScreenCell(34, 14).attr & 0x0F, 14);                            // highlight
      EXPECT_EQ(r.con.ScreenRowText(15).substr(21 + 14, 10), "Overwrite?");           // column 15
      r.backend.FeedKey(c.key);
    });
    EXPECT_EQ(r.messages.AskOverwrite("C:\\GAME.$B12"), c.want);
    EXPECT_FALSE(r.con.KeyWaiting());
  }
}

TEST(KeyBar, LabelsInTheirColours) {
  Rig r;
  r.screen.OpenFixedWindows();
  r.screen.BindKey(1, "Help", [] {});
  r.screen.BindKey(10, "Quit  ", [] {});
  r.screen.DrawKeyBar();
  EXPECT_EQ(r.con.ScreenRowText(24), "1Help   2       3       4       5       6       7       8       9       10Quit  ");
  EXPECT_EQ(r.con.ScreenCell(0, 24).attr, 0x07);
  EXPECT_EQ(r.con.ScreenCell(1, 24).attr, 0x30);
  EXPECT_EQ(r.con.ScreenCell(7, 24).attr, 0x00);
  EXPECT_EQ(r.con.ScreenCell(73, 24).attr, 0x07);
  EXPECT_EQ(r.con.ScreenCell(79, 24).attr, 0x30);
}

TEST(KeyBar, MonochromeColours) {
  console::HeadlessBackend backend(false);
  console::Console con(backend);
  tolvar::Screen screen(con);
  EXPECT_EQ(screen.colours().panelFore, 7);
  EXPECT_EQ(screen.colours().barBack, 7);
  screen.OpenFixedWindows();
  EXPECT_EQ(con.ScreenCell(5, 5).attr, 0x07);
}

// The panel splits the names the DOS search returns as DOS's own file-name parser does.
TEST(PanelNames, SplitAsTheDosParser) {
  for (const char* name : {"README", "A.B", "GAME.$B", "X.TXT", "12345678.123", "~1.$C", "A1~2.DAT", "\x80\xE9.X"}) {
    std::string base, ext;
    tolvar::SplitDosName(name, base, ext);
    const dos::SplitName want = dos::SplitFileName(name);
    EXPECT_EQ(base, std::string(want.base.data(), want.base.size())) << name;
    EXPECT_EQ(ext, std::string(want.ext.data(), want.ext.size())) << name;
  }
}

// Every byte a TR-DOS name or type may hold gives an offered archive name that the DOS
// layer takes as one valid file name.
TEST(DosNames, OfferedNamesPassTheDosNameCheck) {
  for (int b = 1; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    trdisk::TrName name;
    name.fill(byte);
    const std::string offered = tolvar::OfferedArchiveName(name, byte);
    EXPECT_TRUE(dos::NormaliseDosName(offered).has_value()) << "byte " << b << ": " << offered;
  }
}
