// 8.3 names: validity, the DOS file-name parser, wildcard patterns and the aliases that
// give every host name a DOS name. DOS names are code page 437 bytes; host names UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tol::dos {

inline constexpr std::size_t kBaseLength = 8;
inline constexpr std::size_t kExtLength = 3;
inline constexpr std::size_t kFcbNameLength = kBaseLength + kExtLength;  // blank-padded form
inline constexpr std::size_t kMaxDosNameLength = kBaseLength + 1 + kExtLength;  // "NAME.EXT"

// A name in its blank-padded 11-byte form (8 bytes base, 3 bytes extension).
using FcbName = std::array<char, kFcbNameLength>;

// True for a byte that may stand in an 8.3 name (letters, digits, ! # $ % & ' ( ) - @ ^ _ `
// { } ~ and 80h-FFh). Lower-case letters count as valid: they are folded to upper case.
bool IsValidNameChar(char c);

// Checks and normalises one path component typed by a program: upper case, base cut to
// 8 and extension to 3 characters as DOS does. Nothing when it holds a byte that is not
// valid in a name, a second period, or nothing at all. Wildcards are refused unless
// allowWildcards (then '?' and '*' pass through).
std::optional<std::string> NormaliseDosName(std::string_view component, bool allowWildcards = false);

// "NAME.EXT" <-> blank-padded form; '*' fills the rest of its field with '?'.
FcbName ToFcbName(std::string_view dosName);
std::string FromFcbName(const FcbName& name);

// Pattern match of a DOS name against a pattern, both in 11-byte form: '?' matches any
// byte including the blank padding.
bool MatchesPattern(const FcbName& name, const FcbName& pattern);

// --- The DOS file-name parser (function 29h) -------------------------------------------
inline constexpr std::uint8_t kParseSkipSeparators = 0x01;  // skip leading separators
inline constexpr std::uint8_t kParseKeepDrive = 0x02;       // keep drive when none given
inline constexpr std::uint8_t kParseKeepName = 0x04;        // keep name when none given
inline constexpr std::uint8_t kParseKeepExt = 0x08;         // keep extension when none given

inline constexpr std::uint8_t kParseNoWildcards = 0x00;
inline constexpr std::uint8_t kParseWildcards = 0x01;
inline constexpr std::uint8_t kParseInvalidDrive = 0xFF;

struct ParsedName {
  std::uint8_t drive = 0;          // 0 = default, 1 = A:, ...
  FcbName name{};                  // blank-padded, upper case, '*' expanded to '?'
  std::uint8_t result = kParseNoWildcards;  // 00h, 01h wildcards, FFh invalid drive
  std::size_t consumed = 0;        // bytes of the text used (DS:SI moved past the name)
};

// Parses a name as DOS's function 29h does. `initial` is the FCB's drive and name before the
// call (used by the keep options). driveValid tells whether a drive number (1 = A:) exists;
// without it every letter is valid.
ParsedName ParseFileName(std::string_view text, std::uint8_t options, const ParsedName& initial = {},
                         const std::function<bool(std::uint8_t)>& driveValid = {});

// SplitFileName(name): base (8) and extension (3), upper case, padded with spaces, by the
// parser without options.
struct SplitName {
  std::array<char, kBaseLength> base{};
  std::array<char, kExtLength> ext{};
};
SplitName SplitFileName(std::string_view name);

// --- Aliases ------------------------------------------------------------------------------
// One entry of a host directory with the DOS name it is known by.
struct NamedEntry {
  std::string hostName;  // UTF-8, as on the host
  std::string dosName;   // CP437, "NAME.EXT" form, upper case
  bool operator==(const NamedEntry&) const = default;
};

// Gives each host name of one directory a unique DOS name. Names that are valid 8.3 names
// once upper-cased keep that form (the first in byte order wins when two differ only in
// case); every other name gets an alias "BASE~N.EXT". The result is in byte order of the
// host names, so the same directory contents always give the same aliases.
std::vector<NamedEntry> AssignDosNames(std::vector<std::string> hostNames);

// The DOS names of one directory as AssignDosNames gives them, kept with what chose each
// alias, so that one host name more or one fewer is named without naming the whole
// directory again, and ends with exactly the names AssignDosNames gives the new contents.
class DosNameTable {
 public:
  DosNameTable() = default;
  explicit DosNameTable(std::vector<std::string> hostNames);

  // In byte order of the host names.
  const std::vector<NamedEntry>& Entries() const { return entries_; }
  std::vector<NamedEntry> TakeEntries() { return std::move(entries_); }
  const NamedEntry* FindHost(std::string_view hostName) const;
  const NamedEntry* FindDos(const std::string& dosName) const;

  // What a change did to the names: nothing (the name was there already, or was not
  // there); only the name added or removed has changed; or the other names may have
  // moved too (an alias number taken or given up before others of its stem, a plain name
  // freed for a case variant), and the whole directory was named again.
  enum class Change { none, one, all };
  Change Insert(const std::string& hostName);
  Change Erase(const std::string& hostName);

 private:
  // How an entry got its name: plainly, or as alias `number` of the stem base.ext.
  struct Naming {
    bool alias = false;
    std::string base, ext;
    unsigned number = 0;
  };
  void Build(std::vector<std::string> hostNames);
  Change Rebuild(std::vector<std::string> hostNames);
  std::size_t Position(std::string_view hostName) const;
  void Add(std::size_t at, const std::string& hostName, const std::string& dosName, Naming naming);
  // Another stem than the one named could make the alias `dosName` (number n).
  bool OtherStemMakes(const Naming& naming) const;

  std::vector<NamedEntry> entries_;
  std::vector<Naming> namings_;                                  // one per entry
  std::unordered_map<std::string, std::string> holders_;         // DOS name -> host name
  std::unordered_map<std::string, unsigned> plainCounts_;        // plain 8.3 form -> host names with it
  std::map<std::string, std::map<std::string, unsigned>> stems_;  // "BASE.EXT" -> host name -> number
};

}  // namespace tol::dos
