#include "vandor/terminal_translation.h"

#include <algorithm>

#include "platform/cp437/cp437.h"

namespace tol::vandor {

namespace {

constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t positionOffset = 32;  // row and column bytes of a cursor address
constexpr std::uint8_t graphicsBit = 0x80;

// The host's ANSI sequences.
constexpr std::string_view clearScreen = "\x1b[H\x1b[2J";
constexpr std::string_view home = "\x1b[H";
constexpr std::string_view cursorUp = "\x1b[A";
constexpr std::string_view cursorDown = "\x1b[B";
constexpr std::string_view cursorRight = "\x1b[C";
constexpr std::string_view cursorLeft = "\x1b[D";
constexpr std::string_view clearToEndOfScreen = "\x1b[J";
constexpr std::string_view clearToEndOfLine = "\x1b[K";
constexpr std::string_view clearLine = "\x1b[2K";
constexpr std::string_view insertLine = "\x1b[L";
constexpr std::string_view deleteLine = "\x1b[M";
constexpr std::string_view reverseIndex = "\x1bM";
constexpr std::string_view saveCursor = "\x1b" "7";
constexpr std::string_view restoreCursor = "\x1b" "8";
constexpr std::string_view reverseOn = "\x1b[7m";
constexpr std::string_view reverseOff = "\x1b[27m";
constexpr std::string_view plain = "\x1b[0m";
constexpr std::string_view cursorOn = "\x1b[?25h";
constexpr std::string_view cursorOff = "\x1b[?25l";

// The Kaypro's video attributes, ESC B n (on) and ESC C n (off).
struct Attribute {
  std::uint8_t code;
  std::string_view on;
  std::string_view off;
};
constexpr std::array<Attribute, 6> kayproAttributes = {{
    {'0', reverseOn, reverseOff},
    {'1', "\x1b[2m", "\x1b[22m"},  // half intensity
    {'2', "\x1b[5m", "\x1b[25m"},  // blinking
    {'3', "\x1b[4m", "\x1b[24m"},  // underlined
    {'4', cursorOn, cursorOff},
    {'6', saveCursor, restoreCursor},
}};

// A Kaypro graphics character is a cell of 2 x 4 pixels: bits 1 and 0 are the top row,
// left and right, down to bit 7 (left, always off) and 6 at the bottom. The Braille
// patterns of Unicode have the same 2 x 4 dots.
constexpr std::array<std::uint8_t, 8> brailleDotOfPixel = {0x08, 0x01, 0x10, 0x02, 0x20, 0x04, 0x80, 0x40};
constexpr char32_t brailleBase = 0x2800;

struct KeyMapping {
  std::string_view sequence;
  std::string_view keys;
};
// WordStar's keys: ^E ^X ^S ^D the cursor, ^R ^C a screen up and down, ^Q S and ^Q D the
// ends of the line, ^V insert on and off, ^G delete the character.
constexpr std::string_view up = "\x05", down = "\x18", right = "\x04", left = "\x13";
constexpr std::string_view lineStart = "\x11S", lineEnd = "\x11" "D";
constexpr std::array<KeyMapping, 22> keyMappings = {{
    {"\x1b[A", up},         {"\x1bOA", up},         {"\x1b[B", down},       {"\x1bOB", down},
    {"\x1b[C", right},      {"\x1bOC", right},      {"\x1b[D", left},       {"\x1bOD", left},
    {"\x1b[H", lineStart},  {"\x1bOH", lineStart},  {"\x1b[1~", lineStart}, {"\x1b[7~", lineStart},
    {"\x1b[F", lineEnd},    {"\x1bOF", lineEnd},    {"\x1b[4~", lineEnd},   {"\x1b[8~", lineEnd},
    {"\x1b[5~", "\x12"},    {"\x1b[6~", "\x03"},    {"\x1b[2~", "\x16"},    {"\x1b[3~", "\x07"},
    {"\x1b[E", ""},         {"\x1bOE", ""},  // the keypad's 5: nothing
}};

void Position(std::string& out, std::uint8_t row, std::uint8_t column) {
  const int r = std::max(0, row - positionOffset) + 1;
  const int c = std::max(0, column - positionOffset) + 1;
  out += "\x1b[" + std::to_string(r) + ";" + std::to_string(c) + "H";
}

void Utf8(std::string& out, char32_t c) {
  out.push_back(static_cast<char>(0xE0 | (c >> 12)));
  out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
}

}  // namespace

std::optional<CpmTerminal> ParseCpmTerminal(std::string_view text) {
  const std::string upper = cp437::AsciiUpper(std::string(text));
  if (upper == "ANSI") return CpmTerminal::ansi;
  if (upper == "VT52") return CpmTerminal::vt52;
  if (upper == "ADM3A") return CpmTerminal::adm3a;
  if (upper == "KAYPRO") return CpmTerminal::kaypro;
  if (upper == "RAW") return CpmTerminal::raw;
  return std::nullopt;
}

std::size_t ScreenTranslator::Needed() const {
  const std::uint8_t code = pending_[1];
  switch (kind_) {
    case CpmTerminal::vt52:
      if (code == 'Y') return 4;
      if (code == 'x' || code == 'y') return 3;  // H19 modes: one byte more
      return 2;
    case CpmTerminal::adm3a:
      return code == '=' ? 4 : 2;
    case CpmTerminal::kaypro:
      if (code == '=' || code == '*' || code == ' ') return 4;  // cursor, set and clear pixel
      if (code == 'B' || code == 'C') return 3;
      if (code == 'L' || code == 'D') return 6;  // draw and erase a line of pixels
      return 2;
    case CpmTerminal::ansi:
    case CpmTerminal::raw:
      break;
  }
  return 2;
}

void ScreenTranslator::Escape(std::string& out) {
  const std::uint8_t code = pending_[1];
  if (kind_ == CpmTerminal::vt52) {
    switch (code) {
      case 'A': out += cursorUp; return;
      case 'B': out += cursorDown; return;
      case 'C': out += cursorRight; return;
      case 'D': out += cursorLeft; return;
      case 'H': out += home; return;
      case 'E': out += clearScreen; return;
      case 'I': out += reverseIndex; return;
      case 'J': out += clearToEndOfScreen; return;
      case 'K': out += clearToEndOfLine; return;
      case 'l': out += clearLine; return;
      case 'L': out += insertLine; return;
      case 'M': out += deleteLine; return;
      case 'j': out += saveCursor; return;
      case 'k': out += restoreCursor; return;
      case 'p': out += reverseOn; changed_ = true; return;
      case 'q': out += reverseOff; return;
      case 'Y': Position(out, pending_[2], pending_[3]); return;
      default: return;  // graphics and keypad modes: nothing the host needs
    }
  }
  if (code == '=') {
    Position(out, pending_[2], pending_[3]);
    return;
  }
  if (kind_ != CpmTerminal::kaypro) return;
  switch (code) {
    case 'R': out += deleteLine; return;
    case 'E': out += insertLine; return;
    case 'B':
    case 'C':
      for (const Attribute& a : kayproAttributes) {
        if (a.code != pending_[2]) continue;
        out += code == 'B' ? a.on : a.off;
        if (a.code == '0') reverse_ = code == 'B';
        if (a.on != saveCursor) changed_ = true;
      }
      return;
    default: return;  // pixels and lines of pixels have no host form
  }
}

void ScreenTranslator::Graphic(std::uint8_t byte, std::string& out) {
  std::uint8_t pixels = byte & static_cast<std::uint8_t>(~graphicsBit);
  // In reverse video the cell is drawn inverted, the always-off pixel too; the host shows
  // the inverted dots on plain ground.
  if (reverse_) pixels = static_cast<std::uint8_t>(~pixels);
  unsigned dots = 0;
  for (std::size_t bit = 0; bit < brailleDotOfPixel.size(); ++bit) {
    if (pixels >> bit & 1) dots |= brailleDotOfPixel[bit];
  }
  if (reverse_) out += reverseOff;
  Utf8(out, brailleBase + dots);
  if (reverse_) out += reverseOn;
}

void ScreenTranslator::Put(std::uint8_t byte, std::string& out) {
  if (kind_ == CpmTerminal::ansi || kind_ == CpmTerminal::raw) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  if (pendingCount_ > 0) {
    pending_[pendingCount_++] = byte;
    if (pendingCount_ >= 2 && pendingCount_ >= Needed()) {
      Escape(out);
      pendingCount_ = 0;
    }
    return;
  }
  if (byte == esc) {
    pending_[0] = byte;
    pendingCount_ = 1;
    return;
  }
  if (kind_ == CpmTerminal::adm3a || kind_ == CpmTerminal::kaypro) {
    switch (byte) {
      case 0x1A: out += clearScreen; return;
      case 0x1E: out += home; return;
      case 0x0B: out += cursorUp; return;
      case 0x0C: out += cursorRight; return;
      default: break;
    }
  }
  if (kind_ == CpmTerminal::kaypro) {
    if (byte == 0x17) {
      out += clearToEndOfScreen;
      return;
    }
    if (byte == 0x18) {
      out += clearToEndOfLine;
      return;
    }
    if (byte & graphicsBit) {
      Graphic(byte, out);
      return;
    }
  }
  out.push_back(static_cast<char>(byte));
}

std::string ScreenTranslator::Reset() {
  if (!changed_) return {};
  changed_ = false;
  reverse_ = false;
  return std::string(plain) + std::string(cursorOn);
}

std::optional<std::string_view> KeySequences::Mapped(std::string_view sequence) {
  for (const KeyMapping& m : keyMappings) {
    if (m.sequence == sequence) return m.keys;
  }
  return std::nullopt;
}

bool KeySequences::Prefix(std::string_view sequence) {
  return std::any_of(keyMappings.begin(), keyMappings.end(), [&](const KeyMapping& m) {
    return m.sequence.size() > sequence.size() && m.sequence.substr(0, sequence.size()) == sequence;
  });
}

}  // namespace tol::vandor
