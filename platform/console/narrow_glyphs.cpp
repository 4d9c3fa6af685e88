#include "platform/console/narrow_glyphs.h"

#include <array>

namespace tol::console {
namespace {

constexpr std::uint8_t kFirstHigh = 0x80;
constexpr std::uint8_t kFirstPrintable = 0x20, kLastPrintable = 0x7E;

// 00h-1Fh and 7Fh: the PC's symbols.
constexpr std::array<NarrowGlyph, 32> kLow = {{
    {0, ' '},   {0, 'o'},   {0, 'o'},   {0, 'v'},   {'`', '*'}, {0, '*'},   {0, '*'},   {'~', '*'},
    {0, '#'},   {0, 'o'},   {0, 'o'},   {0, 'o'},   {0, '+'},   {0, 'd'},   {0, 'd'},   {0, '*'},
    {'+', '>'}, {',', '<'}, {0, '|'},   {0, '!'},   {0, 'P'},   {0, 'S'},   {0, '_'},   {0, '|'},
    {'-', '^'}, {'.', 'v'}, {'+', '>'}, {',', '<'}, {0, 'L'},   {0, '-'},   {'-', '^'}, {'.', 'v'},
}};

// 80h-FFh: letters, the box set, Greek and mathematics.
constexpr std::array<NarrowGlyph, 128> kHigh = {{
    // 80h: accented letters
    {0, 'C'}, {0, 'u'}, {0, 'e'}, {0, 'a'}, {0, 'a'}, {0, 'a'}, {0, 'a'}, {0, 'c'},
    {0, 'e'}, {0, 'e'}, {0, 'e'}, {0, 'i'}, {0, 'i'}, {0, 'i'}, {0, 'A'}, {0, 'A'},
    {0, 'E'}, {0, 'a'}, {0, 'A'}, {0, 'o'}, {0, 'o'}, {0, 'o'}, {0, 'u'}, {0, 'u'},
    {0, 'y'}, {0, 'O'}, {0, 'U'}, {0, 'c'}, {'}', 'L'}, {0, 'Y'}, {0, 'P'}, {0, 'f'},
    // A0h
    {0, 'a'}, {0, 'i'}, {0, 'o'}, {0, 'u'}, {0, 'n'}, {0, 'N'}, {0, 'a'}, {0, 'o'},
    {0, '?'}, {0, '-'}, {0, '-'}, {0, '%'}, {0, '%'}, {0, '!'}, {0, '<'}, {0, '>'},
    // B0h: shades, then the box set (double lines as single ones)
    {'a', ':'}, {'a', '#'}, {'h', '#'}, {'x', '|'}, {'u', '+'}, {'u', '+'}, {'u', '+'}, {'k', '+'},
    {'k', '+'}, {'u', '+'}, {'x', '|'}, {'k', '+'}, {'j', '+'}, {'j', '+'}, {'j', '+'}, {'k', '+'},
    // C0h
    {'m', '+'}, {'v', '+'}, {'w', '+'}, {'t', '+'}, {'q', '-'}, {'n', '+'}, {'t', '+'}, {'t', '+'},
    {'m', '+'}, {'l', '+'}, {'v', '+'}, {'w', '+'}, {'t', '+'}, {'q', '='}, {'n', '+'}, {'v', '+'},
    // D0h: the last box characters, then blocks
    {'v', '+'}, {'w', '+'}, {'w', '+'}, {'m', '+'}, {'m', '+'}, {'l', '+'}, {'l', '+'}, {'n', '+'},
    {'n', '+'}, {'j', '+'}, {'l', '+'}, {'0', '#'}, {0, '_'},   {'0', '#'}, {'0', '#'}, {0, '"'},
    // E0h: Greek
    {0, 'a'}, {0, 'B'}, {0, 'G'}, {'{', 'p'}, {0, 'S'}, {0, 's'}, {0, 'u'}, {0, 't'},
    {0, 'F'}, {0, 'T'}, {0, 'O'}, {0, 'd'}, {0, '8'}, {0, 'f'}, {0, 'e'}, {0, 'n'},
    // F0h: mathematics
    {0, '='}, {'g', '#'}, {'z', '>'}, {'y', '<'}, {0, '('}, {0, ')'}, {0, '/'}, {0, '~'},
    {'f', '\''}, {'~', '.'}, {0, '.'}, {0, 'v'}, {0, 'n'}, {0, '2'}, {0, '#'}, {0, ' '},
}};

}  // namespace

NarrowGlyph NarrowGlyphOf(std::uint8_t c) {
  if (c >= kFirstPrintable && c <= kLastPrintable) return {0, static_cast<char>(c)};
  if (c >= kFirstHigh) return kHigh[c - kFirstHigh];
  if (c == 0x7F) return {0, '^'};  // the house
  return kLow[c];
}

}  // namespace tol::console
