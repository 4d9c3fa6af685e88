// Host directory entries as DOS sees them: their attribute byte and size, host paths
// built from a root and names below it, and whether a path stays beneath a root.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tol::dos {

// Attribute byte bits.
inline constexpr std::uint8_t attrReadOnly = 0x01;
inline constexpr std::uint8_t attrHidden = 0x02;
inline constexpr std::uint8_t attrSystem = 0x04;
inline constexpr std::uint8_t attrVolume = 0x08;
inline constexpr std::uint8_t attrDirectory = 0x10;
inline constexpr std::uint8_t attrArchive = 0x20;

inline constexpr std::uint32_t kMaxReportedSize = 0xFFFFFFFF;  // larger files report this

struct HostStat {
  bool exists = false;
  struct stat st {};
  std::uint8_t attribute = 0;
};

// Attribute byte of a host entry: directories 10h; regular files carry archive 20h;
// anything else (devices, sockets, pipes) is a system file; dot-files are hidden; a file
// the user may not write is read-only. hostName: the entry's name ("" for "." and "..").
HostStat StatEntry(const std::string& path, const std::string& hostName);
// The same for an entry of an open directory (one path step instead of the whole path),
// with the process's user and groups looked up once for a whole directory.
struct HostIdentity {
  uid_t user = 0;
  std::vector<gid_t> groups;  // the effective group first
  static HostIdentity OfProcess();
};
HostStat StatEntryAt(int directoryFd, const std::string& hostName, const HostIdentity& identity);
// Size as DOS reports it: 0 for anything but a regular file, saturated at 32 bits.
std::uint32_t ReportedSize(const struct stat& st);

std::string JoinHost(const std::string& root, const std::vector<std::string>& parts);
std::string ChildPath(const std::string& dir, const std::string& name);

std::optional<std::string> RealPath(const std::string& path);
// A resolved host path lies in or below a resolved root.
bool Beneath(const std::string& real, const std::string& rootReal);
// An entry of a directory that lies beneath the root stays beneath it unless it is a
// symbolic link that leads out. A link whose target cannot be resolved (dangling, a loop)
// cannot be shown to stay inside and counts as leading out.
bool StaysBeneath(const std::string& path, const std::string& rootReal);
// The host object behind an open descriptor is the one that was looked up.
bool SameObject(int fd, const struct stat& checked);

// Names of a host directory without "." and ".."; errno on failure, else 0. mayBeLink,
// when given, gets one flag a name: false where the directory says the entry is no
// symbolic link (so that a caller can pass over its lstat).
int ReadHostDirectory(const std::string& dir, std::vector<std::string>& names,
                      std::vector<bool>* mayBeLink = nullptr);
// The same for an open directory (which stays open).
int ReadHostDirectoryAt(int directoryFd, std::vector<std::string>& names, std::vector<bool>* mayBeLink = nullptr);

// A file time in nanoseconds.
std::int64_t NanosecondsOf(const timespec& t);

}  // namespace tol::dos
