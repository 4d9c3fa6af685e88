#include "platform/floppy/new_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/floppy/fd_io.h"

namespace tol::floppy {

namespace {

constexpr int kNameAttempts = 100;
constexpr const char* kNewMark = ".new";

// ".NAME.new" for target DIR/NAME: what our names beside it begin with.
std::string NewPrefix(const std::string& target) { return "." + BaseNameOf(target) + kNewMark; }

// A name of ours beside the target that a killed run left: ".NAME.newPID_N"
// with PID no process has.
bool IsStaleName(const std::string& entry, const std::string& prefix) {
  if (entry.compare(0, prefix.size(), prefix) != 0) return false;
  const char* p = entry.c_str() + prefix.size();
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(p, &end, 10);
  if (end == p || *end != '_' || errno != 0 || pid <= 0) return false;
  const char* n = end + 1;
  if (*n == '\0') return false;
  for (; *n != '\0'; ++n)
    if (*n < '0' || *n > '9') return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string RealTarget(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out(real);
  std::free(real);
  return out;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SyncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string NewFileFailure(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT: return "the file system is full";
    case EACCES:
    case EPERM:
    case EROFS: return std::string("its directory takes no new file (") + std::strerror(error) + ")";
    default: return std::strerror(error);
  }
}

void RemoveStaleNewFiles(const std::string& target) {
  const std::string directory = DirectoryOf(target);
  const std::string prefix = NewPrefix(target);
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir))
    if (IsStaleName(e->d_name, prefix)) ::unlinkat(::dirfd(dir), e->d_name, 0);
  ::closedir(dir);
}

NewFile WriteNewFile(const std::string& target, std::span<const uint8_t> bytes, mode_t mode, bool replace,
                     bool durable) {
  NewFile out;
  const std::string directory = DirectoryOf(target);
  const auto fail = [&](int error, const std::string& reason) {
    if (out.fd >= 0) ::close(out.fd);
    out.fd = -1;
    out.error = error;
    out.reason = reason;
    return out;
  };
  // Unnamed until it is whole: a kill before then leaves nothing behind.
  out.fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  bool unnamed = out.fd >= 0;
  if (!unnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
    return fail(errno, "cannot write the image safely: " + NewFileFailure(errno));
  std::string named;
  if (!unnamed) {
    RemoveStaleNewFiles(target);
    const std::string base = directory + "/" + NewPrefix(target) + std::to_string(::getpid()) + "_";
    for (int attempt = 0; attempt < kNameAttempts && out.fd < 0; ++attempt) {
      named = base + std::to_string(attempt);
      out.fd = ::open(named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (out.fd < 0 && errno != EEXIST) break;
    }
    if (out.fd < 0) return fail(errno, "cannot write the image safely: " + NewFileFailure(errno));
  }
  const auto discard = [&](int error, const std::string& reason) {
    if (!named.empty()) ::unlink(named.c_str());
    return fail(error, reason);
  };
  if (replace) ::fchmod(out.fd, mode);   // exactly the old file's bits, whatever the umask
  if (!WriteAllAt(out.fd, 0, bytes.data(), bytes.size()))
    return discard(errno, "cannot write the image safely: " + NewFileFailure(errno));
  if (durable && ::fsync(out.fd) != 0) return discard(errno, "cannot write the image safely: " + NewFileFailure(errno));
  if (unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(out.fd);
    if (!replace) {
      // Only where nothing appeared in the meantime.
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return fail(errno, errno == EEXIST ? "exists" : "cannot create: " + NewFileFailure(errno));
      if (durable) SyncDirectory(directory);
      return out;
    }
    RemoveStaleNewFiles(target);
    const std::string base = directory + "/" + NewPrefix(target) + std::to_string(::getpid()) + "_";
    bool linked = false;
    for (int attempt = 0; attempt < kNameAttempts && !linked; ++attempt) {
      named = base + std::to_string(attempt);
      linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (!linked && errno != EEXIST) break;
    }
    if (!linked) {
      named.clear();
      return fail(errno, "cannot write the image safely: " + NewFileFailure(errno));
    }
  } else if (!replace) {
    const bool ok = ::link(named.c_str(), target.c_str()) == 0;
    const int error = errno;
    ::unlink(named.c_str());
    if (!ok) return fail(error, error == EEXIST ? "exists" : "cannot create: " + NewFileFailure(error));
    if (durable) SyncDirectory(directory);
    return out;
  }
  if (::rename(named.c_str(), target.c_str()) != 0) return discard(errno, "cannot replace: " + NewFileFailure(errno));
  if (durable) SyncDirectory(directory);
  return out;
}

}  // namespace tol::floppy
