#include "platform/dos/host_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/cp437/cp437.h"

namespace tol::dos {
namespace {

constexpr mode_t kNewDirectoryMode = 0777;

// A component that names no entry by its DOS name may be an entry's host name, typed as
// it is (CP437 text of the UTF-8 name): exactly, else without regard to the case of a-z
// when that leaves one entry.
const NamedEntry* FindHostName(const DosNameTable& names, std::string_view component) {
  const std::string host = cp437::ToUtf8(component);
  if (const NamedEntry* e = names.FindHost(host)) return e;
  const std::string upper = cp437::AsciiUpper(host);
  const NamedEntry* folded = nullptr;
  int foldedCount = 0;
  for (const auto& e : names.Entries()) {
    if (cp437::AsciiUpper(e.hostName) == upper) {
      folded = &e;
      ++foldedCount;
    }
  }
  return foldedCount == 1 ? folded : nullptr;
}

// The entry a component names: by its DOS name (name: the component normalised, if it
// is a valid DOS name), else by its host name.
const NamedEntry* Lookup(const DosNameTable& names, const std::optional<std::string>& name,
                         std::string_view component) {
  if (name)
    if (const NamedEntry* e = names.FindDos(*name)) return e;
  return FindHostName(names, component);
}

// The clock file times are taken from.
std::int64_t NowNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return NanosecondsOf(t);
}


}  // namespace

Step HostDrive::Check(bool write) const {
  if (root_.empty()) {
    // Floppy drive without a DOS disk: empty, or holding a disk DOS cannot read.
    return Critical(write, index_, floppyImage_ ? critUnknownMedia : critDriveNotReady,
                    std::string(1, static_cast<char>('A' + index_)) + ":");
  }
  struct stat st {};
  if (stat(root_.c_str(), &st) != 0) {
    if (errno == EIO) return Critical(write, index_, write ? critWriteFault : critReadFault, root_);
    return Critical(write, index_, critDriveNotReady, root_);
  }
  if (!S_ISDIR(st.st_mode)) return Critical(write, index_, critDriveNotReady, root_);
  return Ok();
}

// Resolved host path of the root; the root as configured when it cannot be resolved (a
// vanished root fails the drive check before anything is looked up in it).
std::string HostDrive::RootReal() const { return RealPath(root_).value_or(root_); }

// Links that lead out of the root are not there: they get no DOS name and take no alias.
// The directory is watched from before it is read, where it can be.
Step HostDrive::ReadListing(const std::string& dirHost, std::shared_ptr<const DosNameTable>& names) const {
  const std::int64_t readAt = NowNanoseconds();
  const int fd = open(dirHost.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return HostFailure(errno, false, index_, dirHost, true);
  ListingCache::Listing l;
  struct stat dir {};
  const bool known = fstat(fd, &dir) == 0;
  l.watch = known ? listings_.Watch(fd) : -1;
  std::vector<std::string> found;
  std::vector<bool> mayBeLink;
  const int err = ReadHostDirectoryAt(fd, found, &mayBeLink);
  close(fd);
  if (err != 0) {
    listings_.Release(l.watch);
    return HostFailure(err, false, index_, dirHost, true);
  }
  l.rootReal = RootReal();
  std::vector<std::string> kept;
  kept.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (mayBeLink[i]) {
      const std::string path = ChildPath(dirHost, found[i]);
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0) continue;  // gone meanwhile
      if (S_ISLNK(st.st_mode)) {
        const auto real = RealPath(path);
        const bool inside = real && Beneath(*real, l.rootReal);
        l.links.push_back({path, inside});
        if (!inside) continue;  // leads out of the drive
      }
    }
    kept.push_back(std::move(found[i]));
  }
  l.names = std::make_shared<DosNameTable>(std::move(kept));
  names = l.names;
  if (!known) return Ok();
  l.dirHost = dirHost;
  l.device = static_cast<std::uint64_t>(dir.st_dev);
  l.inode = static_cast<std::uint64_t>(dir.st_ino);
  l.modified = NanosecondsOf(dir.st_mtim);
  l.changed = NanosecondsOf(dir.st_ctim);
  listings_.Keep(std::move(l), readAt);
  return Ok();
}

Step HostDrive::List(const std::string& dirHost, std::shared_ptr<const DosNameTable>& names) const {
  static const auto kNone = std::make_shared<const DosNameTable>();
  names = kNone;  // what a failed reading leaves
  struct stat dir {};
  if (stat(dirHost.c_str(), &dir) == 0) {
    const std::string rootReal = RootReal();
    if (ListingCache::Listing* l = listings_.Find(dirHost, dir, rootReal)) {
      if (std::all_of(l->links.begin(), l->links.end(),
                      [&](const ListingCache::Listing::Link& k) { return StaysBeneath(k.path, rootReal) == k.inside; })) {
        names = l->names;
        return Ok();
      }
      listings_.Forget(dirHost);  // read it again
    }
  }
  return ReadListing(dirHost, names);
}

std::optional<std::vector<std::string>> HostDrive::ChangedSince(const std::string& dirHost, const ListingMark& mark,
                                                                std::shared_ptr<const DosNameTable>& names) const {
  if (root_.empty() || List(dirHost, names).Failed()) return std::nullopt;
  return listings_.ChangedSince(dirHost, mark);
}

Step HostDrive::Walk(const DosPath& p, std::size_t count, std::vector<std::string>& dir) const {
  std::size_t i = 0;
  dir.clear();
  if (!p.parts.empty() && p.parts.front().empty()) {
    dir = cwd_;
    i = 1;
  }
  for (; i < count; ++i) {
    const std::string& part = p.parts[i];
    if (part == ".") continue;
    if (part == "..") {
      if (dir.empty()) return Error(dosErrPathNotFound);  // the root has no parent
      dir.pop_back();
      continue;
    }
    std::shared_ptr<const DosNameTable> names;
    const std::string here = JoinHost(root_, dir);
    Step s = List(here, names);
    if (s.Failed()) return s;
    const NamedEntry* e = Lookup(*names, NormaliseDosName(part), part);
    if (e == nullptr) return Error(dosErrPathNotFound);
    const HostStat hs = StatEntry(ChildPath(here, e->hostName), e->hostName);
    if (!(hs.attribute & attrDirectory)) return Error(dosErrPathNotFound);
    dir.push_back(e->hostName);
  }
  // The directory reached (the current one may have been replaced since it was entered)
  // must still lie beneath the root.
  const auto real = RealPath(JoinHost(root_, dir));
  if (!real || !Beneath(*real, RootReal())) return Error(dosErrPathNotFound);
  return Ok();
}

Step HostDrive::Resolve(const DosPath& p, bool write, HostTarget& t, DosError invalidName,
                        bool allowWildcards) const {
  t.trailingSeparator = p.trailingSeparator;
  Step s = Check(write);
  if (s.critical) return s;
  // "\" alone names the root: no parts at all.
  const std::size_t dirCount = p.parts.empty() ? 0 : p.parts.size() - 1;
  s = Walk(p, dirCount, t.dir);
  if (s.Failed()) return s;
  t.dirHost = JoinHost(root_, t.dir);
  const std::string last = p.parts.empty() ? std::string() : p.parts.back();
  if (last.empty()) {  // the path named only the drive
    t.finalName.clear();
    return Ok();
  }
  if (last == "." || last == "..") {
    t.finalName = last;
    return Ok();
  }
  auto name = NormaliseDosName(last, allowWildcards);
  if (name && allowWildcards && name->find_first_of("?*") != std::string::npos) {
    t.finalName = *name;
    return Ok();
  }
  std::shared_ptr<const DosNameTable> names;
  s = List(t.dirHost, names);
  if (s.Failed()) return s;
  if (const NamedEntry* e = Lookup(*names, name, last)) {
    t.finalName = e->dosName;
    t.entry = *e;
    t.hostPath = ChildPath(t.dirHost, e->hostName);
    t.stat = StatEntry(t.hostPath, e->hostName);
  } else {
    if (!name) return Error(invalidName);
    // A new entry is named on the host as DOS writes it: upper case.
    t.finalName = *name;
    t.hostPath = ChildPath(t.dirHost, cp437::ToUtf8(*name));
  }
  return Ok();
}

std::string HostDrive::DosDirectoryText(const std::vector<std::string>& dir) const {
  std::string text;
  std::vector<std::string> walked;
  for (const auto& name : dir) {
    std::string dosName;
    std::shared_ptr<const DosNameTable> names;
    if (!List(JoinHost(root_, walked), names).critical)
      if (const NamedEntry* e = names->FindHost(name)) dosName = e->dosName;
    if (dosName.empty()) dosName = AssignDosNames({name}).front().dosName;
    if (!text.empty()) text += kDosSeparator;
    text += dosName;
    walked.push_back(name);
  }
  return text;
}

Step HostDrive::ListDirectory(const DosPath& p, std::string& dirHost, std::shared_ptr<const DosNameTable>& names) const {
  Step s = Check(false);
  if (s.critical) return s;
  std::vector<std::string> dir;
  s = Walk(p, p.parts.size(), dir);
  if (s.Failed()) return s;
  dirHost = JoinHost(root_, dir);
  return List(dirHost, names);
}

Step HostDrive::FindDirectory(const DosPath& p, std::vector<std::string>& dir) const {
  Step s = Check(false);
  if (s.critical) return s;
  s = Walk(p, p.parts.size(), dir);
  if (s.Failed()) return s;
  if (DosDirectoryText(dir).size() > kMaxDirectoryAfterRoot) return Error(dosErrPathNotFound);
  return Ok();
}

Step HostDrive::MakeDirectory(const DosPath& p) const {
  HostTarget t;
  Step s = Resolve(p, true, t, dosErrPathNotFound, false);
  if (s.Failed()) return s;
  if (!t.NamesEntry() || t.entry) return Error(dosErrAccessDenied);
  if (mkdir(t.hostPath.c_str(), kNewDirectoryMode) != 0) return HostFailure(errno, true, index_, t.hostPath, true);
  return Ok();
}

Step HostDrive::RemoveDirectory(const DosPath& p) const {
  HostTarget t;
  Step s = Resolve(p, true, t, dosErrPathNotFound, false);
  if (s.Failed()) return s;
  if (!t.NamesEntry()) return Error(dosErrRemoveCurrentDir);
  if (!t.entry || !(t.stat.attribute & attrDirectory)) return Error(dosErrPathNotFound);
  std::vector<std::string> target = t.dir;
  target.push_back(t.entry->hostName);
  if (cwd_.size() >= target.size() && std::equal(target.begin(), target.end(), cwd_.begin()))
    return Error(dosErrRemoveCurrentDir);
  if (rmdir(t.hostPath.c_str()) != 0) return HostFailure(errno, true, index_, t.hostPath, true);
  return Ok();
}

}  // namespace tol::dos
