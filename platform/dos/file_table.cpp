#include "platform/dos/file_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/host_entry.h"

namespace tol::dos {
namespace {

constexpr mode_t kNewFileMode = 0666;

}  // namespace

FileTable::~FileTable() {
  for (auto& h : handles_)
    if (h) close(h->fd);
}

int FileTable::FreeHandle() const {
  for (int h = kFirstFileHandle; h < kHandleLimit; ++h)
    if (!handles_[static_cast<std::size_t>(h)]) return h;
  return kNoHandle;
}

FileTable::OpenFile* FileTable::Lookup(int handle) {
  if (handle < kFirstFileHandle || handle >= kHandleLimit) return nullptr;
  auto& slot = handles_[static_cast<std::size_t>(handle)];
  return slot ? &*slot : nullptr;
}

const FileTable::OpenFile* FileTable::Lookup(int handle) const {
  return const_cast<FileTable*>(this)->Lookup(handle);
}

std::string FileTable::DosPathOf(int handle) const {
  const OpenFile* f = Lookup(handle);
  return f != nullptr ? f->dosPath : std::string();
}

Step FileTable::Open(const std::string& hostPath, const struct stat& checked, std::uint8_t drive, std::string dosPath,
                     AccessMode mode, bool readOnlyFallback, int& handle) {
  const int h = FreeHandle();
  if (h == kNoHandle) return Error(dosErrTooManyOpenFiles);
  const int flags = (mode == AccessMode::read ? O_RDONLY : mode == AccessMode::write ? O_WRONLY : O_RDWR) | O_CLOEXEC;
  const int fd = open(hostPath.c_str(), flags);
  if (fd < 0 && errno == EROFS && readOnlyFallback) return Error(dosErrAccessDenied);
  if (fd < 0) return HostFailure(errno, mode != AccessMode::read, drive, hostPath, false);
  if (!SameObject(fd, checked)) {  // replaced since it was looked up (by a link leading out?)
    close(fd);
    return Error(dosErrFileNotFound);
  }
  handles_[static_cast<std::size_t>(h)] = OpenFile{fd, hostPath, std::move(dosPath), drive, mode};
  handle = h;
  return Ok();
}

Step FileTable::Create(const std::string& hostPath, const struct stat* existing, std::uint8_t drive,
                       std::string dosPath, int& handle) {
  const int h = FreeHandle();
  if (h == kNoHandle) return Error(dosErrTooManyOpenFiles);
  // A new name is created only where nothing is, so that no link is followed; an existing
  // file is cut only once the descriptor is known to be the file that was looked up.
  const int fd = existing != nullptr ? open(hostPath.c_str(), O_RDWR | O_CLOEXEC)
                                     : open(hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
  if (fd < 0 && errno == EEXIST) return Error(dosErrAccessDenied);  // a name the drive cannot show
  if (fd < 0) return HostFailure(errno, true, drive, hostPath, false);
  if (existing != nullptr && !SameObject(fd, *existing)) {
    close(fd);
    return Error(dosErrAccessDenied);
  }
  if (existing != nullptr && ftruncate(fd, 0) != 0) {
    const int err = errno;
    close(fd);
    return HostFailure(err, true, drive, hostPath, false);
  }
  handles_[static_cast<std::size_t>(h)] = OpenFile{fd, hostPath, std::move(dosPath), drive, AccessMode::readWrite};
  handle = h;
  return Ok();
}

Step FileTable::Read(int handle, void* buffer, std::size_t count, std::size_t& done) {
  const OpenFile* f = Lookup(handle);
  if (f == nullptr) return Error(dosErrInvalidHandle);
  if (f->mode == AccessMode::write) return Error(dosErrAccessDenied);
  auto* out = static_cast<unsigned char*>(buffer);
  while (done < count) {
    const ssize_t n = read(f->fd, out + done, count - done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return HostFailure(errno, false, f->drive, f->hostPath, false);
    }
    done += static_cast<std::size_t>(n);
  }
  return Ok();
}

Step FileTable::Write(int handle, const void* buffer, std::size_t count, bool verify, std::size_t& done) {
  const OpenFile* f = Lookup(handle);
  if (f == nullptr) return Error(dosErrInvalidHandle);
  if (f->mode == AccessMode::read) return Error(dosErrAccessDenied);
  if (count == 0) {
    const off_t here = lseek(f->fd, 0, SEEK_CUR);
    if (here < 0 || ftruncate(f->fd, here) != 0) return HostFailure(errno, true, f->drive, f->hostPath, false);
    return Ok();
  }
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (done < count) {
    const ssize_t n = write(f->fd, in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      if (DosErrorFromErrno(err, false) == dosErrShortWrite) return Error(dosErrShortWrite);
      return HostFailure(err, true, f->drive, f->hostPath, false);
    }
    if (n == 0) return Error(dosErrShortWrite);
    done += static_cast<std::size_t>(n);
  }
  if (verify && fdatasync(f->fd) != 0 && errno == EIO) return Critical(true, f->drive, critWriteFault, f->hostPath);
  return Ok();
}

Step FileTable::Seek(int handle, std::int64_t offset, SeekOrigin origin, std::int64_t& position) {
  const OpenFile* f = Lookup(handle);
  if (f == nullptr) return Error(dosErrInvalidHandle);
  const int whence = origin == SeekOrigin::start ? SEEK_SET : origin == SeekOrigin::current ? SEEK_CUR : SEEK_END;
  const off_t r = lseek(f->fd, static_cast<off_t>(offset), whence);
  if (r < 0) return Error(dosErrInvalidFunction);
  position = r;
  return Ok();
}

Step FileTable::Size(int handle, std::uint32_t& size) {
  const OpenFile* f = Lookup(handle);
  if (f == nullptr) return Error(dosErrInvalidHandle);
  struct stat st {};
  if (fstat(f->fd, &st) != 0) return HostFailure(errno, false, f->drive, f->hostPath, false);
  size = ReportedSize(st);
  return Ok();
}

Step FileTable::Close(int handle, bool& released) {
  // The host releases the descriptor even when closing reports an error, so a retry
  // after a write fault has nothing left to do.
  if (released) return Ok();
  OpenFile* f = Lookup(handle);
  if (f == nullptr) return Error(dosErrInvalidHandle);
  const OpenFile file = *f;
  handles_[static_cast<std::size_t>(handle)].reset();
  released = true;
  if (close(file.fd) != 0 && errno == EIO) return Critical(true, file.drive, critWriteFault, file.hostPath);
  return Ok();
}

}  // namespace tol::dos
