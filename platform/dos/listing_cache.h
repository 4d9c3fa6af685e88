// Listings of the host directories a drive read last, with their 8.3 names. Every DOS
// call that names a file resolves it through its directory's 8.3 names, and a directory
// of many thousand files is costly to read and name again.
//
// On a local file system a listing is watched (inotify) from before it is read: every
// entry made, removed or renamed in the directory afterwards, by this program or any
// other, comes as an event, and the listing takes it in (one name more or fewer; the
// whole directory named again only when the change moves other aliases). Entries
// written to or given other attributes are noted too, so that a panel can tell which
// entries to look at again. Elsewhere
// (network and user-space file systems report no changes made by other machines) a
// listing is used again only while the directory's status (device, inode, modification
// and change times) is the one it was read under, and only when it was read at least a
// second after the directory last changed: file times move in coarse steps, and a
// change within the step of the one before would leave them as they were.
//
// The links of a listing are checked again on each use by the drive, since a link can
// come to lead out of the drive, or into it, without any change to its own directory.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/names.h"

namespace tol::dos {

// Where a kept listing stands: which reading it comes from, and how many single names it
// has taken in since.
struct ListingMark {
  std::uint64_t reading = 0;  // 0: no listing kept
  std::size_t changes = 0;
};

class ListingCache {
 public:
  ListingCache() = default;
  ~ListingCache();
  ListingCache(ListingCache&& other) noexcept;
  ListingCache& operator=(ListingCache&& other) noexcept;
  ListingCache(const ListingCache&) = delete;
  ListingCache& operator=(const ListingCache&) = delete;

  struct Listing {
    std::string dirHost;
    std::uint64_t device = 0, inode = 0;
    std::int64_t modified = 0, changed = 0;  // nanoseconds; used for listings not watched
    std::string rootReal;                    // of the drive that read it
    std::shared_ptr<DosNameTable> names;
    // The directory's links, and whether each led to a place in the drive (and is in
    // names) when the listing took it in.
    struct Link {
      std::string path;
      bool inside = false;
    };
    std::vector<Link> links;
    int watch = -1;                  // inotify watch descriptor, -1 for none
    ListingMark mark;
    std::vector<std::string> changedNames;  // host names changed since the reading, in order
    std::size_t marked = 0;                 // changedNames when the last mark was handed out
    std::uint64_t lastUse = 0;
  };

  // Takes in what the watches report; then the listing of dirHost read by a drive with
  // this resolved root, if one is kept and the directory (its status now: dir) is still
  // the one it was read from.
  Listing* Find(const std::string& dirHost, const struct stat& dir, const std::string& rootReal);
  // Starts watching an open directory before it is read; -1 when it cannot be watched
  // (no inotify, a file system that does not report every change).
  int Watch(int directoryFd);
  // Keeps a listing just read (watch from Watch, or -1), in place of any earlier one of
  // its directory; a listing not watched only when it was read at least a second after
  // the directory last changed (readAt: when the reading began).
  void Keep(Listing listing, std::int64_t readAt);
  // Ends a watch from Watch whose reading failed (unless a kept listing shares it).
  void Release(int watch);
  // Forgets the listing of a directory (a link in it no longer checks out).
  void Forget(const std::string& dirHost);

  // Where the kept listing of dirHost stands, without taking in anything new.
  ListingMark MarkOf(const std::string& dirHost);
  // Host names of dirHost's entries made, removed, replaced, written to or given other
  // attributes since mark; nothing when the listing was read again or named again
  // meanwhile, or is not kept.
  std::optional<std::vector<std::string>> ChangedSince(const std::string& dirHost, const ListingMark& mark) const;

 private:
  void TakeInEvents();
  void TakeIn(Listing& l, const std::string& name, bool added);
  void NoteChanged(Listing& l, const std::string& name);
  void Drop(std::size_t index, int spared = -1);
  void Close();

  static constexpr std::size_t kListings = 8;
  std::vector<Listing> listings_;
  std::uint64_t uses_ = 0;
  std::uint64_t readings_ = 0;
  int inotify_ = -1;  // opened with the first watch
  bool inotifyFailed_ = false;
};

}  // namespace tol::dos
