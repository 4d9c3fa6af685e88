#include "platform/console/keys.h"

#include <array>

#include "platform/cp437/cp437.h"

namespace tol::console {
namespace {

constexpr char kEsc = static_cast<char>(keyEscape);
constexpr char kCsiIntro = '[';
constexpr char kSs3Intro = 'O';
constexpr std::uint8_t kNul = 0x00;
constexpr std::size_t kMaxSequence = 32;  // longer escape sequences are dropped

// Control strings a terminal sends as answers (colour queries, version, capabilities):
// Esc and the introducer, any bytes, then the string terminator (Esc \) or BEL. They are
// no keys and are read over whole.
constexpr char kOscIntro = ']';
constexpr char kDcsIntro = 'P';
constexpr char kApcIntro = '_';
constexpr char kPmIntro = '^';
constexpr char kSosIntro = 'X';
constexpr char kStFinal = '\\';  // Esc \ is the string terminator
constexpr char kBell = '\x07';
constexpr char kCancel = '\x18';      // CAN and SUB end a string early
constexpr char kSubstitute = '\x1a';
constexpr std::size_t kMaxString = 64 * 1024;  // a longer string is dropped as it stands

// CSI parameter, intermediate and final byte ranges.
constexpr bool IsParameterByte(char c) { return c >= 0x30 && c <= 0x3F; }
constexpr bool IsIntermediateByte(char c) { return c >= 0x20 && c <= 0x2F; }
constexpr bool IsFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }

// Scan codes of one key with no modifier, Shift, Ctrl and Alt (0 = as plain).
struct ScanSet {
  std::uint8_t plain, shift, ctrl, alt;
};

// Keys named by the number of "CSI n ~".
struct TildeKey {
  int number;
  ScanSet scans;
};
constexpr std::array<TildeKey, 18> kTildeKeys{{
    {1, {scanHome, scanHome, scanCtrlHome, 0x97}},
    {2, {scanIns, scanIns, 0x92, 0xA2}},
    {3, {scanDel, scanDel, 0x93, 0xA3}},
    {4, {scanEnd, scanEnd, scanCtrlEnd, 0x9F}},
    {5, {scanPgUp, scanPgUp, scanCtrlPgUp, 0x99}},
    {6, {scanPgDn, scanPgDn, scanCtrlPgDn, 0xA1}},
    {7, {scanHome, scanHome, scanCtrlHome, 0x97}},
    {8, {scanEnd, scanEnd, scanCtrlEnd, 0x9F}},
    {11, {scanF1, scanShiftF1, scanCtrlF1, scanAltF1}},
    {12, {scanF1 + 1, scanShiftF1 + 1, scanCtrlF1 + 1, scanAltF1 + 1}},
    {13, {scanF1 + 2, scanShiftF1 + 2, scanCtrlF1 + 2, scanAltF1 + 2}},
    {14, {scanF1 + 3, scanShiftF1 + 3, scanCtrlF1 + 3, scanAltF1 + 3}},
    {15, {scanF1 + 4, scanShiftF1 + 4, scanCtrlF1 + 4, scanAltF1 + 4}},
    {17, {scanF1 + 5, scanShiftF1 + 5, scanCtrlF1 + 5, scanAltF1 + 5}},
    {18, {scanF1 + 6, scanShiftF1 + 6, scanCtrlF1 + 6, scanAltF1 + 6}},
    {19, {scanF1 + 7, scanShiftF1 + 7, scanCtrlF1 + 7, scanAltF1 + 7}},
    {20, {scanF1 + 8, scanShiftF1 + 8, scanCtrlF1 + 8, scanAltF1 + 8}},
    {21, {scanF10, scanShiftF1 + 9, scanCtrlF1 + 9, scanAltF1 + 9}},
}};
constexpr std::array<TildeKey, 10> kTildeKeysHigh{{
    {23, {scanF11, scanShiftF11, scanCtrlF11, scanAltF11}},
    {24, {scanF12, scanShiftF12, scanCtrlF12, scanAltF12}},
    // rxvt and the Linux console send Shift-F3..F10 as the keys F13..F20.
    {25, {scanShiftF1 + 2, scanShiftF1 + 2, scanCtrlF1 + 2, scanAltF1 + 2}},
    {26, {scanShiftF1 + 3, scanShiftF1 + 3, scanCtrlF1 + 3, scanAltF1 + 3}},
    {28, {scanShiftF1 + 4, scanShiftF1 + 4, scanCtrlF1 + 4, scanAltF1 + 4}},
    {29, {scanShiftF1 + 5, scanShiftF1 + 5, scanCtrlF1 + 5, scanAltF1 + 5}},
    {31, {scanShiftF1 + 6, scanShiftF1 + 6, scanCtrlF1 + 6, scanAltF1 + 6}},
    {32, {scanShiftF1 + 7, scanShiftF1 + 7, scanCtrlF1 + 7, scanAltF1 + 7}},
    {33, {scanShiftF1 + 8, scanShiftF1 + 8, scanCtrlF1 + 8, scanAltF1 + 8}},
    {34, {scanShiftF1 + 9, scanShiftF1 + 9, scanCtrlF1 + 9, scanAltF1 + 9}},
}};

// rxvt ends "CSI n" with '^' for Ctrl, '$' for Shift and '@' for both; it sends
// Shift-cursor as "CSI a".."CSI d" and Ctrl-cursor as "SS3 a".."SS3 d".
constexpr char kRxvtCtrlFinal = '^';
constexpr char kRxvtShiftFinal = '$';
constexpr char kRxvtCtrlShiftFinal = '@';
constexpr char kRxvtFirstCursor = 'a';
constexpr char kRxvtLastCursor = 'd';

// Alt with a letter or digit: the terminal sends Esc and the key at once; the BIOS gives
// the key's scan code.
struct AltKey {
  char key;
  std::uint8_t scan;
};
constexpr std::array<AltKey, 38> kAltKeys{{
    {'q', 0x10}, {'w', 0x11}, {'e', 0x12}, {'r', 0x13}, {'t', 0x14}, {'y', 0x15}, {'u', 0x16},
    {'i', 0x17}, {'o', 0x18}, {'p', 0x19}, {'a', 0x1E}, {'s', 0x1F}, {'d', 0x20}, {'f', 0x21},
    {'g', 0x22}, {'h', 0x23}, {'j', 0x24}, {'k', 0x25}, {'l', 0x26}, {'z', 0x2C}, {'x', 0x2D},
    {'c', 0x2E}, {'v', 0x2F}, {'b', 0x30}, {'n', 0x31}, {'m', 0x32}, {'1', 0x78}, {'2', 0x79},
    {'3', 0x7A}, {'4', 0x7B}, {'5', 0x7C}, {'6', 0x7D}, {'7', 0x7E}, {'8', 0x7F}, {'9', 0x80},
    {'0', 0x81}, {'-', 0x82}, {'=', 0x83},
}};
constexpr char kCaseBit = 0x20;  // upper-case ASCII letter | kCaseBit = lower case

std::optional<std::uint8_t> AltScan(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | kCaseBit);  // Alt-Shift-letter: the same key
  for (const auto& k : kAltKeys) {
    if (k.key == c) return k.scan;
  }
  return std::nullopt;
}

// Keys named by the final letter of "CSI [1;m] x" and "SS3 x".
struct LetterKey {
  char letter;
  ScanSet scans;
};
constexpr std::array<LetterKey, 10> kLetterKeys{{
    {'A', {scanUp, scanUp, scanCtrlUp, 0x98}},
    {'B', {scanDown, scanDown, scanCtrlDown, 0xA0}},
    {'C', {scanRight, scanRight, scanCtrlRight, 0x9D}},
    {'D', {scanLeft, scanLeft, scanCtrlLeft, 0x9B}},
    {'H', {scanHome, scanHome, scanCtrlHome, 0x97}},
    {'F', {scanEnd, scanEnd, scanCtrlEnd, 0x9F}},
    {'P', {scanF1, scanShiftF1, scanCtrlF1, scanAltF1}},
    {'Q', {scanF1 + 1, scanShiftF1 + 1, scanCtrlF1 + 1, scanAltF1 + 1}},
    {'R', {scanF1 + 2, scanShiftF1 + 2, scanCtrlF1 + 2, scanAltF1 + 2}},
    {'S', {scanF1 + 3, scanShiftF1 + 3, scanCtrlF1 + 3, scanAltF1 + 3}},
}};

// The Linux console's F1..F5: "CSI [ A" .. "CSI [ E".
constexpr char kLinuxFirstF = 'A';
constexpr char kLinuxLastF = 'E';
// Shift-Tab: "CSI Z".
constexpr char kBackTab = 'Z';

// xterm modifier parameter m: bits of m - 1 are Shift 1, Alt 2, Ctrl 4.
constexpr int kModShift = 1;
constexpr int kModAlt = 2;
constexpr int kModCtrl = 4;
constexpr int kParamShift = 1 + kModShift;
constexpr int kParamCtrl = 1 + kModCtrl;
constexpr int kParamCtrlShift = 1 + kModCtrl + kModShift;

std::uint8_t PickScan(const ScanSet& s, int modifier) {
  int bits = modifier > 1 ? modifier - 1 : 0;
  std::uint8_t chosen = s.plain;
  if (bits & kModCtrl) {
    chosen = s.ctrl;
  } else if (bits & kModAlt) {
    chosen = s.alt;
  } else if (bits & kModShift) {
    chosen = s.shift;
  }
  return chosen != 0 ? chosen : s.plain;
}

KeyDecoder::Result Made(Key key, std::size_t consumed) {
  return {KeyDecoder::Status::key, key, consumed};
}
KeyDecoder::Result Skipped(std::size_t consumed) {
  return {KeyDecoder::Status::skipped, Key{}, consumed};
}
KeyDecoder::Result Incomplete() { return {KeyDecoder::Status::incomplete, Key{}, 0}; }

// Interprets a complete CSI sequence: params between the introducer and the final byte.
KeyDecoder::Result FromCsi(std::string_view params, char final, std::size_t consumed) {
  int numbers[2] = {0, 0};
  int count = 0;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      if (count == 0) count = 1;
      int& n = numbers[count - 1];
      if (n < 1000) n = n * 10 + (c - '0');
    } else if (c == ';') {
      if (count == 0) count = 1;
      if (count == 2) return Skipped(consumed);
      ++count;
    } else {
      return Skipped(consumed);  // private or unknown parameters (mouse, focus, ...)
    }
  }
  int modifier = count >= 2 ? numbers[1] : 1;
  if (count <= 1) {
    if (final == kRxvtCtrlFinal) modifier = kParamCtrl;
    if (final == kRxvtShiftFinal) modifier = kParamShift;
    if (final == kRxvtCtrlShiftFinal) modifier = kParamCtrlShift;
    if (modifier != 1) final = '~';
  }
  if (final >= kRxvtFirstCursor && final <= kRxvtLastCursor && count == 0) {
    // Shift with a grey cursor key gives the plain key's code.
    final = static_cast<char>(final & ~kCaseBit);
  }
  if (final == '~') {
    for (const auto& k : kTildeKeys) {
      if (k.number == numbers[0]) return Made(ExtendedKey(PickScan(k.scans, modifier)), consumed);
    }
    for (const auto& k : kTildeKeysHigh) {
      if (k.number == numbers[0]) return Made(ExtendedKey(PickScan(k.scans, modifier)), consumed);
    }
    return Skipped(consumed);
  }
  if (final == kBackTab) return Made(ExtendedKey(scanShiftTab), consumed);
  for (const auto& k : kLetterKeys) {
    if (k.letter == final) return Made(ExtendedKey(PickScan(k.scans, modifier)), consumed);
  }
  return Skipped(consumed);
}

bool IsDigitsOnly(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Esc P and Esc X are Alt-Shift-P and Alt-Shift-X when nothing comes with them; a
// terminal's string always brings its contents in the same write.
bool StartsControlString(std::string_view b) {
  const char intro = b[1];
  if (intro == kOscIntro || intro == kApcIntro || intro == kPmIntro) return true;
  if (intro != kDcsIntro && intro != kSosIntro) return false;
  return b.size() > 2 && b[2] >= ' ' && b[2] < '\x7f';
}

// A control string from its Esc: skipped up to and with its terminator. An Esc that
// starts anything other than the terminator ends the string, and what it starts is read
// on its own, so a broken string never eats the key behind it.
KeyDecoder::Result SkipControlString(std::string_view b, bool more) {
  for (std::size_t i = 2; i < b.size(); ++i) {
    const char c = b[i];
    if (c == kBell || c == kCancel || c == kSubstitute) return Skipped(i + 1);
    if (c != kEsc) continue;
    if (i + 1 >= b.size()) return more ? Incomplete() : Skipped(i + 1);
    return b[i + 1] == kStFinal ? Skipped(i + 2) : Skipped(i);
  }
  if (more && b.size() < kMaxString) return Incomplete();
  return Skipped(b.size());
}

KeyDecoder::Result DecodeEscape(std::string_view b, bool more) {
  if (b.size() == 1) return more ? Incomplete() : Made(CharKey(keyEscape), 1);
  char intro = b[1];
  if (StartsControlString(b)) return SkipControlString(b, more);
  // A lone string terminator ends a string whose start was lost: no Esc key either.
  if (intro == kStFinal) return Skipped(2);
  if (intro == kSs3Intro) {
    // Esc and O arriving together with nothing behind them: Alt-Shift-O.
    if (b.size() < 3) return more ? Incomplete() : Made(ExtendedKey(*AltScan(intro)), 2);
    // Some terminals put an xterm modifier between SS3 and the letter: "SS3 2 P" or
    // "SS3 1 ; 2 P".
    std::size_t i = 2;
    while (i < b.size() && IsParameterByte(b[i])) ++i;
    if (i >= b.size()) return more && i < kMaxSequence ? Incomplete() : Skipped(i);
    int modifier = 1;
    const std::string_view params = b.substr(2, i - 2);
    const std::string_view last = params.substr(params.find(';') == std::string_view::npos ? 0 : params.find(';') + 1);
    if (!last.empty() && last.size() <= 2 && IsDigitsOnly(last)) {
      modifier = 0;
      for (char c : last) modifier = modifier * 10 + (c - '0');
    }
    char final = b[i];
    if (final >= kRxvtFirstCursor && final <= kRxvtLastCursor && modifier == 1) {
      modifier = kParamCtrl;
      final = static_cast<char>(final & ~kCaseBit);
    }
    for (const auto& k : kLetterKeys) {
      if (k.letter == final) return Made(ExtendedKey(PickScan(k.scans, modifier)), i + 1);
    }
    return Skipped(i + 1);
  }
  if (intro != kCsiIntro) {
    if (auto alt = AltScan(intro)) return Made(ExtendedKey(*alt), 2);
    return Made(CharKey(keyEscape), 1);
  }
  // CSI: the Linux console's "[[A".
  if (b.size() >= 3 && b[2] == kCsiIntro) {
    if (b.size() < 4) return more ? Incomplete() : Made(CharKey(keyEscape), 1);
    char f = b[3];
    if (f >= kLinuxFirstF && f <= kLinuxLastF) {
      return Made(ExtendedKey(static_cast<std::uint8_t>(scanF1 + (f - kLinuxFirstF))), 4);
    }
    return Skipped(4);
  }
  std::size_t i = 2;
  while (i < b.size() && IsParameterByte(b[i])) ++i;
  if (i < b.size() && b[i] == kRxvtShiftFinal && i > 2 && IsDigitsOnly(b.substr(2, i - 2))) {
    return FromCsi(b.substr(2, i - 2), kRxvtShiftFinal, i + 1);  // rxvt's Shift form "CSI n $"
  }
  while (i < b.size() && IsIntermediateByte(b[i])) ++i;
  if (i >= b.size()) {
    if (more && i < kMaxSequence) return Incomplete();
    return more ? Skipped(i) : Made(CharKey(keyEscape), 1);
  }
  if (!IsFinalByte(b[i])) return Skipped(i);  // broken sequence: drop what was read
  return FromCsi(b.substr(2, i - 2), b[i], i + 1);
}

// Bytes a UTF-8 sequence takes, from its first byte (0 = not a valid lead byte).
std::size_t Utf8Length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

KeyDecoder::Result KeyDecoder::Decode(std::string_view b, bool more) {
  if (b.empty()) return Incomplete();
  auto first = static_cast<std::uint8_t>(b[0]);
  if (b[0] == kEsc) return DecodeEscape(b, more);
  if (first == '\r' || first == '\n') {
    // A line end, also in the "\r\n" form of some senders.
    if (first == '\r' && b.size() >= 2 && b[1] == '\n') return Made(CharKey(keyEnter), 2);
    return Made(CharKey(keyEnter), 1);
  }
  if (first == keyDelete) return Made(CharKey(keyBackspace), 1);
  if (first == kNul) return Skipped(1);  // would read as the start of an extended key
  if (first < 0x80) return Made(CharKey(first), 1);
  std::size_t len = Utf8Length(first);
  if (len == 0) return Skipped(1);
  if (b.size() < len) return more ? Incomplete() : Skipped(b.size());
  std::size_t pos = 0;
  auto cp = cp437::DecodeUtf8(b.substr(0, len), pos);
  if (!cp) return Skipped(pos == 0 ? 1 : pos);
  auto byte = cp437::FromUnicode(*cp);
  if (!byte || *byte == kNul) return Skipped(pos);
  return Made(CharKey(*byte), pos);
}

void KeyDecoder::AddSequence(std::string sequence, Key key) {
  if (sequence.empty()) return;
  extra_.push_back(Entry{std::move(sequence), key});
}

KeyDecoder::Result KeyDecoder::DecodeWith(std::string_view bytes, bool more) const {
  bool prefixOfExtra = false;
  for (const auto& e : extra_) {
    if (bytes.substr(0, e.sequence.size()) == e.sequence) return Made(e.key, e.sequence.size());
    if (bytes.size() < e.sequence.size() && e.sequence.compare(0, bytes.size(), bytes) == 0) {
      prefixOfExtra = true;
    }
  }
  if (prefixOfExtra && more) return Incomplete();
  return Decode(bytes, more);
}

}  // namespace tol::console
