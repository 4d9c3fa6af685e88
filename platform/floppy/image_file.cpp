#include "platform/floppy/image_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tol::floppy {

namespace {

constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kPermissionBits = 07777;
constexpr size_t kHeadBytes = 64 * 1024;             // what the codec choice looks at
constexpr off_t kMaxImageBytes = 64 * 1024 * 1024;   // far above any floppy image
// Another program holds its lock only for one write; waiting longer means it hangs.
constexpr auto kLockWait = std::chrono::seconds(2);
constexpr auto kLockRetry = std::chrono::milliseconds(1);
constexpr int kTempAttempts = 100;

std::string ErrnoText(const std::string& what, const std::string& path, int error = errno) {
  return what + " " + path + ": " + std::strerror(error);
}

int64_t Ns(const struct timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool ReadAll(int fd, std::vector<uint8_t>& out) {
  size_t got = 0;
  for (;;) {
    if (got == out.size()) out.resize(out.size() + kHeadBytes);
    const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got > size_t(kMaxImageBytes)) break;
  }
  out.resize(got);
  return true;
}

bool WriteAllAt(int fd, uint64_t offset, const uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The file a rewrite replaces: the target of a symbolic link, not the link.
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

}  // namespace

// An advisory lock on the whole file for as long as the object lives: an
// open-file-description lock where the file system has them (they also
// keep two drives of one program apart), else flock.
class ImageFile::Lock {
 public:
  Lock(int fd, bool exclusive) : fd_(fd) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    struct flock range {};
    range.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
    range.l_whence = SEEK_SET;
    for (;;) {
      if (::fcntl(fd_, F_OFD_SETLK, &range) == 0) {
        held_ = Kind::Ofd;
        return;
      }
      if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) break;
      if (errno != EAGAIN && errno != EACCES && errno != EINTR) return;
      if (std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::sleep_for(kLockRetry);
    }
    for (;;) {
      if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
        held_ = Kind::Flock;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) {
        held_ = Kind::Unsupported;  // no locks here at all: go on without
        return;
      }
      if (std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::sleep_for(kLockRetry);
    }
  }
  ~Lock() {
    if (held_ == Kind::Ofd) {
      struct flock range {};
      range.l_type = F_UNLCK;
      range.l_whence = SEEK_SET;
      ::fcntl(fd_, F_OFD_SETLK, &range);
    } else if (held_ == Kind::Flock) {
      ::flock(fd_, LOCK_UN);
    }
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  bool held() const { return held_ != Kind::None; }

 private:
  enum class Kind { None, Ofd, Flock, Unsupported };
  int fd_;
  Kind held_ = Kind::None;
};

ImageFile::Stamp ImageFile::StampOfPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, Ns(st.st_mtim), Ns(st.st_ctim), st.st_mode};
}

ImageFile::Stamp ImageFile::StampOfFd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, Ns(st.st_mtim), Ns(st.st_ctim), st.st_mode};
}

std::unique_ptr<ImageFile> ImageFile::Open(const std::string& path, std::string* error) {
  std::unique_ptr<ImageFile> image(new ImageFile());
  image->path_ = path;
  image->Load(error);
  return image;
}

ImageFile::~ImageFile() {
  Flush();
  if (fd_ >= 0) ::close(fd_);
}

void ImageFile::SetLoadHook(std::function<void(Disk&, const TrdGeometry&)> hook) {
  loadHook_ = std::move(hook);
  if (loadHook_ && disk_) loadHook_(*disk_, codec_->geometry());
}

void ImageFile::Flush() {
  if (fd_ >= 0 && dirty_) ::fsync(fd_);
  dirty_ = false;
}

void ImageFile::Load(std::string* error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  usable_ = true;
  createdHere_ = false;
  auto unusable = [&](const std::string& message) {
    if (error) *error = message;
    usable_ = false;
    if (!codec_) codec_ = ChooseCodec(path_, {});
    ReplaceDisk(codec_->Blank(), true);
  };
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    // No file (yet): a blank disk; formatting it creates the file.
    stamp_ = {};
    codec_ = ChooseCodec(path_, {});
    ReplaceDisk(codec_->Blank(), false);
    return;
  }
  stamp_ = StampOfPath(path_);
  if (!S_ISREG(st.st_mode)) return unusable("not a disk image file: " + path_);
  // Write protection follows the permission bits (root could write anyway).
  const bool writable = (st.st_mode & kAnyWrite) != 0;
  int fd = ::open(path_.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  bool protect = !writable;
  if (fd < 0 && writable) {
    // Not writable for us after all (read-only file system, someone else's file).
    fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    protect = true;
  }
  if (fd < 0) return unusable(ErrnoText("cannot open", path_));
  fd_ = fd;
  std::vector<uint8_t> bytes;
  {
    Lock shared(fd_, false);  // a writer's sector is read whole or not at all
    stamp_ = StampOfFd(fd_);
    if (!ReadAll(fd_, bytes)) return unusable(ErrnoText("cannot read", path_));
  }
  if (bytes.size() > size_t(kMaxImageBytes)) return unusable("not a disk image file: " + path_ + ": too large");
  codec_ = ChooseCodec(path_, std::span<const uint8_t>(bytes).first(std::min(bytes.size(), kHeadBytes)));
  if (bytes.empty()) {
    ReplaceDisk(codec_->Blank(), protect);
    return;
  }
  std::string reason;
  std::unique_ptr<Disk> disk = codec_->Decode(bytes, reason);
  if (!disk) return unusable("not a disk image file: " + path_ + (reason.empty() ? "" : ": " + reason));
  ReplaceDisk(std::move(disk), protect || !codec_->CanWrite());
}

void ImageFile::ReplaceDisk(std::unique_ptr<Disk> fresh, bool protect) {
  fresh->SetWriteProtected(protect);
  fresh->SetObserver(this);
  if (disk_)
    *disk_ = std::move(*fresh);  // the drives keep pointing at the same disk
  else
    disk_ = std::move(fresh);
  if (loadHook_) loadHook_(*disk_, codec_->geometry());
}

bool ImageFile::Refresh() {
  const bool changed = StampOfPath(path_) != stamp_;
  if (!changed && !reloadOwn_) return false;
  // Either someone else changed the file, or the disk holds a change of ours
  // that the file did not take: the disk shows the file as it now is.
  reloadOwn_ = false;
  std::string error;
  Load(&error);
  if (!error.empty()) lastError_ = error;
  if (changed) writeFence_ = true;
  return changed;
}

void ImageFile::SectorRead(unsigned cylinder, unsigned side) {
  if (cylinder == 0 && side == 0) writeFence_ = false;
}

bool ImageFile::SectorWritten(const Disk&, unsigned cylinder, unsigned side, unsigned index) {
  std::vector<FilePatch> patches;
  if (fd_ >= 0 && codec_->PatchSector(*disk_, cylinder, side, index, patches)) return Store(&patches);
  return Store(nullptr);
}

bool ImageFile::TrackFormatted(const Disk&, unsigned cylinder, unsigned side) {
  std::vector<FilePatch> patches;
  if (fd_ >= 0 && codec_->PatchTrack(*disk_, cylinder, side, patches)) return Store(&patches);
  return Store(nullptr);
}

void ImageFile::Fail(const std::string& message) {
  lastError_ = message;
  reloadOwn_ = true;  // the disk in memory holds a change the file has not
}

void ImageFile::WriteFailed(const std::string& message) {
  Fail(message);
  if (fd_ < 0) return;
  if (createdHere_ && StampOfPath(path_).ino == StampOfFd(fd_).ino) {
    // An image this program created and could not finish is no image: it goes again.
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    createdHere_ = false;
    dirty_ = false;
    stamp_ = {};
    return;
  }
  stamp_ = StampOfFd(fd_);
}

bool ImageFile::Store(const std::vector<FilePatch>* patches) {
  if (!usable_) {
    Fail("not a disk image file: " + path_);
    return false;
  }
  if (writeFence_) {
    Fail(path_ + " was changed by another program; the disk must be read again before it is written");
    return false;
  }
  if (patches != nullptr && patches->empty()) return true;
  if (fd_ < 0) return WriteWhole();  // a new file: nothing to lock yet
  Lock lock(fd_, true);
  if (!lock.held()) {
    Fail("cannot lock " + path_ + ": another program keeps it locked");
    return false;
  }
  if (StampOfPath(path_) != stamp_) {
    // Someone else wrote it since we read it: refused, and seen as a disk change next time.
    lastError_ = path_ + " was changed by another program; the write was refused";
    return false;
  }
  return patches != nullptr ? WritePatches(*patches) : WriteWhole();
}

bool ImageFile::WritePatches(const std::vector<FilePatch>& patches) {
  for (const FilePatch& p : patches)
    if (!WriteAllAt(fd_, p.offset, p.bytes.data(), p.bytes.size())) {
      WriteFailed(ErrnoText("cannot write", path_));
      return false;
    }
  dirty_ = true;
  stamp_ = StampOfFd(fd_);
  return true;
}

bool ImageFile::WriteWhole() {
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!codec_->Encode(*disk_, bytes, reason)) {
    Fail(path_ + ": " + reason);
    return false;
  }
  const bool existed = fd_ >= 0;
  const std::string target = existed ? RealTarget(path_) : path_;
  // A new file beside the old one: the old stays whole until the new one is.
  int temp = -1;
  std::string tempPath;
  const std::string base = DirectoryOf(target) + "/." + target.substr(target.rfind('/') + 1) + ".new";
  for (int attempt = 0; attempt < kTempAttempts && temp < 0; ++attempt) {
    tempPath = base + std::to_string(::getpid()) + "_" + std::to_string(attempt);
    temp = ::open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (temp < 0 && errno != EEXIST) break;
  }
  if (temp < 0) {
    // No room for a second file (a directory we may not write): change the file itself.
    if (existed) return WriteWholeInPlace(bytes);
    Fail(ErrnoText("cannot create", path_));
    return false;
  }
  const auto discard = [&](const std::string& message) {
    ::close(temp);
    ::unlink(tempPath.c_str());
    WriteFailed(message);
    return false;
  };
  if (!WriteAllAt(temp, 0, bytes.data(), bytes.size())) return discard(ErrnoText("cannot write", path_));
  if (existed) {
    ::fchmod(temp, stamp_.mode & kPermissionBits);
    if (::rename(tempPath.c_str(), target.c_str()) != 0) return discard(ErrnoText("cannot replace", path_));
  } else {
    // Only where nothing appeared in the meantime.
    if (::link(tempPath.c_str(), target.c_str()) != 0) {
      const int e = errno;
      if (e == EEXIST) {
        ::close(temp);
        ::unlink(tempPath.c_str());
        lastError_ = path_ + " was created by another program; the write was refused";
        return false;
      }
      return discard(ErrnoText("cannot create", path_, e));
    }
    ::unlink(tempPath.c_str());
    createdHere_ = true;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = temp;
  dirty_ = true;
  stamp_ = StampOfFd(fd_);
  return true;
}

bool ImageFile::WriteWholeInPlace(const std::vector<uint8_t>& bytes) {
  if (!WriteAllAt(fd_, 0, bytes.data(), bytes.size()) || ::ftruncate(fd_, static_cast<off_t>(bytes.size())) != 0) {
    WriteFailed(ErrnoText("cannot write", path_));
    return false;
  }
  dirty_ = true;
  stamp_ = StampOfFd(fd_);
  return true;
}

}  // namespace tol::floppy
