// One DOS drive letter on the host: the host directory that is its root, its current
// directory, or a floppy unit that holds no DOS disk. It resolves DOS paths to host
// targets beneath the root (links that lead out are not there), lists host directories
// with their 8.3 names, and changes, makes and removes directories.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_path.h"
#include "platform/dos/host_entry.h"
#include "platform/dos/names.h"
#include "platform/dos/step.h"

namespace tol::dos {

inline constexpr std::size_t kMaxCurrentDirectory = 65;  // "C:\..." as GetCurrentDirectory gives it
inline constexpr std::size_t kMaxDirectoryAfterRoot = kMaxCurrentDirectory - 3;  // after "C:\"

// Where a DOS path leads: the containing directory and the final component.
struct HostTarget {
  std::vector<std::string> dir;     // host names of the containing directory below the root
  std::string dirHost;              // its host path
  std::string finalName;            // normalised final component; "." / ".." kept; empty for none
  bool trailingSeparator = false;   // the path ended in "\": it names a directory, no file
  std::optional<NamedEntry> entry;  // the existing entry of that name
  HostStat stat;                    // of the existing entry
  std::string hostPath;             // the entry's host path, or the one a new entry gets

  // The final component names an entry (not the drive, ".", or "..").
  bool NamesEntry() const { return !finalName.empty() && finalName != "." && finalName != ".."; }
};

class HostDrive {
 public:
  explicit HostDrive(std::uint8_t index = 0) : index_(index) {}

  // Host directory of the root; empty for a floppy unit (no DOS disk) or no drive.
  const std::string& Root() const { return root_; }
  void SetRoot(std::string root) { root_ = std::move(root); }
  // The floppy unit holds an image (a disk DOS cannot read) rather than nothing.
  void SetFloppyImage(bool present) { floppyImage_ = present; }
  // Host names of the current directory below the root.
  const std::vector<std::string>& Current() const { return cwd_; }
  void SetCurrent(std::vector<std::string> dir) { cwd_ = std::move(dir); }
  std::string CurrentHostDirectory() const { return root_.empty() ? std::string() : JoinHost(root_, cwd_); }

  // The drive answers: its root directory is there (else a critical error).
  Step Check(bool write) const;
  // A host directory of this drive with DOS names.
  Step List(const std::string& dirHost, std::vector<NamedEntry>& entries) const;
  // The directories of the first count parts of a parsed path, from the root or the
  // current directory; the result still lies beneath the root.
  Step Walk(const DosPath& p, std::size_t count, std::vector<std::string>& dir) const;
  // Drive check, walk and lookup of the final component. invalidName: the error for a
  // final component that is no valid name.
  Step Resolve(const DosPath& p, bool write, HostTarget& t, DosError invalidName, bool allowWildcards) const;
  // "DIR\SUB" for host names below the root, each component by its 8.3 name.
  std::string DosDirectoryText(const std::vector<std::string>& dir) const;

  // The directory a path names (all its parts), listed; dirHost receives its host path.
  Step ListDirectory(const DosPath& p, std::string& dirHost, std::vector<NamedEntry>& entries) const;
  // The host directory a path names, for a change of directory (not yet made).
  Step FindDirectory(const DosPath& p, std::vector<std::string>& dir) const;
  Step MakeDirectory(const DosPath& p) const;
  Step RemoveDirectory(const DosPath& p) const;

 private:
  std::string RootReal() const;
  Step ReadListing(const std::string& dirHost, std::vector<NamedEntry>& entries,
                   std::vector<std::string>& links) const;

  // Listings of the directories read last. Every DOS call that names a file resolves it
  // through its directory's 8.3 names, and a directory of many thousand files is costly
  // to read and name again. A listing is used again while the directory's status (device,
  // inode, modification and change times) is the one it was read under, and only when it
  // was read at least a second after the directory last changed: file times move in
  // coarse steps, and a change within the step of the one before would leave them as
  // they were. The links of a listing are checked again each time, since a link can come
  // to lead out of the drive without any change to its own directory.
  struct CachedListing {
    std::string dirHost;
    std::uint64_t device = 0, inode = 0;
    std::int64_t modified = 0, changed = 0;  // nanoseconds
    std::string rootReal;
    std::vector<NamedEntry> entries;
    std::vector<std::string> links;  // host paths of the links kept in entries
    std::uint64_t lastUse = 0;
  };
  static constexpr std::size_t kCachedListings = 8;
  mutable std::vector<CachedListing> listings_;
  mutable std::uint64_t listingUses_ = 0;

  std::uint8_t index_;
  std::string root_;
  std::vector<std::string> cwd_;
  bool floppyImage_ = false;
};

}  // namespace tol::dos
