#include "toldisk/names.h"

namespace tol::toldisk {
namespace {

// Glob match of text against pattern: * any run, ? any one character.
bool Glob(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

NamePattern ParseNamePattern(std::string_view text) {
  NamePattern p;
  const std::size_t dot = text.rfind('.');
  if (dot != std::string_view::npos && dot + 2 == text.size()) {
    p.name = std::string(text.substr(0, dot));
    p.type = text[dot + 1];
  } else if (dot != std::string_view::npos && dot + 1 == text.size()) {
    p.name = std::string(text.substr(0, dot));
  } else {
    p.name = std::string(text);
  }
  return p;
}

bool HasWildcards(const NamePattern& p) {
  return p.name.find_first_of("*?") != std::string::npos || !p.type || *p.type == '*' || *p.type == '?';
}

bool Matches(const NamePattern& p, const trdisk::TrName& name, std::uint8_t type) {
  if (p.type && *p.type != '*' && *p.type != '?' && static_cast<std::uint8_t>(*p.type) != type) return false;
  return Glob(p.name, NameText(name));
}

bool ParseExactName(std::string_view text, trdisk::TrName& name, std::uint8_t& type) {
  const NamePattern p = ParseNamePattern(text);
  if (HasWildcards(p) || p.name.empty() || p.name.size() > trdisk::kNameBytes) return false;
  name = trdisk::PadName(p.name);
  type = static_cast<std::uint8_t>(*p.type);
  return true;
}

std::string NameText(const trdisk::TrName& name) {
  std::string s(name.begin(), name.end());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string DisplayName(const trdisk::TrName& name, std::uint8_t type) {
  return NameText(name) + "." + static_cast<char>(type);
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
