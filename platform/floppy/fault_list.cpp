#include "platform/floppy/fault_list.h"

#include <charconv>

namespace tol::floppy {

namespace {

constexpr unsigned kMaxNumber = 0xFFFF;

struct Name {
  const char* text;
  FaultKind kind;
  bool takesNumber;
};
constexpr Name kNames[] = {
    {"crc", FaultKind::Crc, true},         {"idcrc", FaultKind::IdCrc, true},
    {"missing", FaultKind::Missing, true}, {"nodata", FaultKind::NoData, true},
    {"deleted", FaultKind::Deleted, true}, {"unformatted", FaultKind::Unformatted, true},
    {"protect", FaultKind::Protect, false}, {"nodisk", FaultKind::NoDisk, false},
    {"damaged", FaultKind::Damaged, true}, {"unwritable", FaultKind::Unwritable, true},
};

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

bool ParseNumber(const std::string& s, unsigned& out) {
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end && out <= kMaxNumber;
}

}  // namespace

bool ParseFaults(const std::string& text, std::vector<Fault>& faults, std::string& error) {
  faults.clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = Trim(text.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;
    const size_t colon = item.find(':');
    const std::string name = item.substr(0, colon);
    const Name* found = nullptr;
    for (const Name& n : kNames)
      if (name == n.text) found = &n;
    if (found == nullptr) {
      error = "unknown fault \"" + name + "\"";
      return false;
    }
    Fault f{found->kind, 0, 0};
    if (found->takesNumber) {
      if (colon == std::string::npos) {
        error = "fault \"" + name + "\" needs a number";
        return false;
      }
      const std::string range = item.substr(colon + 1);
      const size_t dash = range.find('-');
      if (!ParseNumber(range.substr(0, dash), f.first) ||
          !ParseNumber(dash == std::string::npos ? range.substr(0, dash) : range.substr(dash + 1), f.last) ||
          f.last < f.first) {
        error = "bad number in fault \"" + item + "\"";
        return false;
      }
    } else if (colon != std::string::npos) {
      error = "fault \"" + name + "\" takes no number";
      return false;
    }
    faults.push_back(f);
  }
  return true;
}

}  // namespace tol::floppy
