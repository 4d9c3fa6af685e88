// The PC-DOS panel's listing: DOS's current directory, sub-directories first, then files.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/cp437/cp437.h"
#include "platform/dos/dos.h"
#include "tolvar/panel_listing.h"

namespace tol::tolvar {
namespace {

constexpr std::uint8_t kPanelSearchMask = 0x31;  // read-only, archive, directory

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
  while (found) {
    const std::size_t len = strnlen(rec.name.data(), rec.name.size());
    std::string name(rec.name.data(), len);
    if (name != ".") {
      PcPanelEntry e;
      e.attributes = rec.attribute;
      e.time = rec.time;
      e.date = rec.date;
      e.size = rec.size;
      e.name = std::move(name);
      e.host = rec.host;
      entries.push_back(std::move(e));
    }
    found = dos_.FindNext(rec);
  }
  dos_.ClearError();  // the end of the search is no error of the panel's
  if (entries.size() > 1) SortPcEntries(entries);
  lines.lines.reserve(entries.size());
  for (PcPanelEntry& e : entries) lines.lines.push_back({std::move(e)});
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
