#include "platform/dos/names.h"

#include <algorithm>
#include <map>
#include <set>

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
  std::sort(hostNames.begin(), hostNames.end());
  hostNames.erase(std::unique(hostNames.begin(), hostNames.end()), hostNames.end());
  std::vector<NamedEntry> out(hostNames.size());
  std::set<std::string> taken;
  std::vector<bool> named(hostNames.size(), false);
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    out[i].hostName = hostNames[i];
    auto direct = DirectName(hostNames[i]);
    if (direct && taken.insert(*direct).second) {
      out[i].dosName = *direct;
      named[i] = true;
    }
  }
  // Next number to try for each alias stem, so that many names of one stem cost no more
  // than one try each.
  std::map<std::string, unsigned> nextNumber;
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    if (named[i]) continue;
    std::string base, ext;
    AliasParts(hostNames[i], base, ext);
    unsigned& n = nextNumber.try_emplace(base + kDot + ext, 1).first->second;
    for (;; ++n) {
      const std::string tail = std::string(1, kAliasMark) + std::to_string(n);
      const std::size_t keep = tail.size() < kBaseLength ? kBaseLength - tail.size() : 0;
      std::string candidate = base.substr(0, keep) + tail;
      if (!ext.empty()) candidate += kDot + ext;
      if (taken.insert(candidate).second) {
        out[i].dosName = candidate;
        ++n;
        break;
      }
    }
  }
  return out;
}

}  // namespace tol::dos
