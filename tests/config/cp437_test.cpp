// Code page 437 table and the UTF-8 conversions.
#include <gtest/gtest.h>

#include "platform/cp437/cp437.h"

namespace tol::cp437 {
namespace {

TEST(Cp437, TableLandmarks) {
  struct Case {
    std::uint8_t byte;
    char32_t cp;
  } cases[] = {
      {0x00, 0x0020}, {0x01, 0x263A}, {0x1F, 0x25BC}, {0x41, 'A'},    {0x7F, 0x2302}, {0x80, 0x00C7},
      {0x82, 0x00E9}, {0xB3, 0x2502}, {0xC9, 0x2554}, {0xCD, 0x2550}, {0xDB, 0x2588}, {0xE1, 0x00DF},
      {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const auto& c : cases) EXPECT_EQ(ToUnicode(c.byte), c.cp) << int(c.byte);
}

TEST(Cp437, EveryByteRoundTripsThroughUtf8) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    // Byte 00h is shown as a blank, so its glyph reads back as 20h.
    EXPECT_EQ(FromUtf8Exact(ToUtf8(one, true)).value_or("?"), b == 0 ? " " : one) << b;
    EXPECT_EQ(FromUtf8Exact(ToUtf8(one, false)).value_or("?"), one) << b;
  }
  EXPECT_EQ(ToUtf8("\x01", false), "\x01");
  EXPECT_EQ(ToUtf8("\x01", true), "\xE2\x98\xBA");
}

TEST(Cp437, Utf8ThatCp437LacksOrThatIsMalformed) {
  EXPECT_FALSE(FromUtf8Exact("\xE2\x82\xAC").has_value());  // euro sign
  EXPECT_FALSE(FromUtf8Exact("\xC3").has_value());          // cut short
  EXPECT_FALSE(FromUtf8Exact("\xC0\xAF").has_value());      // overlong
  EXPECT_FALSE(FromUtf8Exact("\xED\xA0\x80").has_value());  // surrogate
  EXPECT_EQ(FromUtf8("a\xE2\x82\xAC" "b\xFF", '?'), "a?b?");
  EXPECT_EQ(FromUtf8("caf\xC3\xA9"), "caf\x82");
  std::string out;
  AppendUtf8(out, 0x1F600);
  std::size_t pos = 0;
  EXPECT_EQ(DecodeUtf8(out, pos).value_or(0), 0x1F600u);
  EXPECT_EQ(pos, 4u);
}

}  // namespace
}  // namespace tol::cp437

// Upper case as DOS makes it: a-z only, for every one of the 256 bytes.
TEST(Cp437, AsciiUpperChangesOnlyTheLettersAToZ) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const std::uint8_t want = (b >= 'a' && b <= 'z') ? static_cast<std::uint8_t>(b - 0x20) : byte;
    EXPECT_EQ(tol::cp437::AsciiUpper(byte), want) << b;
    EXPECT_EQ(static_cast<std::uint8_t>(tol::cp437::AsciiUpper(static_cast<char>(byte))), want) << b;
  }
  EXPECT_EQ(tol::cp437::AsciiUpper(std::string_view("caf\x82 z.$b")), "CAF\x82 Z.$B");
}
