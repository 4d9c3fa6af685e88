// Code page 437: the PC's character set, as bytes on the screen and in DOS names.
// Host text is UTF-8; these helpers translate between the two.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tol::cp437 {

// Upper case as DOS makes it: the ASCII letters a-z only; every other byte, 80h and above
// included, stays as it is.
constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr std::uint8_t AsciiUpper(std::uint8_t c) {
  return static_cast<std::uint8_t>(AsciiUpper(static_cast<char>(c)));
}
inline std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

// Code point shown for a byte on the text screen. Bytes 01h-1Fh and 7Fh are the PC's
// graphic glyphs (smileys, arrows, house); byte 00h is shown as a blank (U+0020).
char32_t ToUnicode(std::uint8_t byte);

// Byte for a code point: ASCII 00h-7Fh maps to itself, the glyphs of 01h-1Fh and 7Fh
// map back to their bytes, and the upper half by the table. Nothing for the rest.
std::optional<std::uint8_t> FromUnicode(char32_t codePoint);

// Appends the UTF-8 form of a code point (invalid ones become U+FFFD).
void AppendUtf8(std::string& out, char32_t codePoint);

// Decodes one code point of UTF-8 at text[pos] and advances pos. A malformed sequence
// yields nothing and advances pos by one byte.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& pos);

// CP437 bytes to UTF-8. With glyphsForControls, bytes 00h-1Fh and 7Fh become their screen
// glyphs; otherwise they stay the ASCII control characters (the form for names and text files).
std::string ToUtf8(std::string_view bytes, bool glyphsForControls = false);

// UTF-8 to CP437 bytes; nothing when the text is not valid UTF-8 or holds a character
// that CP437 lacks (used for names, which must convert exactly).
std::optional<std::string> FromUtf8Exact(std::string_view utf8);

// UTF-8 to CP437 bytes, each unconvertible character or malformed byte replaced
// (used for display).
std::string FromUtf8(std::string_view utf8, char replacement = '?');

}  // namespace tol::cp437
