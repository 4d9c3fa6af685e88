// Directory search, listings and the host side of DOS names.
#include <algorithm>
#include <memory>
#include <set>

#include <fcntl.h>
#include <unistd.h>

#include "platform/dos/dos.h"

namespace tol::dos {
namespace {

constexpr std::uint8_t kSearchableBits = attrHidden | attrSystem | attrDirectory;
// Mask bits a directory search does not look at: read-only and archive files always match.
constexpr std::uint8_t kIgnoredMaskBits = attrReadOnly | attrArchive;

struct SearchState {
  std::vector<SearchRecord> results;
};

SearchRecord MakeResult(const std::string& dosName, const std::string& hostName, const HostStat& hs) {
  SearchRecord r;
  r.host = HostFileId{hostName, static_cast<std::uint64_t>(hs.st.st_dev), static_cast<std::uint64_t>(hs.st.st_ino)};
  r.attribute = hs.attribute;
  const PackedDateTime p = PackHostTime(hs.st.st_mtime);
  r.time = p.time;
  r.date = p.date;
  r.size = ReportedSize(hs.st);
  const std::size_t n = std::min(dosName.size(), kMaxDosNameLength);
  std::copy(dosName.begin(), dosName.begin() + static_cast<std::ptrdiff_t>(n), r.name.begin());
  r.name[n] = '\0';
  return r;
}

void FillRecord(SearchRecord& r, const SearchRecord& from) {
  r.attribute = from.attribute;
  r.time = from.time;
  r.date = from.date;
  r.size = from.size;
  r.name = from.name;
  r.host = from.host;
}

}  // namespace

std::optional<std::string> Dos::HostPathOf(std::string_view dosPath, std::uint8_t* drive) {
  HostTarget t;
  std::uint8_t d = currentDrive_;
  const auto outcome =
      Perform("", dosPath, [&]() -> Step { return Resolve(dosPath, false, t, dosErrPathNotFound, d); }, false);
  if (outcome != Outcome::done) return std::nullopt;
  if (drive != nullptr) *drive = d;
  if (t.finalName.empty() || t.finalName == ".") return t.dirHost;
  if (t.finalName == "..") {
    if (t.dir.empty()) {
      lastError_ = dosErrPathNotFound;
      return std::nullopt;
    }
    t.dir.pop_back();
    return JoinHost(drives_[d].Root(), t.dir);
  }
  return t.hostPath;
}

bool Dos::NamesHostFile(std::string_view dosPath, const HostFileId& host) {
  HostTarget t;
  std::uint8_t d = currentDrive_;
  const auto outcome =
      Perform("", dosPath, [&]() -> Step { return Resolve(dosPath, false, t, dosErrFileNotFound, d); }, false);
  if (outcome != Outcome::done) return false;
  const bool same = t.entry && t.entry->hostName == host.hostName &&
                    static_cast<std::uint64_t>(t.stat.st.st_dev) == host.device &&
                    static_cast<std::uint64_t>(t.stat.st.st_ino) == host.inode;
  if (!same) lastError_ = dosErrFileNotFound;
  return same;
}

std::optional<std::vector<DirectoryEntry>> Dos::ListDirectory(std::string_view dosPath) {
  std::string dirHost;
  std::shared_ptr<const DosNameTable> names;
  const auto outcome = Perform(
      "", dosPath,
      [&]() -> Step {
        DosPath p;
        if (dosPath.empty()) {
          p.drive = currentDrive_;
          p.parts = {std::string()};  // the current directory
        } else {
          Step s = Parse(dosPath, p);
          if (s.error) return s;
        }
        return drives_[p.drive].ListDirectory(p, dirHost, names);
      },
      false);
  if (outcome != Outcome::done) return std::nullopt;
  std::vector<DirectoryEntry> out;
  out.reserve(names->Entries().size());
  for (const auto& n : names->Entries()) {
    const HostStat hs = StatEntry(ChildPath(dirHost, n.hostName), n.hostName);
    DirectoryEntry e;
    e.hostName = n.hostName;
    e.dosName = n.dosName;
    e.attribute = hs.attribute;
    e.stamp = PackHostTime(hs.st.st_mtime);
    e.size = ReportedSize(hs.st);
    out.push_back(std::move(e));
  }
  return out;
}

bool Dos::FindFirst(std::string_view pattern, std::uint8_t mask, SearchRecord& record) {
  auto state = std::make_shared<SearchState>();
  const auto outcome = Perform(
      "FindFirst", pattern,
      [&]() -> Step {
        state->results.clear();
        HostTarget t;
        std::uint8_t drive = currentDrive_;
        Step s = Resolve(pattern, false, t, dosErrFileNotFound, drive, true);
        if (s.Failed()) return s;
        if (t.finalName.empty()) return Error(dosErrPathNotFound);
        // Only the volume label asked for: these drives have none.
        if ((mask & ~kIgnoredMaskBits) == attrVolume) return Error(dosErrNoMoreFiles);
        const FcbName want = ToFcbName(t.finalName);
        const bool wild = t.finalName.find_first_of("?*") != std::string::npos;
        // The name first: a search for one name looks at one host file, not at all of them.
        auto admit = [&](const std::string& dosName, const std::string& hostName, const std::string& hostPath) {
          if (!MatchesPattern(ToFcbName(dosName), want)) return;
          const HostStat hs = StatEntry(hostPath, hostName);
          if ((hs.attribute & kSearchableBits) & ~mask) return;
          state->results.push_back(MakeResult(dosName, hostName, hs));
        };
        if (!t.dir.empty()) {
          std::vector<std::string> parent = t.dir;
          parent.pop_back();
          admit(".", "", t.dirHost);
          admit("..", "", JoinHost(drives_[drive].Root(), parent));
        }
        std::shared_ptr<const DosNameTable> names;
        s = drives_[drive].List(t.dirHost, names);
        if (s.Failed()) return s;
        lastSearch_ = SearchMark{drive, t.dirHost, drives_[drive].MarkOf(t.dirHost)};
        // The entries through the open directory: one path step each, not the whole path.
        const int dirFd = open(t.dirHost.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const HostIdentity identity = HostIdentity::OfProcess();
        for (const auto& e : names->Entries()) {
          if (!MatchesPattern(ToFcbName(e.dosName), want)) continue;
          const HostStat hs = dirFd >= 0 ? StatEntryAt(dirFd, e.hostName, identity)
                                         : StatEntry(ChildPath(t.dirHost, e.hostName), e.hostName);
          if ((hs.attribute & kSearchableBits) & ~mask) continue;
          state->results.push_back(MakeResult(e.dosName, e.hostName, hs));
        }
        if (dirFd >= 0) close(dirFd);
        if (state->results.empty()) return Error(wild ? dosErrNoMoreFiles : dosErrFileNotFound);
        return Ok();
      },
      false);
  record.state.reset();
  record.next = 0;
  if (outcome != Outcome::done) return false;
  record.state = state;
  return FindNext(record);
}

std::optional<std::vector<Dos::SearchChange>> Dos::SearchChangesSince(SearchMark& mark, std::uint8_t mask) {
  if (mark.drive >= drives_.size() || mark.listing.reading == 0) return std::nullopt;
  const HostDrive& drive = drives_[mark.drive];
  std::shared_ptr<const DosNameTable> names;
  const auto changed = drive.ChangedSince(mark.dirHost, mark.listing, names);
  if (!changed) return std::nullopt;
  std::vector<SearchChange> out;
  std::set<std::string> seen;
  for (const std::string& hostName : *changed) {
    if (!seen.insert(hostName).second) continue;
    SearchChange c{hostName, std::nullopt};
    if (const NamedEntry* e = names->FindHost(hostName)) {
      const HostStat hs = StatEntry(ChildPath(mark.dirHost, hostName), hostName);
      if (hs.exists && !((hs.attribute & kSearchableBits) & ~mask)) c.record = MakeResult(e->dosName, hostName, hs);
    }
    out.push_back(std::move(c));
  }
  mark.listing = drive.MarkOf(mark.dirHost);
  return out;
}

bool Dos::FindNext(SearchRecord& record) {
  const auto* state = static_cast<const SearchState*>(record.state.get());
  if (state == nullptr || record.next >= state->results.size()) {
    lastError_ = dosErrNoMoreFiles;
    return false;
  }
  FillRecord(record, state->results[record.next++]);
  lastError_ = dosOk;
  return true;
}

}  // namespace tol::dos
