// One DOS drive letter on the host: the host directory that is its root, its current
// directory, or a floppy unit that holds no DOS disk. It resolves DOS paths to host
// targets beneath the root (links that lead out are not there), lists host directories
// with their 8.3 names, and changes, makes and removes directories.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_path.h"
#include "platform/dos/host_entry.h"
#include "platform/dos/listing_cache.h"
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
  Step List(const std::string& dirHost, std::shared_ptr<const DosNameTable>& names) const;
  // Where the kept listing of a directory stands (see ListingCache), without reading it.
  ListingMark MarkOf(const std::string& dirHost) const { return listings_.MarkOf(dirHost); }
  // Host names of a directory that were made, removed or replaced since mark, as far as
  // its kept listing has taken them in; nothing when the directory must be read whole.
  // names receives the listing as it stands now.
  std::optional<std::vector<std::string>> ChangedSince(const std::string& dirHost, const ListingMark& mark,
                                                       std::shared_ptr<const DosNameTable>& names) const;
  // The directories of the first count parts of a parsed path, from the root or the
  // current directory; the result still lies beneath the root.
  Step Walk(const DosPath& p, std::size_t count, std::vector<std::string>& dir) const;
  // Drive check, walk and lookup of the final component. invalidName: the error for a
  // final component that is no valid name.
  Step Resolve(const DosPath& p, bool write, HostTarget& t, DosError invalidName, bool allowWildcards) const;
  // "DIR\SUB" for host names below the root, each component by its 8.3 name.
  std::string DosDirectoryText(const std::vector<std::string>& dir) const;

  // The directory a path names (all its parts), listed; dirHost receives its host path.
  Step ListDirectory(const DosPath& p, std::string& dirHost, std::shared_ptr<const DosNameTable>& names) const;
  // The host directory a path names, for a change of directory (not yet made).
  Step FindDirectory(const DosPath& p, std::vector<std::string>& dir) const;
  Step MakeDirectory(const DosPath& p) const;
  Step RemoveDirectory(const DosPath& p) const;

 private:
  std::string RootReal() const;
  Step ReadListing(const std::string& dirHost, std::shared_ptr<const DosNameTable>& names) const;

  mutable ListingCache listings_;

  std::uint8_t index_;
  std::string root_;
  std::vector<std::string> cwd_;
  bool floppyImage_ = false;
};

}  // namespace tol::dos
