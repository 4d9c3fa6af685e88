// BASIC listings as the Spectrum's LIST prints them, screens pixel by pixel, hex dumps.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tests/support/files.h"
#include "trdisk/viewers/hex_dump.h"
#include "trdisk/viewers/zx_basic.h"
#include "trdisk/viewers/zx_screen.h"

namespace td = tol::trdisk;
using Bytes = std::vector<std::uint8_t>;

namespace {

// One program line: number (high byte first), length, text, ENTER.
void AddLine(Bytes& program, unsigned number, const Bytes& text) {
  program.push_back(static_cast<std::uint8_t>(number >> 8));
  program.push_back(static_cast<std::uint8_t>(number));
  const std::size_t length = text.size() + 1;
  program.push_back(static_cast<std::uint8_t>(length));
  program.push_back(static_cast<std::uint8_t>(length >> 8));
  program.insert(program.end(), text.begin(), text.end());
  program.push_back(0x0D);
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Int(unsigned v) { return {0x0E, 0x00, 0x00, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), 0x00}; }

}  // namespace

TEST(ZxBasic, KeywordsAndSpacingAsListPrintsThem) {
  Bytes p;
  AddLine(p, 10, Cat({{0xF5}, Text("\"HELLO\"")}));                                  // PRINT "HELLO"
  AddLine(p, 20, Cat({{0xF1}, Text("a="), {0xBA}, Text("("), {0xA5}, Text("*10"), Int(10), Text(")+1"), Int(1)}));
  AddLine(p, 30, Cat({{0xFA}, Text("a"), {0xC9}, Text("5"), Int(5), {0xCB, 0xEC}, Text("10"), Int(10)}));
  AddLine(p, 40, Cat({{0xEB}, Text("i="), Text("1"), Int(1), {0xCC}, Text("8"), Int(8), {0xCD}, Text("2"), Int(2)}));
  AddLine(p, 50, Cat({{0xEF}, Text("\"x\""), {0xAF}, Text(":"), {0xD3}, Text("4"), Int(4)}));
  AddLine(p, 9999, Cat({{0xEA}, Text("ok "), {0x10, 0x02}, Text("x"), {0x16, 1, 2}, {0x60, 0x7F, 0x83, 0x90}}));
  const td::BasicListing l = td::ListBasic(p, static_cast<std::uint16_t>(p.size()), static_cast<std::uint16_t>(p.size()));
  const std::vector<std::string> expected = {
      "  10 PRINT \"HELLO\"",
      "  20 LET a=INT (RND*10)+1",
      "  30 IF a<>5 THEN GO TO 10",
      "  40 FOR i=1 TO 8 STEP 2",
      "  50 LOAD \"x\"CODE : OPEN #4",
      "9999 REM ok x£©▀{A}",
  };
  EXPECT_EQ(l.lines, expected);
  EXPECT_FALSE(l.autoStart);
  EXPECT_EQ(l.variableBytes, 0u);
  EXPECT_FALSE(l.truncated);
}

TEST(ZxBasic, HiddenNumbersOnRequest) {
  Bytes p;
  // CLEAR 0 that really clears to 24499: the number shown and the one used differ.
  AddLine(p, 1, Cat({{0xFD}, Text("0"), {0x0E, 0x00, 0x00, 0xB3, 0x5F, 0x00}, Text(":"), {0xF4}, Text("1.5"),
                     {0x0E, 0x81, 0x40, 0x00, 0x00, 0x00}, Text(","), Text("-"), Text("1"), {0x0E, 0x00, 0xFF, 0xFF, 0xFF, 0x00}}));
  td::BasicListingOptions show;
  show.showHiddenNumbers = true;
  const auto plain = td::ListBasic(p, static_cast<std::uint16_t>(p.size()), static_cast<std::uint16_t>(p.size()));
  const auto shown = td::ListBasic(p, static_cast<std::uint16_t>(p.size()), static_cast<std::uint16_t>(p.size()), show);
  ASSERT_EQ(plain.lines.size(), 1u);
  EXPECT_EQ(plain.lines[0], "   1 CLEAR 0: POKE 1.5,-1");
  EXPECT_EQ(shown.lines[0], "   1 CLEAR 0{=24499}: POKE 1.5{=1.5},-1{=-1}");
}

TEST(ZxBasic, VariablesAutoStartAndDamagedLines) {
  Bytes p;
  AddLine(p, 10, {0xF7});  // RUN
  const auto programLength = static_cast<std::uint16_t>(p.size());
  const Bytes vars = {0x61, 0x00, 0x00, 0x05, 0x00, 0x00, 0x80};
  p.insert(p.end(), vars.begin(), vars.end());
  const auto total = static_cast<std::uint16_t>(p.size());
  p.insert(p.end(), {0x80, 0xAA, 0x0A, 0x00});
  const auto l = td::ListBasic(p, programLength, total);
  EXPECT_EQ(l.lines, std::vector<std::string>{"  10 RUN"});
  EXPECT_EQ(l.autoStart, std::optional<std::uint16_t>(10));
  EXPECT_EQ(l.variableBytes, vars.size());

  // A line whose length runs past the program is cut there and reported.
  Bytes bad;
  AddLine(bad, 5, Cat({{0xF5}, Text("\"abc\"")}));
  bad[2] = 0x40;
  const auto cut = td::ListBasic(bad, static_cast<std::uint16_t>(bad.size()), static_cast<std::uint16_t>(bad.size()));
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.lines, std::vector<std::string>{"   5 PRINT \"abc\""});
  // Nothing at all, and a number past 9999 (machine code behind the program), end the listing.
  EXPECT_TRUE(td::ListBasic({}, 0, 0).lines.empty());
  const Bytes code = {0xC3, 0x50, 0x00, 0x00};
  EXPECT_TRUE(td::ListBasic(code, 4, 4).lines.empty());
}

// LIST wraps a line at the screen's width (here the Spectrum's 32 columns), going on
// from the left edge, and counts a block graphic as one character.
TEST(ZxBasic, LongLinesWrapAsOnTheSpectrumsScreen) {
  const struct {
    std::string line;
    std::vector<std::string> rows;
  } cases[] = {
      {"  10 RUN", {"  10 RUN"}},
      {"", {""}},
      {std::string(32, 'x'), {std::string(32, 'x')}},
      {"  40 RANDOMIZE USR 15619: REM : RUN \"ploader\"CODE",
       {"  40 RANDOMIZE USR 15619: REM : ", "RUN \"ploader\"CODE"}},
      {std::string(30, 'a') + "▀▀▀" + std::string(33, 'b'),
       {std::string(30, 'a') + "▀▀", "▀" + std::string(31, 'b'), "bb"}},
  };
  for (const auto& c : cases) EXPECT_EQ(td::WrapListingLine(c.line, 32), c.rows) << c.line;
  EXPECT_EQ(td::WrapListingLine("abcdef", 4), (std::vector<std::string>{"abcd", "ef"}));
}

// The boot program of a real disk, with the listing written out by hand from its bytes.
TEST(ZxBasic, RealBootProgram) {
  const std::filesystem::path image = std::filesystem::path(TOL_TESTDATA) / "trdos/images/zxword.trd";
  if (!std::filesystem::exists(image)) GTEST_SKIP() << "test material not found: " << image;
  const Bytes disk = tol::test_support::Slurp(image);
  for (std::size_t slot = 0; slot < 128; ++slot) {
    const std::uint8_t* e = disk.data() + 16 * slot;
    if (std::string(e, e + 8) != "boot    " || e[8] != 'B') continue;
    const std::uint16_t total = static_cast<std::uint16_t>(e[9] | (e[10] << 8));
    const std::uint16_t length = static_cast<std::uint16_t>(e[11] | (e[12] << 8));
    const std::size_t at = (std::size_t(e[15]) * 16 + e[14]) * 256;
    const std::span<const std::uint8_t> body(disk.data() + at, std::size_t(e[13]) * 256);
    const auto l = td::ListBasic(body, length, total);
    const std::vector<std::string> expected = {
        "  10 CLEAR 24499",
        "  20 BORDER 0: BRIGHT 1: PAPER 0: INK 7: CLS",
        "  30 PRINT \"ZX-Poly loader...\"",
        "  40 RANDOMIZE USR 15619: REM : RUN \"ploader\"CODE",
    };
    EXPECT_EQ(l.lines, expected);
    EXPECT_EQ(l.autoStart, std::optional<std::uint16_t>(10));
    return;
  }
  FAIL() << "no boot file in " << image;
}

TEST(ZxScreen, PixelAddressesAttributesAndBright) {
  Bytes s(td::kZxScreenBytes, 0);
  s[0] = 0x80;               // (0,0) ink
  s[256] = 0x01;             // (7,1): the next pixel row of a cell is 256 bytes on
  s[32] = 0x40;              // (1,8): the next cell row is 32 bytes on
  s[2048 + 31] = 0x01;       // (255,64): the middle third starts at 2048
  s[6144] = 0x02 | (0x01 << 3);                  // cell (0,0): red ink on blue paper
  s[6144 + 31] = 0x06 | (0x00 << 3) | 0x40;      // cell (31,0): bright yellow on bright black
  s[6144 + 8 * 32 + 31] = 0x04 | (0x07 << 3) | 0x80;  // cell (31,8): FLASH, first phase
  const auto px = td::ZxScreenPixels(s);
  auto at = [&](unsigned x, unsigned y) { return px[y * td::kZxScreenWidth + x]; };
  EXPECT_EQ(at(0, 0), 2);
  EXPECT_EQ(at(1, 0), 1);
  EXPECT_EQ(at(7, 1), 2);
  EXPECT_EQ(at(1, 8), 0);  // cell (0,1) has attribute 0: black ink
  EXPECT_EQ(at(255, 0), 8);  // bright black paper
  EXPECT_EQ(at(255, 64), 4);
  EXPECT_EQ(at(254, 64), 7);
  EXPECT_EQ(td::ZxColourRgb(2), (td::ZxRgb{0xD7, 0, 0}));
  EXPECT_EQ(td::ZxColourRgb(14), (td::ZxRgb{0xFF, 0xFF, 0}));
  EXPECT_EQ(td::ZxColourRgb(8), (td::ZxRgb{0, 0, 0}));
  EXPECT_EQ(td::ZxColourAnsi(1), 4);
  EXPECT_EQ(td::ZxColourAnsi(9), 12);
  EXPECT_EQ(td::ZxColourAnsi(8), 0);
  EXPECT_TRUE(td::IsZxScreen(6912));
}

TEST(ZxScreen, TerminalHalfBlocks) {
  Bytes s(td::kZxScreenBytes, 0);
  s[0] = 0x80;  // (0,0) ink, (0,1) paper
  s[6144] = 0x02 | (0x01 << 3);
  const std::string full = td::ZxScreenAnsi(s);
  EXPECT_EQ(full.substr(0, 11), "\x1b[31;44m\u2580");  // red over blue
  std::size_t rows = 0;
  for (char c : full) rows += c == '\n';
  EXPECT_EQ(rows, 96u);
  std::size_t halfRows = 0;
  for (char c : td::ZxScreenAnsi(s, 2)) halfRows += c == '\n';
  EXPECT_EQ(halfRows, 48u);
}

TEST(HexDump, LinesAndText) {
  Bytes d;
  for (int i = 0; i < 20; ++i) d.push_back(static_cast<std::uint8_t>(0x3C + i));
  const auto lines = td::HexDump(d, 0x8000);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].find('|'), lines[1].find('|'));  // a short last line keeps the columns
  EXPECT_EQ(lines[0], "00008000  3C 3D 3E 3F 40 41 42 43  44 45 46 47 48 49 4A 4B  |<=>?@ABCDEFGHIJK|");
  EXPECT_EQ(lines[1], "00008010  4C 4D 4E 4F                                       |LMNO|");
  const Bytes text = {'a', '\r', '\n', 'b', '\r', 'c', '\n', 0x01, 0xC8, '\t'};
  EXPECT_EQ(td::TextLines(text), (std::vector<std::string>{"a", "b", "c", "..\t"}));
  EXPECT_TRUE(td::HexDump({}).empty());
}
