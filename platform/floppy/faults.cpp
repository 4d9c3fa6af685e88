#include "platform/floppy/faults.h"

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

bool InjectSectorFault(Disk& disk, const trdos::Geometry& geometry, unsigned logicalSector, FaultKind kind) {
  if (logicalSector >= geometry.sectors()) return false;
  const trdos::Place p = trdos::PlaceOf(logicalSector, geometry.sides);
  const unsigned medium = MediumCylinder(disk, geometry, p.cylinder);
  Track* t = disk.mutableTrack(medium, p.head);
  const int index = disk.FindSector(medium, p.head, p.idSector);
  if (t == nullptr || index < 0) return false;
  Sector& s = t->sectors[static_cast<size_t>(index)];
  switch (kind) {
    case FaultKind::Crc: s.dataCrcError = true; break;
    case FaultKind::IdCrc: s.idCrcError = true; break;
    case FaultKind::NoData: s.noDataMark = true; break;
    case FaultKind::Deleted: s.deleted = true; break;
    case FaultKind::Missing: t->sectors.erase(t->sectors.begin() + index); break;
    default: return false;
  }
  return true;
}

bool InjectUnformattedTrack(Disk& disk, const trdos::Geometry& geometry, unsigned logicalTrack) {
  if (logicalTrack >= geometry.tracks()) return false;
  const unsigned medium = MediumCylinder(disk, geometry, logicalTrack / geometry.sides);
  Track* t = disk.mutableTrack(medium, logicalTrack % geometry.sides);
  if (t == nullptr) return false;
  *t = Track{};
  return true;
}

bool ApplyFaults(Disk& disk, const trdos::Geometry& geometry, const std::vector<Fault>& faults) {
  bool present = true;
  for (const Fault& f : faults) {
    switch (f.kind) {
      case FaultKind::Protect: disk.SetWriteProtected(true); break;
      case FaultKind::NoDisk: present = false; break;
      case FaultKind::Damaged:
      case FaultKind::Unwritable:
        for (unsigned p = f.first; p <= f.last && p < disk.cylinders() * Disk::kSides; ++p)
          disk.SetDamage(p / Disk::kSides, p % Disk::kSides,
                         f.kind == FaultKind::Damaged ? TrackDamage::Weak : TrackDamage::Unwritable);
        break;
      case FaultKind::Unformatted:
        for (unsigned t = f.first; t <= f.last && t < geometry.tracks(); ++t)
          InjectUnformattedTrack(disk, geometry, t);
        break;
      default:
        for (unsigned l = f.first; l <= f.last && l < geometry.sectors(); ++l) InjectSectorFault(disk, geometry, l, f.kind);
        break;
    }
  }
  return present;
}

}  // namespace tol::floppy
