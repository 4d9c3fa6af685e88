#include "platform/dos/names.h"

#include <algorithm>
#include <map>

#include "platform/cp437/cp437.h"

namespace tol::dos {

using cp437::AsciiUpper;

namespace {

constexpr char kBlank = ' ';
constexpr char kAnyChar = '?';
constexpr char kAnyRest = '*';
constexpr char kDot = '.';
constexpr char kAliasMark = '~';
constexpr char kAliasFill = '_';
constexpr unsigned char kFirstHighByte = 0x80;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr std::size_t kAliasBaseLength = 6;
constexpr std::string_view kSpecialNameChars = "!#$%&'()-@^_`{}~";
// Characters that end a name in the file-name parser, besides control characters.
constexpr std::string_view kParseSeparators = ":.;,=+ \t";
constexpr std::string_view kParseTerminators = "<>|/\\\"[]";

bool IsParseSeparator(char c) { return kParseSeparators.find(c) != std::string_view::npos; }

bool IsParseTerminator(char c) {
  return static_cast<unsigned char>(c) < kFirstPrintable || IsParseSeparator(c) ||
         kParseTerminators.find(c) != std::string_view::npos;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Splits "BASE.EXT" at its one period; false for a second period.
bool SplitAtDot(std::string_view name, std::string_view& base, std::string_view& ext) {
  const std::size_t dot = name.find(kDot);
  if (dot == std::string_view::npos) {
    base = name, ext = {};
    return true;
  }
  base = name.substr(0, dot);
  ext = name.substr(dot + 1);
  return ext.find(kDot) == std::string_view::npos;
}

bool AllValid(std::string_view part, bool allowWildcards) {
  return std::all_of(part.begin(), part.end(), [&](char c) {
    return IsValidNameChar(c) || (allowWildcards && (c == kAnyChar || c == kAnyRest));
  });
}

void FillField(char* field, std::size_t length, std::string_view part) {
  std::size_t i = 0;
  for (char c : part) {
    if (i >= length) break;
    if (c == kAnyRest) {
      while (i < length) field[i++] = kAnyChar;
      break;
    }
    field[i++] = AsciiUpper(c);
  }
  while (i < length) field[i++] = kBlank;
}

// The name exactly as a valid 8.3 name (upper case), when the host name is one.
std::optional<std::string> DirectName(const std::string& hostName) {
  auto bytes = cp437::FromUtf8Exact(hostName);
  if (!bytes || bytes->empty()) return std::nullopt;
  std::string_view base, ext;
  if (!SplitAtDot(*bytes, base, ext)) return std::nullopt;
  if (base.empty() || base.size() > kBaseLength || ext.size() > kExtLength) return std::nullopt;
  if (!AllValid(base, false) || !AllValid(ext, false)) return std::nullopt;
  // "NAME." is not the host's spelling of NAME: give it an alias.
  if (ext.empty() && bytes->back() == kDot) return std::nullopt;
  return AsciiUpper(*bytes);
}

// Base and extension an alias is built from.
void AliasParts(const std::string& hostName, std::string& base, std::string& ext) {
  std::string bytes = cp437::FromUtf8(hostName, kAliasFill);
  bytes.erase(std::remove(bytes.begin(), bytes.end(), kBlank), bytes.end());
  const std::size_t firstNonDot = bytes.find_first_not_of(kDot);
  bytes.erase(0, firstNonDot == std::string::npos ? bytes.size() : firstNonDot);
  const std::size_t lastDot = bytes.rfind(kDot);
  std::string rawBase = lastDot == std::string::npos ? bytes : bytes.substr(0, lastDot);
  std::string rawExt = lastDot == std::string::npos ? std::string() : bytes.substr(lastDot + 1);
  rawBase.erase(std::remove(rawBase.begin(), rawBase.end(), kDot), rawBase.end());
  auto clean = [](std::string& s) {
    for (char& c : s) c = IsValidNameChar(c) ? AsciiUpper(c) : kAliasFill;
  };
  clean(rawBase);
  clean(rawExt);
  if (rawBase.empty()) rawBase = std::string(1, kAliasFill);
  base = rawBase.substr(0, kAliasBaseLength);
  ext = rawExt.substr(0, kExtLength);
}

}  // namespace

bool IsValidNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= kFirstHighByte) return true;
  if (IsAsciiLetter(c) || (c >= '0' && c <= '9')) return true;
  return kSpecialNameChars.find(c) != std::string_view::npos;
}


std::optional<std::string> NormaliseDosName(std::string_view component, bool allowWildcards) {
  std::string_view base, ext;
  if (component.empty() || !SplitAtDot(component, base, ext)) return std::nullopt;
  if (base.empty()) return std::nullopt;
  if (!AllValid(base, allowWildcards) || !AllValid(ext, allowWildcards)) return std::nullopt;
  std::string out = AsciiUpper(base.substr(0, kBaseLength));
  if (!ext.empty()) out += kDot + AsciiUpper(ext.substr(0, kExtLength));
  return out;
}

FcbName ToFcbName(std::string_view dosName) {
  FcbName f{};
  if (dosName == "." || dosName == "..") {
    f.fill(kBlank);
    std::copy(dosName.begin(), dosName.end(), f.begin());
    return f;
  }
  std::string_view base, ext;
  const std::size_t dot = dosName.find(kDot);
  base = dot == std::string_view::npos ? dosName : dosName.substr(0, dot);
  ext = dot == std::string_view::npos ? std::string_view() : dosName.substr(dot + 1);
  FillField(f.data(), kBaseLength, base);
  FillField(f.data() + kBaseLength, kExtLength, ext);
  return f;
}

std::string FromFcbName(const FcbName& name) {
  std::string base(name.begin(), name.begin() + kBaseLength);
  std::string ext(name.begin() + kBaseLength, name.end());
  while (!base.empty() && base.back() == kBlank) base.pop_back();
  while (!ext.empty() && ext.back() == kBlank) ext.pop_back();
  return ext.empty() ? base : base + kDot + ext;
}

bool MatchesPattern(const FcbName& name, const FcbName& pattern) {
  for (std::size_t i = 0; i < kFcbNameLength; ++i)
    if (pattern[i] != kAnyChar && AsciiUpper(pattern[i]) != AsciiUpper(name[i])) return false;
  return true;
}

ParsedName ParseFileName(std::string_view text, std::uint8_t options, const ParsedName& initial,
                         const std::function<bool(std::uint8_t)>& driveValid) {
  ParsedName out = initial;
  out.result = kParseNoWildcards;
  std::size_t pos = 0;
  auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };

  if (options & kParseSkipSeparators) {
    while (pos < text.size() && IsParseSeparator(text[pos])) ++pos;
  } else {
    // Blanks before the name are passed over whatever the options say.
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  }

  if (IsAsciiLetter(at(pos)) && at(pos + 1) == ':') {
    out.drive = static_cast<std::uint8_t>(AsciiUpper(at(pos)) - 'A' + 1);
    if (driveValid && !driveValid(out.drive)) out.result = kParseInvalidDrive;
    pos += 2;
  } else if (!(options & kParseKeepDrive)) {
    out.drive = 0;
  }

  bool wildcards = false;
  auto parseField = [&](char* field, std::size_t length) {
    std::size_t i = 0;
    bool any = false;
    while (pos < text.size() && !IsParseTerminator(text[pos])) {
      const char c = text[pos++];
      any = true;
      if (c == kAnyRest) {
        while (i < length) field[i++] = kAnyChar;
        wildcards = true;
        continue;
      }
      if (c == kAnyChar) wildcards = true;
      if (i < length) field[i++] = AsciiUpper(c);  // characters past the field are skipped
    }
    if (any)
      while (i < length) field[i++] = kBlank;
    return any;
  };

  // "." and ".." name the directory entries themselves.
  std::size_t dots = 0;
  while (at(pos + dots) == kDot && dots < 2) ++dots;
  if (dots > 0 && (pos + dots >= text.size() || (IsParseTerminator(at(pos + dots)) && at(pos + dots) != kDot))) {
    out.name.fill(kBlank);
    for (std::size_t i = 0; i < dots; ++i) out.name[i] = kDot;
    pos += dots;
  } else {
    FcbName fresh = out.name;
    const bool hasName = parseField(fresh.data(), kBaseLength);
    if (hasName) {
      std::copy(fresh.begin(), fresh.begin() + kBaseLength, out.name.begin());
    } else if (!(options & kParseKeepName)) {
      std::fill(out.name.begin(), out.name.begin() + kBaseLength, kBlank);
    }
    bool hasExt = false;
    if (at(pos) == kDot) {
      ++pos;
      hasExt = parseField(fresh.data() + kBaseLength, kExtLength);
      if (hasExt) std::copy(fresh.begin() + kBaseLength, fresh.end(), out.name.begin() + kBaseLength);
    }
    if (!hasExt && !(options & kParseKeepExt))
      std::fill(out.name.begin() + kBaseLength, out.name.end(), kBlank);
  }
  if (out.result != kParseInvalidDrive)
    out.result = (wildcards || std::find(out.name.begin(), out.name.end(), kAnyChar) != out.name.end())
                     ? kParseWildcards
                     : kParseNoWildcards;
  out.consumed = pos;
  return out;
}

SplitName SplitFileName(std::string_view name) {
  ParsedName initial;
  initial.name.fill(kBlank);
  const ParsedName p = ParseFileName(name, 0, initial);
  SplitName s;
  std::copy(p.name.begin(), p.name.begin() + kBaseLength, s.base.begin());
  std::copy(p.name.begin() + kBaseLength, p.name.end(), s.ext.begin());
  return s;
}

std::vector<NamedEntry> AssignDosNames(std::vector<std::string> hostNames) {
  return DosNameTable(std::move(hostNames)).TakeEntries();
}

namespace {

std::string StemKey(const std::string& base, const std::string& ext) { return base + kDot + ext; }

// Alias n of a stem: "BASE~N.EXT", the base shortened to leave room for the number.
std::string AliasName(const std::string& base, const std::string& ext, unsigned n) {
  const std::string tail = std::string(1, kAliasMark) + std::to_string(n);
  const std::size_t keep = tail.size() < kBaseLength ? kBaseLength - tail.size() : 0;
  std::string name = base.substr(0, keep) + tail;
  if (!ext.empty()) name += kDot + ext;
  return name;
}

}  // namespace

DosNameTable::DosNameTable(std::vector<std::string> hostNames) { Build(std::move(hostNames)); }

// Plain names first, in byte order of the host names (the first of two case variants
// keeps the plain name); then the aliases in the same order, each stem counting up from
// where its last alias stopped, past every name already taken.
void DosNameTable::Build(std::vector<std::string> hostNames) {
  std::sort(hostNames.begin(), hostNames.end());
  hostNames.erase(std::unique(hostNames.begin(), hostNames.end()), hostNames.end());
  entries_.assign(hostNames.size(), NamedEntry{});
  namings_.assign(hostNames.size(), Naming{});
  holders_.clear();
  plainCounts_.clear();
  stems_.clear();
  holders_.reserve(hostNames.size());
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    entries_[i].hostName = std::move(hostNames[i]);
    auto direct = DirectName(entries_[i].hostName);
    if (!direct) continue;
    ++plainCounts_[*direct];
    if (holders_.try_emplace(*direct, entries_[i].hostName).second) entries_[i].dosName = std::move(*direct);
  }
  // Next number to try for each alias stem, so that many names of one stem cost no more
  // than one try each.
  std::map<std::string, unsigned> nextNumber;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i].dosName.empty()) continue;
    Naming& naming = namings_[i];
    naming.alias = true;
    AliasParts(entries_[i].hostName, naming.base, naming.ext);
    const std::string key = StemKey(naming.base, naming.ext);
    unsigned& n = nextNumber.try_emplace(key, 1).first->second;
    for (;; ++n) {
      std::string candidate = AliasName(naming.base, naming.ext, n);
      if (holders_.try_emplace(candidate, entries_[i].hostName).second) {
        entries_[i].dosName = std::move(candidate);
        naming.number = n;
        stems_[key].emplace(entries_[i].hostName, n);
        ++n;
        break;
      }
    }
  }
}

DosNameTable::Change DosNameTable::Rebuild(std::vector<std::string> hostNames) {
  Build(std::move(hostNames));
  return Change::all;
}

std::size_t DosNameTable::Position(std::string_view hostName) const {
  return static_cast<std::size_t>(
      std::lower_bound(entries_.begin(), entries_.end(), hostName,
                       [](const NamedEntry& e, std::string_view h) { return e.hostName < h; }) -
      entries_.begin());
}

const NamedEntry* DosNameTable::FindHost(std::string_view hostName) const {
  const std::size_t i = Position(hostName);
  return i < entries_.size() && entries_[i].hostName == hostName ? &entries_[i] : nullptr;
}

const NamedEntry* DosNameTable::FindDos(const std::string& dosName) const {
  const auto h = holders_.find(dosName);
  return h == holders_.end() ? nullptr : FindHost(h->second);
}

void DosNameTable::Add(std::size_t at, const std::string& hostName, const std::string& dosName, Naming naming) {
  holders_.emplace(dosName, hostName);
  if (naming.alias) stems_[StemKey(naming.base, naming.ext)].emplace(hostName, naming.number);
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), NamedEntry{hostName, dosName});
  namings_.insert(namings_.begin() + static_cast<std::ptrdiff_t>(at), std::move(naming));
}

// A new name changes no other when it takes a name nobody holds, in the place the whole
// naming would give it: its plain form, or the next alias of a stem whose aliases all
// belong to names that sort before it. Anything else moves other names.
DosNameTable::Change DosNameTable::Insert(const std::string& hostName) {
  const std::size_t at = Position(hostName);
  if (at < entries_.size() && entries_[at].hostName == hostName) return Change::none;
  auto all = [&] {
    std::vector<std::string> names;
    names.reserve(entries_.size() + 1);
    for (const NamedEntry& e : entries_) names.push_back(e.hostName);
    names.push_back(hostName);
    return Rebuild(std::move(names));
  };
  // Whether the holder of a name had it before hostName's turn came: every plain name
  // is taken before any alias, aliases in byte order.
  auto heldBefore = [&](const std::string& holder) {
    return !namings_[Position(holder)].alias || holder < hostName;
  };
  const auto direct = DirectName(hostName);
  if (direct) {
    const auto h = holders_.find(*direct);
    if (h == holders_.end()) {
      ++plainCounts_[*direct];
      Add(at, hostName, *direct, Naming{});
      return Change::one;
    }
    // Only a case variant that sorts before keeps the plain name from it.
    if (namings_[Position(h->second)].alias || h->second > hostName) return all();
  }
  Naming naming;
  naming.alias = true;
  AliasParts(hostName, naming.base, naming.ext);
  const auto stem = stems_.find(StemKey(naming.base, naming.ext));
  if (stem != stems_.end() && stem->second.rbegin()->first > hostName) return all();
  naming.number = stem == stems_.end() ? 1 : stem->second.rbegin()->second + 1;
  for (;; ++naming.number) {
    const std::string candidate = AliasName(naming.base, naming.ext, naming.number);
    const auto h = holders_.find(candidate);
    if (h == holders_.end()) {
      if (direct) ++plainCounts_[*direct];
      Add(at, hostName, candidate, std::move(naming));
      return Change::one;
    }
    if (!heldBefore(h->second)) return all();  // a later name's alias: it would move
  }
}

bool DosNameTable::OtherStemMakes(const Naming& naming) const {
  const std::string own = AliasName(naming.base, naming.ext, naming.number);
  const std::string ownKey = StemKey(naming.base, naming.ext);
  const std::string numberText = std::string(1, kAliasMark) + std::to_string(naming.number);
  const std::size_t keep = numberText.size() < kBaseLength ? kBaseLength - numberText.size() : 0;
  const std::string prefix = naming.base.substr(0, keep);
  for (auto s = stems_.lower_bound(prefix); s != stems_.end() && s->first.compare(0, prefix.size(), prefix) == 0; ++s) {
    if (s->first == ownKey) continue;
    const std::size_t dot = s->first.find(kDot);
    const std::string base = s->first.substr(0, dot), ext = s->first.substr(dot + 1);
    if (AliasName(base, ext, naming.number) == own) return true;
  }
  return false;
}

// A name removed changes no other when nothing else would take what it frees: no case
// variant waits for its plain name, and no alias passed over it (a plain name that looks
// like an alias, a later alias of its stem, or another stem's alias of the same form).
DosNameTable::Change DosNameTable::Erase(const std::string& hostName) {
  const std::size_t at = Position(hostName);
  if (at >= entries_.size() || entries_[at].hostName != hostName) return Change::none;
  const Naming& naming = namings_[at];
  const std::string dosName = entries_[at].dosName;
  const auto direct = DirectName(hostName);
  bool others = false;
  if (!naming.alias) {
    others = plainCounts_[dosName] > 1 || dosName.find(kAliasMark) != std::string::npos;
  } else {
    const auto& stem = stems_.at(StemKey(naming.base, naming.ext));
    others = stem.rbegin()->first != hostName || OtherStemMakes(naming);
  }
  if (others) {
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const NamedEntry& e : entries_)
      if (e.hostName != hostName) names.push_back(e.hostName);
    return Rebuild(std::move(names));
  }
  if (direct && --plainCounts_[*direct] == 0) plainCounts_.erase(*direct);
  if (naming.alias) {
    const auto stem = stems_.find(StemKey(naming.base, naming.ext));
    stem->second.erase(hostName);
    if (stem->second.empty()) stems_.erase(stem);
  }
  holders_.erase(dosName);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
  namings_.erase(namings_.begin() + static_cast<std::ptrdiff_t>(at));
  return Change::one;
}

}  // namespace tol::dos
