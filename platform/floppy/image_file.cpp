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

#include "platform/floppy/new_file.h"
#include "platform/floppy/patch_journal.h"
#include "platform/floppy/fd_io.h"
#include "platform/floppy/formats/trdos_disk.h"

namespace tol::floppy {

namespace {

constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kPermissionBits = 07777;
constexpr size_t kHeadBytes = 64 * 1024;             // what the codec choice looks at
constexpr off_t kMaxImageBytes = 64 * 1024 * 1024;   // far above any floppy image
constexpr auto kLockRetry = std::chrono::milliseconds(2);
constexpr uint64_t kPageBytes = 4096;   // a write inside one page lands whole or not at all
constexpr const char* kInUse = "image is in use by another program";

std::string ErrnoText(const std::string& what, const std::string& path, int error = errno) {
  return what + " " + path + ": " + std::strerror(error);
}

int64_t Ns(const struct timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// The first `limit` bytes of a file of `fileBytes` (fewer when it is shorter).
bool ReadHead(int fd, size_t fileBytes, size_t limit, std::vector<uint8_t>& out) {
  out.resize(std::min(fileBytes, limit));
  size_t got = 0;
  if (!ReadAllAt(fd, 0, out.data(), out.size(), got)) return false;
  out.resize(got);
  return true;
}

bool ReadAll(int fd, std::vector<uint8_t>& out) {
  // One read of the file's size (and one more to see its end); a file that
  // grows meanwhile is read on up to the limit.
  struct stat st {};
  const size_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? size_t(st.st_size) : 0;
  out.resize(std::min(size, size_t(kMaxImageBytes)) + 1);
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

// Where a writer of `path` keeps its journal: beside the file a symbolic link
// leads to. (Without a link at the end the path names the journal's directory
// as well as the resolved one does.)
std::string JournalOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) return JournalPath(path);
  return JournalPath(RealTarget(path));
}

}  // namespace

// An advisory lock on the whole file for as long as the object lives: an
// open-file-description lock where the file system has them (they also
// keep two drives of one program apart), else flock.
class ImageFile::Lock {
 public:
  // Waits until `deadline` at most; a read-only descriptor takes a shared lock.
  Lock(int fd, bool exclusive, std::chrono::steady_clock::time_point deadline = {}) : fd_(fd) {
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
  // Lets any lock of the open file go (it may outlive the descriptor: a late reader keeps a copy).
  static void Unlock(int fd) {
    struct flock range {};
    range.l_type = F_UNLCK;
    range.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &range);
    ::flock(fd, LOCK_UN);
  }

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

struct ImageFile::LateFile {
  int fd = -1;
  Stamp stamp;
  bool lockHeld = false;  // the image holds the lock (or goes without): reads take none
  bool moved = false;     // a read found the file changed: the disk is loaded again
  explicit LateFile(int from) : fd(::fcntl(from, F_DUPFD_CLOEXEC, 0)) {}
  ~LateFile() {
    if (fd >= 0) ::close(fd);
  }
  LateFile(const LateFile&) = delete;
  LateFile& operator=(const LateFile&) = delete;
};

bool ImageFile::ReadLate(LateFile& late, uint64_t offset, std::span<uint8_t> out) {
  if (late.moved || late.fd < 0) return false;
  // A writer's change is read whole or not at all, as at the load; the
  // stamp, before and after, says the bytes are still the load's (its
  // change time is left out: a file put in this one's place changes that
  // of this one, not its bytes).
  const auto same = [&] {
    const Stamp now = StampOfFd(late.fd);
    return now.exists && now.dev == late.stamp.dev && now.ino == late.stamp.ino && now.size == late.stamp.size &&
           now.mtimeNs == late.stamp.mtimeNs;
  };
  std::unique_ptr<Lock> shared;
  if (!late.lockHeld) shared = std::make_unique<Lock>(late.fd, false, std::chrono::steady_clock::now() + kLockWait);
  size_t got = 0;
  if (same() && ReadAllAt(late.fd, offset, out.data(), out.size(), got) && got == out.size() && same()) return true;
  late.moved = true;
  return false;
}

void ImageFile::LateLockHeld(bool held) {
  if (late_) late_->lockHeld = held;
}

std::unique_ptr<ImageFile> ImageFile::Open(const std::string& path, std::string* error) {
  std::unique_ptr<ImageFile> image(new ImageFile());
  image->path_ = path;
  image->format_ = formats::DetectFormat({}, path);
  image->Load(error);
  return image;
}

ImageFile::~ImageFile() {
  if (inCommand_) DiscardCommand();
  Flush();
  if (fd_ >= 0) ::close(fd_);
}

void ImageFile::SetLoadHook(std::function<void(Disk&, const trdos::Geometry&)> hook) {
  loadHook_ = std::move(hook);
  if (loadHook_ && disk_) loadHook_(*disk_, layout_);
}

void ImageFile::Flush() {
  if (fd_ >= 0 && dirty_) ::fsync(fd_);
  dirty_ = false;
}

void ImageFile::Load(std::string* error) {
  commandLock_.reset();  // it belongs to the descriptor that goes now
  late_.reset();          // the disk it read for is replaced
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  usable_ = true;
  writable_ = false;
  pending_.clear();
  auto unusable = [&](const std::string& message) {
    if (error) *error = message;
    usable_ = false;
    late_.reset();
    ReplaceDisk(formats::CodecOf(format_).Blank(), true);
  };
  stamp_ = StampOfPath(path_);
  if (!stamp_.exists) {
    // No file (yet): a blank disk; formatting it creates the file.
    format_ = formats::DetectFormat({}, path_);
    ReplaceDisk(formats::CodecOf(format_).Blank(), false);
    return;
  }
  if (!S_ISREG(stamp_.mode)) return unusable("not a disk image file: " + path_);
  // Write protection follows the permission bits (root could write anyway).
  const bool writable = (stamp_.mode & kAnyWrite) != 0;
  int fd = ::open(path_.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  bool protect = !writable;
  if (fd < 0 && writable) {
    // Not writable for us after all (read-only file system, someone else's file).
    fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    protect = true;
  }
  if (fd < 0) return unusable(ErrnoText("cannot open", path_));
  fd_ = fd;
  writable_ = !protect;
  std::vector<uint8_t> bytes;
  bool halfDone = false;
  bool late = false;
  {
    // A writer's change is read whole or not at all.
    Lock shared(fd_, false, std::chrono::steady_clock::now() + kLockWait);
    stamp_ = StampOfFd(fd_);
    if (stamp_.size > kMaxImageBytes) return unusable("not a disk image file: " + path_ + ": too large");
    if (!ReadHead(fd_, size_t(stamp_.size), ImageCodec::kLateHeadBytes, bytes))
      return unusable(ErrnoText("cannot read", path_));
    // A journal while we hold the lock: its writer was stopped half way.
    halfDone = shared.held() && ::access(JournalOf(path_).c_str(), F_OK) == 0;
    format_ = formats::DetectFormat(bytes, path_);
    late = !halfDone && formats::CodecOf(format_).LaysTracksLate() && bytes.size() < size_t(stamp_.size);
    if (late) {
      late_ = std::make_shared<LateFile>(fd_);
      late_->stamp = stamp_;
      if (late_->fd < 0) {  // no descriptor to spare: the whole file now
        late_.reset();
        late = false;
      }
    }
    if (!late && !ReadAll(fd_, bytes)) return unusable(ErrnoText("cannot read", path_));
  }
  if (halfDone) UndoInterrupted(&bytes);
  if (bytes.size() > size_t(kMaxImageBytes)) return unusable("not a disk image file: " + path_ + ": too large");
  if (!late)
    format_ = formats::DetectFormat(std::span<const uint8_t>(bytes).first(std::min(bytes.size(), kHeadBytes)), path_);
  if (bytes.empty()) {
    ReplaceDisk(formats::CodecOf(format_).Blank(), protect);
    return;
  }
  std::shared_ptr<const ImageBytes> kept;
  if (late) {
    const uint64_t size = uint64_t(stamp_.size);
    kept = std::make_shared<const ImageBytes>(
        std::move(bytes), size,
        [file = late_](uint64_t offset, std::span<uint8_t> out) { return ReadLate(*file, offset, out); });
  } else {
    kept = std::make_shared<const ImageBytes>(std::move(bytes));
  }
  std::string reason;
  DiskImage image;
  if (!formats::DecodeKept(format_, std::move(kept), image, reason))
    return unusable("not a disk image file: " + path_ + ": " + reason);
  const bool fileProtected = image.writeProtected;
  ReplaceDisk(std::move(image), protect || fileProtected);
}

void ImageFile::UndoInterrupted(std::vector<uint8_t>* bytes) {
  if (fd_ < 0) return;
  std::string reason;
  if (writable_) {
    // Only with the lock of a writer.
    Lock exclusive(fd_, true, std::chrono::steady_clock::now() + kLockWait);
    if (exclusive.held() &&
        UndoInterruptedChange(fd_, RealTarget(path_), true, nullptr, reason) != JournalState::Stuck) {
      stamp_ = StampOfFd(fd_);
      if (bytes != nullptr && !ReadAll(fd_, *bytes)) bytes->clear();
      return;
    }
  }
  // One that may not write reads the disk as it was before the half change.
  Lock shared(fd_, false, std::chrono::steady_clock::now() + kLockWait);
  if (bytes != nullptr && ReadAll(fd_, *bytes))
    UndoInterruptedChange(fd_, RealTarget(path_), false, bytes, reason);
}

void ImageFile::ReplaceDisk(DiskImage image, bool protect) {
  fileGeometry_ = image.geometry;
  layout_ = formats::TrdosLayout(*image.disk, fileGeometry_);
  std::unique_ptr<Disk> fresh = std::move(image.disk);
  fresh->SetWriteProtected(protect);
  fresh->SetObserver(this);
  if (disk_)
    *disk_ = std::move(*fresh);  // the drives keep pointing at the same disk
  else
    disk_ = std::move(fresh);
  if (loadHook_) loadHook_(*disk_, layout_);
}

bool ImageFile::BeginCommand(std::chrono::milliseconds wait) {
  if (inCommand_) return !lockRefused_;
  inCommand_ = true;
  lockRefused_ = false;
  poisoned_ = false;
  pending_.clear();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (fd_ < 0) {
      // No file to lock (a new image; creating it refuses to replace one that appears).
      const bool appeared = StampOfPath(path_).exists && usable_;
      if (appeared || reloadOwn_) {
        if (appeared) changeSeen_ = true;
        reloadOwn_ = false;
        Load(nullptr);
        continue;
      }
      break;
    }
    auto lock = std::make_unique<Lock>(fd_, writable_, deadline);
    if (!lock->held()) {
      lockRefused_ = true;
      LateLockHeld(true);  // the command goes without: its reads wait for nobody
      lastError_ = path_ + ": " + kInUse;
      return false;
    }
    // The lock is the file's we hold open; another program may have put a new file in its place.
    const Stamp held = StampOfFd(fd_);
    if (!reloadOwn_ && !(late_ && late_->moved) && StampOfPath(path_) == stamp_ && held.ino == stamp_.ino &&
        held.dev == stamp_.dev) {
      commandLock_ = std::move(lock);
      LateLockHeld(true);
      break;
    }
    lock.reset();
    if (!reloadOwn_) changeSeen_ = true;
    reloadOwn_ = false;
    std::string error;
    Load(&error);
    if (!error.empty()) lastError_ = error;
  }
  if (changeSeen_) writeFence_ = true;
  return true;
}

bool ImageFile::CommitCommand() {
  if (!inCommand_) return true;
  bool ok = !poisoned_;  // a refused change leaves the disk unlike the file: nothing is stored
  if (ok && !pending_.empty()) {
    if (lockRefused_) {
      lastError_ = path_ + ": " + kInUse + "; nothing was changed";
      ok = false;
    } else if (StampOfPath(path_) != stamp_) {
      lastError_ = path_ + " was changed by another program; the change was refused";
      ok = false;
    } else {
      ok = Store(true);
    }
  }
  EndCommand();
  if (!ok) DropChanges();
  return ok;
}

void ImageFile::DiscardCommand() {
  if (!inCommand_) return;
  const bool changed = !pending_.empty() || poisoned_;
  EndCommand();
  if (changed) DropChanges();
}

void ImageFile::DropChanges() {
  // The disk goes back to the file at the next look (not now: another
  // program may hold the lock), and the program sees a disk change.
  reloadOwn_ = true;
  changeSeen_ = true;
  writeFence_ = true;
}

void ImageFile::EndCommand() {
  pending_.clear();
  commandLock_.reset();
  LateLockHeld(false);
  inCommand_ = false;
  lockRefused_ = false;
  poisoned_ = false;
}

bool ImageFile::Refresh() {
  if (commandOnFirstUse_ && !inCommand_) BeginCommand();
  // A command without the lock changes nothing and waits for nobody.
  const bool changed = !lockRefused_ && ((late_ && late_->moved) || StampOfPath(path_) != stamp_);
  if (changed || (reloadOwn_ && !lockRefused_)) {
    // Either someone else changed the file, or the disk holds a change of
    // ours that the file did not take: the disk shows the file as it now is.
    reloadOwn_ = false;
    std::string error;
    Load(&error);
    if (!error.empty()) lastError_ = error;
    if (changed) writeFence_ = true;
  }
  const bool seen = changed || changeSeen_;
  changeSeen_ = false;
  return seen;
}

void ImageFile::SectorRead(unsigned cylinder, unsigned side) {
  if (cylinder == 0 && side == 0) writeFence_ = false;
}

bool ImageFile::SectorWritten(const Disk&, unsigned cylinder, unsigned side, unsigned index) {
  return Change(cylinder, side, index);
}

bool ImageFile::TrackFormatted(const Disk&, unsigned cylinder, unsigned side) {
  return Change(cylinder, side, kWholeTrack);
}

bool ImageFile::Change(unsigned cylinder, unsigned side, unsigned index) {
  const auto refuse = [&](const std::string& message) {
    if (inCommand_) {
      // The disk now holds a change the command may not store: it stores nothing.
      lastError_ = message;
      poisoned_ = true;
    } else {
      Fail(message);
    }
    return false;
  };
  if (!usable_) return refuse("not a disk image file: " + path_);
  // A format rests on nothing the program read before; a sector write may.
  if (writeFence_ && index != kWholeTrack)
    return refuse(path_ + " was changed by another program; the disk must be read again before it is written");
  if (lockRefused_) return refuse(path_ + ": " + kInUse);
  pending_.insert({cylinder, side, index});
  if (inCommand_) return true;
  // Outside a command each change is one: under the lock, checked against the file.
  std::unique_ptr<Lock> lock;
  if (fd_ >= 0) {
    lock = std::make_unique<Lock>(fd_, true, std::chrono::steady_clock::now() + kLockWait);
    if (!lock->held()) {
      pending_.clear();
      return refuse(path_ + ": " + kInUse);
    }
    if (StampOfPath(path_) != stamp_) {
      // Someone else wrote it since we read it: refused, and seen as a disk change next time.
      pending_.clear();
      lastError_ = path_ + " was changed by another program; the write was refused";
      return false;
    }
  }
  // The store may lay tracks (to learn the layout) while the lock is ours.
  const std::shared_ptr<LateFile> late = lock ? late_ : nullptr;
  if (late) late->lockHeld = true;
  const bool ok = Store(false);
  if (late) late->lockHeld = false;
  pending_.clear();
  return ok;
}

void ImageFile::Fail(const std::string& message) {
  lastError_ = message;
  reloadOwn_ = true;  // the disk in memory holds a change the file has not
}

void ImageFile::WriteFailed(const std::string& message) {
  Fail(message);
  if (fd_ < 0) return;
  stamp_ = StampOfFd(fd_);
}

bool ImageFile::Store(bool durable) {
  const ImageCodec& codec = formats::CodecOf(format_);
  std::vector<FilePatch> patches;
  bool whole = fd_ < 0;
  for (auto [cylinder, side, index] : pending_) {
    if (whole) break;
    whole = index == kWholeTrack ? !codec.PatchTrack(*disk_, fileGeometry_, cylinder, side, patches)
                                 : !codec.PatchSector(*disk_, fileGeometry_, cylinder, side, index, patches);
  }
  if (whole) return WriteWhole(durable);
  if (patches.empty()) return true;
  return WritePatches(patches, durable);
}

bool ImageFile::WritePatches(const std::vector<FilePatch>& patches, bool durable) {
  const FilePatch& p = patches.front();
  if (!durable && patches.size() == 1 && p.offset + p.bytes.size() <= uint64_t(StampOfFd(fd_).size) &&
      p.offset / kPageBytes == (p.offset + p.bytes.size() - 1) / kPageBytes) {
    // One write inside one page of the file: the host makes it whole or not at all.
    if (!WriteAllAt(fd_, p.offset, p.bytes.data(), p.bytes.size())) {
      WriteFailed(ErrnoText("cannot write", path_));
      return false;
    }
  } else {
    std::string reason;
    if (!WritePatchesJournaled(fd_, RealTarget(path_), patches, durable, reason)) {
      WriteFailed(path_ + ": " + reason);
      return false;
    }
  }
  dirty_ = !durable;
  stamp_ = StampOfFd(fd_);
  // Our change went to sectors the disk has laid: the rest is still the load's.
  if (late_) late_->stamp = stamp_;
  return true;
}

bool ImageFile::WriteWhole(bool durable) {
  const ImageCodec& codec = formats::CodecOf(format_);
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!codec.Storable(*disk_, reason) || !formats::Encode(format_, *disk_, fileGeometry_, bytes, reason)) {
    Fail(path_ + ": " + reason);
    return false;
  }
  const bool existed = fd_ >= 0;
  const std::string target = existed ? RealTarget(path_) : path_;
  const mode_t mode = existed ? (stamp_.mode & kPermissionBits) : kNewFileMode;
  NewFile made = WriteNewFile(target, bytes, mode, existed, durable);
  if (made.fd < 0) {
    if (!existed && made.error == EEXIST) {
      lastError_ = path_ + " was created by another program; the write was refused";
      return false;
    }
    Fail(path_ + ": " + made.reason);
    return false;
  }
  commandLock_.reset();
  // Tracks the disk has not laid yet are still read from the old file, as it was.
  LateLockHeld(false);
  if (late_ && fd_ >= 0) Lock::Unlock(fd_);
  late_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = made.fd;
  writable_ = true;
  dirty_ = !durable;
  stamp_ = StampOfFd(fd_);
  fileGeometry_ = codec.WrittenLayout(*disk_, fileGeometry_);
  layout_ = formats::TrdosLayout(*disk_, fileGeometry_);
  return true;
}

}  // namespace tol::floppy
