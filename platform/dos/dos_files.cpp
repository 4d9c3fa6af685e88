// Files by handle and by name: create, open, the handle calls, delete and rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/dos/dos.h"

namespace tol::dos {
namespace {

// Copies a regular file to a new name (which must not exist) with its mode and time, then
// removes the original; errno of the first failure, the new file removed again then.
int MoveAcrossFileSystems(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st {};
  if (fstat(in, &st) != 0) {
    const int err = errno;
    close(in);
    return err;
  }
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    const int err = errno;
    close(in);
    return err;
  }
  int err = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += w;
    }
    if (err != 0) break;
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (err == 0) futimens(out, times);
  if (close(out) != 0 && err == 0) err = errno;
  close(in);
  if (err == 0 && unlink(from.c_str()) != 0) err = errno;
  if (err != 0) unlink(to.c_str());
  return err;
}

// rename that never replaces what is at the new name (a link there is not followed, nor
// swapped for the file); file systems without the flag get a check just before.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat st {};
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(from.c_str(), to.c_str());
}

}  // namespace

Step Dos::OpenAttempt(std::string_view path, AccessMode mode, int& handle, bool readOnlyFallback) {
  HostTarget t;
  std::uint8_t drive = currentDrive_;
  Step s = Resolve(path, false, t, dosErrFileNotFound, drive);
  if (s.Failed()) return s;
  if (t.trailingSeparator) return Error(dosErrPathNotFound);
  if (!t.NamesEntry()) return Error(dosErrAccessDenied);
  if (!t.entry) return Error(dosErrFileNotFound);
  // Directories, and devices or pipes, which could block or never end, are no files here.
  if (t.stat.attribute & (attrDirectory | attrSystem)) return Error(dosErrAccessDenied);
  if (mode != AccessMode::read && (t.stat.attribute & attrReadOnly)) return Error(dosErrAccessDenied);
  return files_.Open(t.hostPath, t.stat.st, drive, std::string(path), mode, readOnlyFallback, handle);
}

int Dos::CreateFile(std::string_view path) {
  int handle = kNoHandle;
  Perform("Rewrite", path, [&]() -> Step {
    HostTarget t;
    std::uint8_t drive = currentDrive_;
    Step s = Resolve(path, true, t, dosErrPathNotFound, drive);
    if (s.Failed()) return s;
    if (t.trailingSeparator) return Error(dosErrPathNotFound);
    if (!t.NamesEntry()) return Error(dosErrAccessDenied);
    if (t.entry && (t.stat.attribute & (attrDirectory | attrReadOnly | attrSystem))) return Error(dosErrAccessDenied);
    return files_.Create(t.hostPath, t.entry ? &t.stat.st : nullptr, drive, std::string(path), handle);
  });
  return handle;
}

int Dos::OpenFile(std::string_view path, AccessMode mode) {
  int handle = kNoHandle;
  Perform("Reset", path, [&]() -> Step { return OpenAttempt(path, mode, handle); });
  return handle;
}

int Dos::OpenFile(std::string_view path) {
  int handle = kNoHandle;
  Perform("Reset", path, [&]() -> Step {
    Step s = OpenAttempt(path, AccessMode::readWrite, handle, true);
    if (!s.critical && s.error == dosErrAccessDenied) s = OpenAttempt(path, AccessMode::read, handle);
    return s;
  });
  return handle;
}

// Each handle call looks the handle up again on every attempt: a retry finds it as the
// critical-error handler left it.
std::size_t Dos::ReadFile(int handle, void* buffer, std::size_t count) {
  std::size_t done = 0;
  Perform("BlockRead", files_.DosPathOf(handle), [&]() -> Step { return files_.Read(handle, buffer, count, done); });
  return done;
}

std::size_t Dos::WriteFile(int handle, const void* buffer, std::size_t count) {
  std::size_t done = 0;
  const auto outcome = Perform("BlockWrite", files_.DosPathOf(handle),
                               [&]() -> Step { return files_.Write(handle, buffer, count, verify_, done); });
  if (outcome == Outcome::ignored) return count;
  return done;
}

std::int64_t Dos::SeekFile(int handle, std::int64_t offset, SeekOrigin origin) {
  std::int64_t position = -1;
  Perform("Seek", files_.DosPathOf(handle), [&]() -> Step { return files_.Seek(handle, offset, origin, position); });
  return position;
}

std::uint32_t Dos::FileSize(int handle) {
  std::uint32_t size = 0;
  Perform("FileSize", files_.DosPathOf(handle), [&]() -> Step { return files_.Size(handle, size); });
  return size;
}

bool Dos::CloseFile(int handle) {
  bool released = false;
  return Perform("Close", files_.DosPathOf(handle), [&]() -> Step { return files_.Close(handle, released); }) !=
         Outcome::failed;
}

bool Dos::DeleteFile(std::string_view path) {
  return Perform("Erase", path, [&]() -> Step {
           HostTarget t;
           std::uint8_t drive = currentDrive_;
           Step s = Resolve(path, true, t, dosErrFileNotFound, drive);
           if (s.Failed()) return s;
           if (t.trailingSeparator) return Error(dosErrPathNotFound);
           if (!t.NamesEntry()) return Error(dosErrAccessDenied);
           if (!t.entry) return Error(dosErrFileNotFound);
           if (t.stat.attribute & (attrDirectory | attrReadOnly)) return Error(dosErrAccessDenied);
           if (unlink(t.hostPath.c_str()) != 0) return HostFailure(errno, true, drive, t.hostPath, false);
           return Ok();
         }) != Outcome::failed;
}

bool Dos::RenameFile(std::string_view oldPath, std::string_view newPath) {
  return Perform("Rename", oldPath, [&]() -> Step {
           HostTarget from, to;
           std::uint8_t drive = currentDrive_;
           Step s = Resolve(oldPath, true, from, dosErrFileNotFound, drive);
           if (s.Failed()) return s;
           if (from.trailingSeparator) return Error(dosErrPathNotFound);
           if (!from.NamesEntry()) return Error(dosErrAccessDenied);
           if (!from.entry) return Error(dosErrFileNotFound);
           DosPath p;
           s = Parse(newPath, p);
           if (s.error) return s;
           if (p.drive != drive) return Error(dosErrNotSameDevice);
           s = drives_[drive].Resolve(p, true, to, dosErrPathNotFound, false);
           if (s.Failed()) return s;
           if (to.trailingSeparator) return Error(dosErrPathNotFound);
           if (!to.NamesEntry()) return Error(dosErrAccessDenied);
           if (to.entry) return Error(dosErrAccessDenied);
           if (RenameNoReplace(from.hostPath, to.hostPath) == 0) return Ok();
           int err = errno;
           if (err == EEXIST) return Error(dosErrAccessDenied);  // a name the drive cannot show
           // One DOS drive may span several host file systems: a file is then moved by copying.
           if (err == EXDEV && (from.stat.attribute & (attrDirectory | attrSystem)) == 0) {
             err = MoveAcrossFileSystems(from.hostPath, to.hostPath);
             if (err == 0) return Ok();
           }
           return HostFailure(err, true, drive, from.hostPath, false);
         }) != Outcome::failed;
}

}  // namespace tol::dos
