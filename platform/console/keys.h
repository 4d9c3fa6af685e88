// Keys as DOS delivers them: a character code, or 0 followed by the BIOS scan code of an
// extended key. KeyDecoder turns terminal byte sequences into such keys (table-driven).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tol::console {

// Character codes of keys that matter to the programs. Every program and the DOS console
// functions take them from here.
inline constexpr std::uint8_t keyExtended = 0x00;  // next code is a scan code
inline constexpr std::uint8_t keyCtrlC = 0x03;
inline constexpr std::uint8_t keyBackspace = 0x08;
inline constexpr std::uint8_t keyTab = 0x09;
inline constexpr std::uint8_t keyLineFeed = 0x0A;  // Ctrl-J
inline constexpr std::uint8_t keyEnter = 0x0D;
inline constexpr std::uint8_t keyEndOfFile = 0x1A;  // Ctrl-Z, what ReadChar gives after end of input
inline constexpr std::uint8_t keyEscape = 0x1B;
inline constexpr std::uint8_t keyDelete = 0x7F;  // what terminals send for Backspace

// BIOS scan codes of extended keys.
inline constexpr std::uint8_t scanShiftTab = 0x0F;
inline constexpr std::uint8_t scanF1 = 0x3B;  // F1..F10 = 3Bh..44h
inline constexpr std::uint8_t scanF10 = 0x44;
inline constexpr std::uint8_t scanHome = 0x47;
inline constexpr std::uint8_t scanUp = 0x48;
inline constexpr std::uint8_t scanPgUp = 0x49;
inline constexpr std::uint8_t scanLeft = 0x4B;
inline constexpr std::uint8_t scanRight = 0x4D;
inline constexpr std::uint8_t scanEnd = 0x4F;
inline constexpr std::uint8_t scanDown = 0x50;
inline constexpr std::uint8_t scanPgDn = 0x51;
inline constexpr std::uint8_t scanIns = 0x52;
inline constexpr std::uint8_t scanDel = 0x53;
inline constexpr std::uint8_t scanShiftF1 = 0x54;  // Shift-F1..F10 = 54h..5Dh
inline constexpr std::uint8_t scanCtrlF1 = 0x5E;   // Ctrl-F1..F10 = 5Eh..67h
inline constexpr std::uint8_t scanAltF1 = 0x68;    // Alt-F1..F10 = 68h..71h
inline constexpr std::uint8_t scanCtrlLeft = 0x73;
inline constexpr std::uint8_t scanCtrlRight = 0x74;
inline constexpr std::uint8_t scanCtrlEnd = 0x75;
inline constexpr std::uint8_t scanCtrlPgDn = 0x76;
inline constexpr std::uint8_t scanCtrlHome = 0x77;
inline constexpr std::uint8_t scanCtrlPgUp = 0x84;
inline constexpr std::uint8_t scanF11 = 0x85;
inline constexpr std::uint8_t scanF12 = 0x86;
inline constexpr std::uint8_t scanShiftF11 = 0x87;
inline constexpr std::uint8_t scanShiftF12 = 0x88;
inline constexpr std::uint8_t scanCtrlF11 = 0x89;
inline constexpr std::uint8_t scanCtrlF12 = 0x8A;
inline constexpr std::uint8_t scanAltF11 = 0x8B;
inline constexpr std::uint8_t scanAltF12 = 0x8C;
inline constexpr std::uint8_t scanCtrlUp = 0x8D;
inline constexpr std::uint8_t scanCtrlDown = 0x91;

// One key press: code != 0 is a character (code page 437); code == 0 is an extended key
// with its scan code.
struct Key {
  std::uint8_t code = 0;
  std::uint8_t scan = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

constexpr Key CharKey(std::uint8_t c) { return Key{c, 0}; }
constexpr Key ExtendedKey(std::uint8_t scan) { return Key{keyExtended, scan}; }

// Splits terminal input bytes into keys. Escape sequences of the common terminals
// (xterm, tmux/screen, rxvt, the Linux console, VT100 application mode) come from one
// table; UTF-8 characters become their code page 437 byte (unknown ones are dropped).
// A lone Esc is told from the start of a sequence by the caller: Decode is told whether
// more bytes may still follow (incomplete == wait for them) or not (input is final).
class KeyDecoder {
 public:
  enum class Status { key, incomplete, skipped };
  struct Result {
    Status status = Status::incomplete;
    Key key{};
    std::size_t consumed = 0;  // bytes used from the front of the input
  };

  // Decodes the first key of bytes. With more = false, a prefix that could still grow
  // into a sequence is taken as it stands (a lone Esc becomes the Esc key).
  static Result Decode(std::string_view bytes, bool more);

  // Adds a sequence (e.g. from the terminal's description) in front of the built-in table.
  void AddSequence(std::string sequence, Key key);

  // As the static Decode, with the added sequences tried first.
  Result DecodeWith(std::string_view bytes, bool more) const;

 private:
  struct Entry {
    std::string sequence;
    Key key;
  };
  std::vector<Entry> extra_;
};

}  // namespace tol::console
