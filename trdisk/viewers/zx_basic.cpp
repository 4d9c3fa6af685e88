#include "trdisk/viewers/zx_basic.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace tol::trdisk {
namespace {

// The keywords of the 48K ROM from RND (A5h) to COPY (FFh).
constexpr std::array<const char*, 0x100 - kZxFirstToken> kTokens = {
    "RND", "INKEY$", "PI", "FN", "POINT", "SCREEN$", "ATTR", "AT", "TAB", "VAL$", "CODE",
    "VAL", "LEN", "SIN", "COS", "TAN", "ASN", "ACS", "ATN", "LN", "EXP", "INT", "SQR", "SGN",
    "ABS", "PEEK", "IN", "USR", "STR$", "CHR$", "NOT", "BIN", "OR", "AND", "<=", ">=", "<>",
    "LINE", "THEN", "TO", "STEP", "DEF FN", "CAT", "FORMAT", "MOVE", "ERASE", "OPEN #",
    "CLOSE #", "MERGE", "VERIFY", "BEEP", "CIRCLE", "INK", "PAPER", "FLASH", "BRIGHT",
    "INVERSE", "OVER", "OUT", "LPRINT", "LLIST", "STOP", "READ", "DATA", "RESTORE", "NEW",
    "BORDER", "CONTINUE", "DIM", "REM", "FOR", "GO TO", "GO SUB", "INPUT", "LOAD", "LIST",
    "LET", "PAUSE", "NEXT", "POKE", "PRINT", "PLOT", "RUN", "SAVE", "RANDOMIZE", "IF", "CLS",
    "DRAW", "CLEAR", "RETURN", "COPY"};

// Block graphics 80h-8Fh: bit 0 top right, bit 1 top left, bit 2 bottom right, bit 3 bottom left.
constexpr std::array<const char*, 16> kBlocks = {" ", "▝", "▘", "▀", "▗", "▐", "▚", "▜",
                                                 "▖", "▞", "▌", "▛", "▄", "▟", "▙", "█"};

constexpr std::uint8_t kFirstUdg = 0x90, kLastUdg = 0xA4;  // A to U; A3h, A4h are T, U on 48K
constexpr std::uint8_t kFirstFunction = kZxFirstToken, kFirstCommand = 0xC5;  // OR: spacing rules change
constexpr std::uint8_t kNoTrailingSpaceTokens = 3;  // RND, INKEY$, PI take no parameter
constexpr std::uint8_t kInk = 0x10, kOver = 0x15, kAt = 0x16, kTab = 0x17;
constexpr std::uint8_t kPound = 0x60, kCopyright = 0x7F;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string NumberText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// Appends one line's text as LIST prints it; the space flag is the ROM's "suppress a
// leading space" bit: set after a space, cleared by anything else.
void ListLineText(std::span<const std::uint8_t> text, const BasicListingOptions& options, std::string& out) {
  bool afterSpace = false;
  auto put = [&](const std::string& s) {
    if (s.empty()) return;
    out += s;
    afterSpace = s.back() == ' ';
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t c = text[i];
    if (c == kZxNumberMark) {
      if (i + kZxNumberBytes < text.size() && options.showHiddenNumbers) {
        put("{=" + NumberText(ZxNumberValue(text.subspan(i + 1).first<kZxNumberBytes>())) + "}");
      }
      i += kZxNumberBytes;
      continue;
    }
    if (c >= kInk && c <= kOver) {  // colour controls take one parameter, LIST shows neither
      i += 1;
      continue;
    }
    if (c == kAt || c == kTab) {
      i += 2;
      continue;
    }
    if (c >= kFirstFunction) {
      const std::string word = kTokens[c - kFirstFunction];
      const bool leading = c >= kFirstCommand && IsLetter(word.front()) && !afterSpace;
      const char last = word.back();
      const bool trailing = (last == '$' || IsLetter(last)) && c - kFirstFunction >= kNoTrailingSpaceTokens;
      put((leading ? " " : "") + word + (trailing ? " " : ""));
      continue;
    }
    put(ZxCharText(c));
  }
}

}  // namespace

std::string ZxCharText(std::uint8_t code) {
  if (code == kPound) return "£";
  if (code == kCopyright) return "©";
  if (code >= 0x20 && code < 0x80) return std::string(1, static_cast<char>(code));
  if (code >= 0x80 && code < kFirstUdg) return kBlocks[code - 0x80];
  if (code >= kFirstUdg && code <= kLastUdg) return std::string("{") + static_cast<char>('A' + code - kFirstUdg) + "}";
  if (code >= kZxFirstToken) return kTokens[code - kZxFirstToken];
  return "?";
}

double ZxNumberValue(std::span<const std::uint8_t, kZxNumberBytes> b) {
  if (b[0] == 0) {  // small integer: 00, sign byte, value low, high, 00
    const int magnitude = b[2] | (b[3] << 8);
    return b[1] == 0xFF ? static_cast<double>(magnitude - 65536) : static_cast<double>(magnitude);
  }
  const std::uint32_t mantissa = (std::uint32_t(b[1] | 0x80) << 24) | (std::uint32_t(b[2]) << 16) |
                                 (std::uint32_t(b[3]) << 8) | b[4];
  const double value = std::ldexp(static_cast<double>(mantissa), int(b[0]) - 128 - 32);
  return (b[1] & 0x80) != 0 ? -value : value;
}

std::vector<std::string> WrapListingLine(const std::string& line, std::size_t columns) {
  std::vector<std::string> rows(1);
  std::size_t used = 0;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t n = 1;  // bytes of this UTF-8 character
    while (i + n < line.size() && (static_cast<unsigned char>(line[i + n]) & 0xC0) == 0x80) ++n;
    if (used == columns && columns > 0) {
      rows.emplace_back();
      used = 0;
    }
    rows.back().append(line, i, n);
    ++used;
    i += n;
  }
  return rows;
}

BasicListing ListBasic(std::span<const std::uint8_t> body, std::uint16_t programLength, std::uint16_t totalLength,
                       const BasicListingOptions& options) {
  BasicListing listing;
  const std::size_t program = std::min<std::size_t>(programLength, body.size());
  const std::size_t total = std::min<std::size_t>(std::max(programLength, totalLength), body.size());
  std::size_t at = 0;
  while (at + 4 <= program) {
    const unsigned number = (body[at] << 8) | body[at + 1];
    if (number > kZxMaxLineNumber) break;  // no line number: the end of the program proper
    const std::size_t length = body[at + 2] | (body[at + 3] << 8);
    std::size_t end = at + 4 + length;
    if (end > program) {
      listing.truncated = true;
      end = program;
    }
    std::span<const std::uint8_t> text = body.subspan(at + 4, end - at - 4);
    if (!text.empty() && text.back() == kZxEnter) text = text.first(text.size() - 1);
    char num[8];
    std::snprintf(num, sizeof num, "%4u", number);
    std::string line = num;
    ListLineText(text, options, line);
    while (line.size() > 4 && line.back() == ' ') line.pop_back();  // keywords' trailing spaces show as nothing
    listing.lines.push_back(std::move(line));
    at = end;
  }
  listing.programBytes = at;
  listing.variableBytes = total > program ? total - program : 0;
  if (total + 4 <= body.size() && body[total] == kZxAutoStartMark[0] && body[total + 1] == kZxAutoStartMark[1]) {
    const std::uint16_t line = static_cast<std::uint16_t>(body[total + 2] | (body[total + 3] << 8));
    if (line <= kZxMaxLineNumber) listing.autoStart = line;
  }
  return listing;
}

}  // namespace tol::trdisk
