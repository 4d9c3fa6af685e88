// The terminal a CP/M program was installed for (TOLVAR_CPM_TERM), and the two
// translations between it and the host's ANSI terminal: the program's control sequences
// for that terminal into the host's, and the host's cursor and editing keys into the
// WordStar control keys that CP/M programs take.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tol::vandor {

enum class CpmTerminal : std::uint8_t {
  ansi,    // the program speaks ANSI already: output as it is (the default)
  vt52,    // DEC VT52 (and the Heath/Zenith H19's extensions)
  adm3a,   // Lear Siegler ADM-3A
  kaypro,  // the Kaypro's screen: ADM-3A with line editing, video attributes, graphics
  raw,     // nothing translated, keys included
};

// "ansi", "vt52", "adm3a", "kaypro" or "raw", any case.
std::optional<CpmTerminal> ParseCpmTerminal(std::string_view text);

// The program's output for its terminal as the host terminal's.
class ScreenTranslator {
 public:
  explicit ScreenTranslator(CpmTerminal kind) : kind_(kind) {}
  // Appends what the host terminal is to get for one byte of the program's output.
  void Put(std::uint8_t byte, std::string& out);
  // What puts the host terminal back to plain text and a visible cursor, if the program
  // changed them; empty otherwise.
  std::string Reset();

 private:
  void Escape(std::string& out);  // a complete escape sequence in pending_
  void Graphic(std::uint8_t byte, std::string& out);
  std::size_t Needed() const;     // bytes the pending escape sequence takes in all

  CpmTerminal kind_;
  std::array<std::uint8_t, 6> pending_{};
  std::size_t pendingCount_ = 0;
  bool reverse_ = false;
  bool changed_ = false;  // an attribute or the cursor was changed
};

// The host terminal's key sequences (cursor keys, Home, End, PgUp, PgDn, Insert, Delete,
// in their CSI and SS3 forms) and the WordStar keys for them.
struct KeySequences {
  // The keys for a complete sequence; nothing when it is none of them.
  static std::optional<std::string_view> Mapped(std::string_view sequence);
  // The sequence can still become one of them.
  static bool Prefix(std::string_view sequence);
};

}  // namespace tol::vandor
