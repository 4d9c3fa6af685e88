#include "platform/dos/listing_cache.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/dos/host_entry.h"

namespace tol::dos {
namespace {

// Entries made, removed and renamed change the names; entries written or given other
// attributes change only what a search reports of them.
constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kEntryEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;
constexpr std::uint32_t kWatchedEvents = kNameEvents | kEntryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::int64_t kSettled = 1'000'000'000;  // a second, far above any file-time step
// Beyond this many names taken in, a panel is better off reading the directory whole.
constexpr std::size_t kMaxChangedNames = 256;

// File systems whose every change passes through this machine's kernel, so that a watch
// reports it, whoever made it.
bool ReportsEveryChange(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

ListingCache::~ListingCache() { Close(); }

ListingCache::ListingCache(ListingCache&& other) noexcept { *this = std::move(other); }

ListingCache& ListingCache::operator=(ListingCache&& other) noexcept {
  if (this == &other) return *this;
  Close();
  listings_ = std::move(other.listings_);
  uses_ = other.uses_;
  readings_ = other.readings_;
  inotify_ = std::exchange(other.inotify_, -1);
  inotifyFailed_ = other.inotifyFailed_;
  other.listings_.clear();
  return *this;
}

void ListingCache::Close() {
  if (inotify_ >= 0) close(inotify_);
  inotify_ = -1;
  listings_.clear();
}

ListingCache::Listing* ListingCache::Find(const std::string& dirHost, const struct stat& dir,
                                          const std::string& rootReal) {
  TakeInEvents();
  for (Listing& l : listings_) {
    if (l.dirHost != dirHost || l.rootReal != rootReal) continue;
    if (l.device != static_cast<std::uint64_t>(dir.st_dev) || l.inode != static_cast<std::uint64_t>(dir.st_ino))
      return nullptr;
    if (l.watch < 0 && (l.modified != NanosecondsOf(dir.st_mtim) || l.changed != NanosecondsOf(dir.st_ctim)))
      return nullptr;
    l.lastUse = ++uses_;
    return &l;
  }
  return nullptr;
}

int ListingCache::Watch(int directoryFd) {
  if (inotifyFailed_ || !ReportsEveryChange(directoryFd)) return -1;
  if (inotify_ < 0) {
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) {
      inotifyFailed_ = true;
      return -1;
    }
  }
  // The open directory itself, whatever its path leads to by now.
  const std::string self = "/proc/self/fd/" + std::to_string(directoryFd);
  return inotify_add_watch(inotify_, self.c_str(), kWatchedEvents);
}

void ListingCache::Keep(Listing listing, std::int64_t readAt) {
  for (std::size_t i = listings_.size(); i-- > 0;)
    if (listings_[i].dirHost == listing.dirHost) Drop(i, listing.watch);
  if (listing.watch < 0 && readAt - std::max(listing.modified, listing.changed) < kSettled) return;
  if (listings_.size() >= kListings) {
    const auto oldest = std::min_element(listings_.begin(), listings_.end(),
                                         [](const Listing& a, const Listing& b) { return a.lastUse < b.lastUse; });
    Drop(static_cast<std::size_t>(oldest - listings_.begin()), listing.watch);
  }
  listing.mark = ListingMark{++readings_, 0};
  listing.lastUse = ++uses_;
  listings_.push_back(std::move(listing));
}

void ListingCache::Release(int watch) {
  if (watch < 0 || inotify_ < 0) return;
  if (std::none_of(listings_.begin(), listings_.end(), [&](const Listing& l) { return l.watch == watch; }))
    inotify_rm_watch(inotify_, watch);
}

void ListingCache::Forget(const std::string& dirHost) {
  for (std::size_t i = listings_.size(); i-- > 0;)
    if (listings_[i].dirHost == dirHost) Drop(i);
}

// A watch is shared by every listing of its directory (another path to it): it goes with
// the last of them, unless a new listing of it is about to be kept (spared).
void ListingCache::Drop(std::size_t index, int spared) {
  const int watch = listings_[index].watch;
  listings_.erase(listings_.begin() + static_cast<std::ptrdiff_t>(index));
  if (watch != spared) Release(watch);
}

ListingMark ListingCache::MarkOf(const std::string& dirHost) {
  for (Listing& l : listings_) {
    if (l.dirHost != dirHost) continue;
    l.marked = l.changedNames.size();
    return l.mark;
  }
  return {};
}

std::optional<std::vector<std::string>> ListingCache::ChangedSince(const std::string& dirHost,
                                                                   const ListingMark& mark) const {
  for (const Listing& l : listings_) {
    if (l.dirHost != dirHost) continue;
    if (mark.reading == 0 || l.mark.reading != mark.reading || mark.changes > l.changedNames.size())
      return std::nullopt;
    return std::vector<std::string>(l.changedNames.begin() + static_cast<std::ptrdiff_t>(mark.changes),
                                    l.changedNames.end());
  }
  return std::nullopt;
}

void ListingCache::NoteChanged(Listing& l, const std::string& name) {
  // One file written piece by piece is one change, unless a mark was handed out between.
  if (l.changedNames.size() > l.marked && l.changedNames.back() == name) return;
  if (l.changedNames.size() >= kMaxChangedNames) {
    l.mark = ListingMark{++readings_, 0};  // a panel is better off reading it whole
    l.changedNames.clear();
    l.marked = 0;
    return;
  }
  l.changedNames.push_back(name);
  l.mark.changes = l.changedNames.size();
}

// One name made (added) or gone in a watched directory. A new link that leads out of the
// drive is not there, as in a reading.
void ListingCache::TakeIn(Listing& l, const std::string& name, bool added) {
  const std::string path = ChildPath(l.dirHost, name);
  std::erase_if(l.links, [&](const Listing::Link& k) { return k.path == path; });
  if (added) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      added = false;  // gone again: its own event follows
    } else if (S_ISLNK(st.st_mode)) {
      const auto real = RealPath(path);
      added = real && Beneath(*real, l.rootReal);
      l.links.push_back({path, added});
    }
  }
  if (l.names.use_count() > 1) l.names = std::make_shared<DosNameTable>(*l.names);  // a caller still reads it
  const DosNameTable::Change change = added ? l.names->Insert(name) : l.names->Erase(name);
  if (change == DosNameTable::Change::all) {
    l.mark = ListingMark{++readings_, 0};  // other names moved: a panel reads it whole
    l.changedNames.clear();
    l.marked = 0;
    return;
  }
  // A name made again over one of the same name (a rename onto it) is a change too.
  NoteChanged(l, name);
}

void ListingCache::TakeInEvents() {
  if (inotify_ < 0) return;
  alignas(inotify_event) std::array<char, 16384> buffer;
  for (;;) {
    const ssize_t n = read(inotify_, buffer.data(), buffer.size());
    if (n <= 0) return;  // EAGAIN: nothing more
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer.data() + at, sizeof event);
      const char* name = buffer.data() + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      if (event.mask & IN_Q_OVERFLOW) {
        // Events were lost: nothing watched can be trusted.
        for (std::size_t i = listings_.size(); i-- > 0;)
          if (listings_[i].watch >= 0) Drop(i);
        continue;
      }
      for (std::size_t i = listings_.size(); i-- > 0;) {
        Listing& l = listings_[i];
        if (l.watch != event.wd) continue;
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
          Drop(i);
        } else if (event.len > 0) {
          const std::string entry(name, strnlen(name, event.len));
          if (event.mask & kNameEvents) {
            TakeIn(l, entry, (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0);
          } else {
            NoteChanged(l, entry);
          }
        }
      }
    }
  }
}

}  // namespace tol::dos
