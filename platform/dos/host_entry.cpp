#include "platform/dos/host_entry.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tol::dos {
namespace {

// The user may write to the file by its permission bits (the owner's, the group's or the
// others', whichever class the user falls in; the super-user is judged the same way).
bool Writable(const struct stat& st, const HostIdentity& id) {
  if (st.st_uid == id.user) return (st.st_mode & S_IWUSR) != 0;
  for (gid_t g : id.groups)
    if (g == st.st_gid) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

// Attributes from the entry's own status (stat), or from the link's when it leads
// nowhere (lstat); nothing when neither is there.
HostStat Attributes(bool followed, bool linkOnly, const struct stat& st, const std::string& hostName,
                    const HostIdentity& id) {
  HostStat h;
  h.st = st;
  if (followed) {
    h.exists = true;
    if (S_ISDIR(st.st_mode)) {
      h.attribute = attrDirectory;
    } else if (S_ISREG(st.st_mode)) {
      h.attribute = attrArchive;
      if (!Writable(st, id)) h.attribute |= attrReadOnly;
    } else {
      h.attribute = attrSystem;
    }
  } else if (linkOnly) {
    h.exists = true;
    h.attribute = attrSystem;
  }
  if (!hostName.empty() && hostName.front() == '.') h.attribute |= attrHidden;
  return h;
}

}  // namespace

HostIdentity HostIdentity::OfProcess() {
  HostIdentity id;
  id.user = geteuid();
  id.groups.push_back(getegid());
  gid_t groups[NGROUPS_MAX + 1];
  const int n = getgroups(NGROUPS_MAX, groups);
  for (int i = 0; i < n; ++i) id.groups.push_back(groups[i]);
  return id;
}

HostStat StatEntry(const std::string& path, const std::string& hostName) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return Attributes(true, false, st, hostName, HostIdentity::OfProcess());
  const bool link = lstat(path.c_str(), &st) == 0;
  return Attributes(false, link, st, hostName, HostIdentity{});
}

HostStat StatEntryAt(int directoryFd, const std::string& hostName, const HostIdentity& identity) {
  struct stat st {};
  if (fstatat(directoryFd, hostName.c_str(), &st, 0) == 0) return Attributes(true, false, st, hostName, identity);
  const bool link = fstatat(directoryFd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  return Attributes(false, link, st, hostName, identity);
}

std::uint32_t ReportedSize(const struct stat& st) {
  if (!S_ISREG(st.st_mode) || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size) > kMaxReportedSize ? kMaxReportedSize
                                                                   : static_cast<std::uint32_t>(st.st_size);
}

std::string JoinHost(const std::string& root, const std::vector<std::string>& parts) {
  std::string path = root;
  for (const auto& p : parts) {
    if (path.empty() || path.back() != '/') path += '/';
    path += p;
  }
  return path.empty() ? std::string("/") : path;
}

std::string ChildPath(const std::string& dir, const std::string& name) {
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::optional<std::string> RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

bool Beneath(const std::string& real, const std::string& rootReal) {
  if (rootReal == "/") return true;
  return real.compare(0, rootReal.size(), rootReal) == 0 &&
         (real.size() == rootReal.size() || real[rootReal.size()] == '/');
}

bool StaysBeneath(const std::string& path, const std::string& rootReal) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISLNK(st.st_mode)) return true;
  const auto real = RealPath(path);
  return real && Beneath(*real, rootReal);
}

bool SameObject(int fd, const struct stat& checked) {
  struct stat st {};
  return fstat(fd, &st) == 0 && st.st_dev == checked.st_dev && st.st_ino == checked.st_ino;
}

namespace {

int ReadOpenDirectory(DIR* d, std::vector<std::string>& names, std::vector<bool>* mayBeLink) {
  errno = 0;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
    if (mayBeLink) mayBeLink->push_back(e->d_type == DT_LNK || e->d_type == DT_UNKNOWN);
  }
  const int err = errno;
  closedir(d);
  return err;
}

}  // namespace

int ReadHostDirectory(const std::string& dir, std::vector<std::string>& names, std::vector<bool>* mayBeLink) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return errno;
  return ReadOpenDirectory(d, names, mayBeLink);
}

int ReadHostDirectoryAt(int directoryFd, std::vector<std::string>& names, std::vector<bool>* mayBeLink) {
  const int fd = fcntl(directoryFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    const int err = errno;
    close(fd);
    return err;
  }
  return ReadOpenDirectory(d, names, mayBeLink);
}

std::int64_t NanosecondsOf(const timespec& t) {
  constexpr std::int64_t kNsPerSecond = 1'000'000'000;
  return static_cast<std::int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

}  // namespace tol::dos
