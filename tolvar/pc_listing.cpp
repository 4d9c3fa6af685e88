// The PC-DOS panel's listing: DOS's current directory, sub-directories first, then files.
#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/cp437/cp437.h"
#include "platform/dos/dos.h"
#include "tolvar/panel_listing.h"

namespace tol::tolvar {
namespace {

constexpr std::uint8_t kPanelSearchMask = 0x31;  // read-only, archive, directory

PcPanelEntry EntryOf(const dos::SearchRecord& rec, std::string name) {
  PcPanelEntry e;
  e.attributes = rec.attribute;
  e.time = rec.time;
  e.date = rec.date;
  e.size = rec.size;
  e.name = std::move(name);
  e.host = rec.host;
  return e;
}

std::string NameOf(const dos::SearchRecord& rec) {
  return std::string(rec.name.data(), strnlen(rec.name.data(), rec.name.size()));
}

}  // namespace

bool IsAliased(const PcPanelEntry& e) {
  return !e.host.hostName.empty() && cp437::AsciiUpper(cp437::FromUtf8(e.host.hostName)) != e.name;
}

void PcListing::Read() {
  lines.Clear();
  std::vector<PcPanelEntry> entries;
  dos::SearchRecord rec;
  bool found = dos_.FindFirst("*.*", kPanelSearchMask, rec);
  if (!found && dos_.LastError() == dos::dosErrPathNotFound && ClimbToExistingDirectory())
    found = dos_.FindFirst("*.*", kPanelSearchMask, rec);
  read_ = dos_.LastSearchMark();
  if (!found) read_ = {};
  while (found) {
    std::string name = NameOf(rec);
    if (name != ".") entries.push_back(EntryOf(rec, std::move(name)));
    found = dos_.FindNext(rec);
  }
  dos_.ClearError();  // the end of the search is no error of the panel's
  if (entries.size() > 1) SortPcEntries(entries);
  lines.lines.reserve(entries.size());
  for (PcPanelEntry& e : entries) lines.lines.push_back({std::move(e)});
}

void PcListing::Update() {
  std::optional<std::vector<dos::Dos::SearchChange>> changes;
  if (read_.drive == dos_.CurrentDrive() && read_.dirHost == dos_.CurrentHostDirectory(read_.drive))
    changes = dos_.SearchChangesSince(read_, kPanelSearchMask);
  if (!changes) {
    Read();
    return;
  }
  std::unordered_set<std::string> changed;
  for (const auto& c : *changes) changed.insert(c.hostName);
  auto& list = lines.lines;
  std::erase_if(list, [&](const auto& line) {
    return !line.entry.host.hostName.empty() && changed.count(line.entry.host.hostName) > 0;
  });
  for (auto& line : list) line.marked = false;
  // The lines stay in the order a reading sorts them in (DOS names are unique).
  for (const auto& c : *changes) {
    if (!c.record) continue;
    PcPanelEntry e = EntryOf(*c.record, NameOf(*c.record));
    const auto at = std::lower_bound(list.begin(), list.end(), e,
                                     [](const auto& line, const PcPanelEntry& x) { return PcEntryBefore(line.entry, x); });
    list.insert(at, {std::move(e)});
  }
  lines.top = 0;
  lines.current = 0;
}

std::string PcListing::LineText(std::size_t index, std::size_t width) const {
  const PcPanelEntry& e = lines.At(index);
  const std::string longName = IsAliased(e) ? cp437::FromUtf8(e.host.hostName) : std::string();
  return PcLineText(e, width, longName);
}

std::string PcListing::StatusText(std::size_t width) const { return ShortenPath(dos_.GetCurrentDirectory(), width); }

// The current directory has gone (removed from outside): the nearest directory above it
// that is still there becomes the current one, so that the panel again shows a place the
// user can move on from.
bool PcListing::ClimbToExistingDirectory() {
  std::string path = dos_.GetCurrentDirectory();  // "C:\A\B"
  constexpr std::size_t kRootLength = 3;          // "C:\"
  while (path.size() > kRootLength) {
    const std::size_t cut = path.find_last_of('\\');
    path.resize(std::max(cut, kRootLength));
    dos_.ClearError();
    if (dos_.ChangeDirectory(path)) return true;
  }
  dos_.ClearError();
  return false;
}

}  // namespace tol::tolvar
