#include "toldisk/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tol::toldisk {
namespace {

constexpr int kTempAttempts = 100;
constexpr char kTempTag[] = ".toldisk-";   // .NAME.toldisk-PID-N

std::string ErrnoText(const std::string& path, int error = errno) { return path + ": " + std::strerror(error); }

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Removes the temporary files a killed run of ours left for this name (their
// process is gone).
void RemoveStaleTemps(const std::string& dir, const std::string& base) {
  const std::string prefix = "." + base + kTempTag;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n.compare(0, prefix.size(), prefix) != 0) continue;
    const long pid = std::strtol(n.c_str() + prefix.size(), nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlink((dir + "/" + n).c_str());
  }
  ::closedir(d);
}

}  // namespace

bool WriteHostFile(const std::string& path, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                   std::string& error) {
  if (path == "-") {
    if (!WriteAll(STDOUT_FILENO, a) || !WriteAll(STDOUT_FILENO, b)) {
      error = ErrnoText("standard output");
      return false;
    }
    return true;
  }
  // The file a link names is the one replaced; a device or pipe is written as it is.
  std::string target = path;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || !WriteAll(fd, a) || !WriteAll(fd, b)) {
      error = ErrnoText(path);
      if (fd >= 0) ::close(fd);
      return false;
    }
    ::close(fd);
    return true;
  }
  if (exists) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const std::string dir = DirectoryOf(target), base = BaseOf(target);
  RemoveStaleTemps(dir, base);
  std::string temp;
  int fd = -1;
  for (int n = 0; n < kTempAttempts && fd < 0; ++n) {
    temp = dir + "/." + base + kTempTag + std::to_string(::getpid()) + "-" + std::to_string(n);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = ErrnoText(path);
    return false;
  }
  if (exists) (void)::fchmod(fd, st.st_mode & 07777);  // the new file keeps the old one's permissions
  const bool ok = WriteAll(fd, a) && WriteAll(fd, b) && ::fsync(fd) == 0;
  const int writeError = errno;
  if (::close(fd) != 0 || !ok) {
    error = ErrnoText(path, ok ? errno : writeError);
    ::unlink(temp.c_str());  // ours; the old file is untouched
    return false;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    error = ErrnoText(path);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

ReadResult ReadHostFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out, std::string& error) {
  out.clear();
  const bool stdinput = path == "-";
  // A FIFO's open waits for its writer, as cat's does.
  const int fd = stdinput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = ErrnoText(path);
    return errno == ENOENT ? ReadResult::missing : ReadResult::failed;
  }
  auto done = [&](ReadResult r) {
    if (!stdinput) ::close(fd);
    return r;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return error = ErrnoText(path), done(ReadResult::failed);
  if (S_ISDIR(st.st_mode)) return error = path + ": a directory", done(ReadResult::failed);
  if (S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > limit) return done(ReadResult::tooLarge);
  // Room for a regular file's size (and the byte that says it grew), else for a piece
  // at a time, never for more than one byte past the limit.
  constexpr std::size_t kPiece = std::size_t(64) << 10;
  const std::size_t room = limit + 1;
  out.resize(std::min(room, S_ISREG(st.st_mode) ? std::size_t(st.st_size) + 1 : kPiece));
  std::size_t got = 0;
  while (got < room) {
    if (got == out.size()) out.resize(std::min(room, out.size() + std::max(out.size(), kPiece)));
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = ErrnoText(path);
      out.clear();
      return done(ReadResult::failed);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) {
    out.clear();
    return done(ReadResult::tooLarge);
  }
  out.resize(got);
  return done(ReadResult::ok);
}

}  // namespace tol::toldisk
