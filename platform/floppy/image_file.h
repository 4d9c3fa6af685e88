// A disk image on the host: the file a floppy unit holds. Loads it through
// its format's codec into a Disk, stores every change of that Disk at once,
// and keeps the Disk the same as the file when others change it:
//
// - Before each use of the medium (Refresh) the file is looked at; when
//   someone else changed it (its contents, size, a new file in its place, or
//   its removal) the disk is loaded again and the drive sees a disk change.
// - A program changes the disk in commands (BeginCommand .. CommitCommand):
//   from the first look at the disk to the commit the program holds the
//   file's advisory lock (OFD lock, else flock), so the commands of two
//   programs run one after the other. During a command the controller's
//   writes change the Disk only; the commit stores them all at once, so the
//   file holds the state before the command or the state after it, whatever
//   stops the program. A format the file holds whole (SCL, FDI, UDI, a new
//   file, a TRD whose layout changes) is written to a new file that then
//   takes the old one's place (new_file.h); a TRD is patched where its
//   sectors lie, under a journal of the old bytes (patch_journal.h), so it
//   keeps its inode. Where neither can be done (a directory that takes no
//   new file, a full file system) the change is refused and the file stays
//   as it was; nothing is ever rewritten in place unprotected.
// - Outside a command each write is a command of its own.
// - When the file is no longer the one the disk was loaded from, writes are
//   refused until the program has read the disk's first track again (as a
//   DOS rereads its directory after a disk change), so no write rests on
//   what the program knew of the old disk. A command whose changes are
//   dropped (a failed commit, DiscardCommand) leaves the program the same
//   way: the drive sees a disk change.
//
// A missing or empty file gives a blank, unformatted disk (formatting it
// creates the file); a file without any write permission bit, or one we may
// not write, gives a write-protected disk.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "platform/floppy/disk.h"
#include "platform/floppy/floppy_drive.h"
#include "platform/floppy/formats/image_format.h"

namespace tol::floppy {

class ImageFile : public DiskObserver, public MediumSource {
 public:
  // Opens `path`. `error` gets a message when the file exists but cannot be
  // used (then the disk is blank and write-protected).
  static std::unique_ptr<ImageFile> Open(const std::string& path, std::string* error = nullptr);
  ~ImageFile() override;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // The disk stays the same object for the life of the image; a reload
  // replaces its contents.
  Disk& disk() { return *disk_; }
  const std::string& path() const { return path_; }
  // The TR-DOS layout (by the disk type byte, else the file's) as last loaded or written.
  trdos::Geometry geometry() const { return layout_; }
  const char* formatName() const { return formats::FormatName(format_); }
  bool fileExists() const { return fd_ >= 0; }
  // The length of the file the disk shows (0 when there is none).
  uint64_t fileBytes() const { return stamp_.exists ? uint64_t(stamp_.size) : 0; }
  // The last failure to store a change (or to reload), empty if none.
  const std::string& lastError() const { return lastError_; }

  // Runs after every load of the disk, the first and each reload (the
  // configured faults go in here).
  void SetLoadHook(std::function<void(Disk&, const trdos::Geometry&)> hook);

  // One command: the lock is taken (waiting a few seconds at most for
  // another program's command to end: longer means it hangs or waits for
  // its user) and the disk brought up to date.
  // false with lastError ("image is in use by another program") when the
  // lock cannot be had; the command must then change nothing.
  static constexpr std::chrono::milliseconds kLockWait{5000};
  bool BeginCommand(std::chrono::milliseconds wait = kLockWait);
  // Stores the command's changes and lets the lock go. false with lastError
  // when they could not be stored: then none is, and the disk shows the file
  // as it is.
  bool CommitCommand();
  // Drops the command's changes and lets the lock go.
  void DiscardCommand();
  bool inCommand() const { return inCommand_; }
  // With this set, the first use of the medium outside a command begins one
  // (for a program that commits after each of its commands).
  void SetCommandOnFirstUse(bool on) { commandOnFirstUse_ = on; }

  // Syncs what writes outside a command left (also done by the destructor,
  // which drops a command left open: a program that stops in the middle of
  // a command changes nothing).
  void Flush();

  // MediumSource: true when the disk was loaded again.
  bool Refresh() override;
  void SectorRead(unsigned cylinder, unsigned side) override;

  // DiskObserver: false when the change could not be stored.
  bool SectorWritten(const Disk& disk, unsigned cylinder, unsigned side, unsigned index) override;
  bool TrackFormatted(const Disk& disk, unsigned cylinder, unsigned side) override;

 private:
  // What tells one state of the file from another.
  struct Stamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    mode_t mode = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  class Lock;
  // The loaded file as the disk's tracks not yet laid read it (a format that
  // lays its tracks late): a descriptor of the same open file, and the stamp
  // the file must still have for its bytes to be the load's.
  struct LateFile;
  static bool ReadLate(LateFile& late, uint64_t offset, std::span<uint8_t> out);

  ImageFile() = default;
  static Stamp StampOfPath(const std::string& path);
  static Stamp StampOfFd(int fd);
  // Reads the file as it now is into the disk (of a format that lays its
  // tracks late, its first bytes; the rest is read as the tracks are looked
  // at, and a load again when the file has changed meanwhile). `error` as for Open.
  void Load(std::string* error);
  // Whether the image holds the file's lock (or its command runs without
  // one): then late reads take none.
  void LateLockHeld(bool held);
  void ReplaceDisk(DiskImage fresh, bool protect);
  bool Change(unsigned cylinder, unsigned side, unsigned index);
  bool Store(bool durable);
  bool WritePatches(const std::vector<FilePatch>& patches, bool durable);
  bool WriteWhole(bool durable);
  void EndCommand();
  void DropChanges();
  // Puts back what a killed writer left half done (the lock held).
  void UndoInterrupted(std::vector<uint8_t>* bytes);
  void Fail(const std::string& message);
  // The host refused a write (full file system, I/O error).
  void WriteFailed(const std::string& message);

  std::string path_;
  formats::ImageFormat format_ = formats::ImageFormat::Trd;   // chosen at each load
  trdos::Geometry fileGeometry_;   // the layout the file holds, as last loaded or written
  trdos::Geometry layout_;         // geometry()
  std::unique_ptr<Disk> disk_;
  std::function<void(Disk&, const trdos::Geometry&)> loadHook_;
  int fd_ = -1;
  Stamp stamp_;                 // the file as the disk was loaded from or last written to
  bool usable_ = true;          // false: not a file we can use at all
  bool reloadOwn_ = false;      // a write of ours failed: reload quietly
  bool writeFence_ = false;     // someone else changed the file: no writes until track 0 is read
  bool dirty_ = false;          // written since the last flush
  bool writable_ = false;       // fd_ is open for writing
  bool inCommand_ = false;
  bool commandOnFirstUse_ = false;
  bool lockRefused_ = false;    // the command runs without the lock: it may change nothing
  bool poisoned_ = false;       // a change of the command was refused: it stores nothing
  bool changeSeen_ = false;     // the disk was loaded again for the command: a disk change
  std::unique_ptr<Lock> commandLock_;
  std::shared_ptr<LateFile> late_;  // of the file fd_ holds, while its disk still reads it
  // The places the command changed (cylinder, side, sector index or
  // kWholeTrack); stored at the commit from what the disk then holds.
  static constexpr unsigned kWholeTrack = ~0u;
  std::set<std::tuple<unsigned, unsigned, unsigned>> pending_;
  std::string lastError_;
};

}  // namespace tol::floppy
