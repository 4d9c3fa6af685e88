#include "toldisk/names.h"

#include <cstdio>

namespace tol::toldisk {
namespace {

struct Char {
  std::uint8_t byte;
  bool literal;  // came from an escape: never a wildcard or the type's dot
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<Char> Decode(std::string_view t) {
  std::vector<Char> out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(t[i]);
    if (b == '\\' && i + 3 < t.size() && t[i + 1] == 'x' && HexDigit(t[i + 2]) >= 0 && HexDigit(t[i + 3]) >= 0) {
      out.push_back({static_cast<std::uint8_t>(HexDigit(t[i + 2]) * 16 + HexDigit(t[i + 3])), true});
      i += 3;
    } else if ((b == 0xC2 || b == 0xC3) && i + 1 < t.size() && (static_cast<std::uint8_t>(t[i + 1]) & 0xC0) == 0x80) {
      out.push_back({static_cast<std::uint8_t>(((b & 0x03) << 6) | (static_cast<std::uint8_t>(t[i + 1]) & 0x3F)), true});
      ++i;
    } else {
      out.push_back({b, false});
    }
  }
  return out;
}

bool IsWild(const Char& c) { return !c.literal && (c.byte == '*' || c.byte == '?'); }

// Glob match of text against pattern: * any run, ? any one byte.
bool Glob(const std::string& pattern, const std::vector<bool>& wild, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && ((wild[p] && pattern[p] == '?') || (!wild[p] && pattern[p] == text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && wild[p] && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && wild[p] && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

NamePattern ParseNamePattern(std::string_view text) {
  const std::vector<Char> chars = Decode(text);
  std::size_t dot = chars.size();
  for (std::size_t i = chars.size(); i-- > 0;)
    if (!chars[i].literal && chars[i].byte == '.') {
      dot = i;
      break;
    }
  std::size_t nameEnd = chars.size();
  NamePattern p;
  if (dot + 2 == chars.size()) {
    nameEnd = dot;
    if (IsWild(chars[dot + 1]))
      p.typeWildcard = true;
    else
      p.type = chars[dot + 1].byte;
  } else if (dot + 1 == chars.size()) {
    nameEnd = dot;
  }
  for (std::size_t i = 0; i < nameEnd; ++i) {
    p.name.push_back(static_cast<char>(chars[i].byte));
    p.wild.push_back(IsWild(chars[i]));
  }
  return p;
}

bool NameHasWildcards(const NamePattern& p) {
  for (bool w : p.wild)
    if (w) return true;
  return false;
}

bool Matches(const NamePattern& p, const trdisk::TrName& name, std::uint8_t type) {
  if (p.type && *p.type != type) return false;
  return Glob(p.name, p.wild, NameText(name));
}

bool ExactName(const NamePattern& p, trdisk::TrName& out) {
  if (NameHasWildcards(p) || p.name.empty() || p.name.size() > trdisk::kNameBytes) return false;
  out.fill(trdisk::kNamePad);
  for (std::size_t i = 0; i < p.name.size(); ++i) out[i] = static_cast<std::uint8_t>(p.name[i]);
  return true;
}

std::string DecodeText(std::string_view text) {
  std::string out;
  for (const Char& c : Decode(text)) out.push_back(static_cast<char>(c.byte));
  return out;
}

std::string Escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string NameText(const trdisk::TrName& name) {
  std::string s(name.begin(), name.end());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string DisplayName(const trdisk::TrName& name, std::uint8_t type) {
  return Escaped(NameText(name)) + "." + Escaped(std::string(1, static_cast<char>(type)));
}

std::string HostFileName(const trdisk::TrName& name, std::uint8_t type, bool archive) {
  std::string s = NameText(name);
  if (s.empty()) s.push_back('_');
  s.push_back('.');
  if (archive) s.push_back('$');
  s.push_back(static_cast<char>(type));
  for (char& c : s)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '_';
  if (s[0] == '.') s[0] = '_';
  return s;
}

}  // namespace tol::toldisk
