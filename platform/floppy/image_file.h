// A disk image on the host: the file a floppy unit holds. Loads it through
// its format's codec into a Disk, stores every change of that Disk at once,
// and keeps the Disk the same as the file when others change it:
//
// - Before each use of the medium (Refresh) the file is looked at; when
//   someone else changed it (its contents, size, a new file in its place, or
//   its removal) the disk is loaded again and the drive sees a disk change.
// - Each write takes an advisory lock on the file (OFD lock, else flock) and
//   is refused when the file is no longer the one the disk was loaded from.
//   After such a change, writes stay refused until the program has read the
//   disk's first track again (as a DOS rereads its directory after a disk
//   change), so no write rests on what the program knew of the old disk.
// - A change the format cannot store in place is written to a new file
//   beside the old one that then takes its place; a failed write leaves the
//   old file as it was, and a new image this program created but could not
//   write to the end is removed again (no file of zeros is left behind).
//
// A missing or empty file gives a blank, unformatted disk (formatting it
// creates the file); a file without any write permission bit, or one we may
// not write, gives a write-protected disk.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/floppy/disk.h"
#include "platform/floppy/floppy_drive.h"
#include "platform/floppy/image_codec.h"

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
  TrdGeometry geometry() const { return codec_->geometry(); }
  const char* formatName() const { return codec_->name(); }
  bool fileExists() const { return fd_ >= 0; }
  // The last failure to store a change (or to reload), empty if none.
  const std::string& lastError() const { return lastError_; }

  // Runs after every load of the disk, the first and each reload (the
  // configured faults go in here).
  void SetLoadHook(std::function<void(Disk&, const TrdGeometry&)> hook);

  // Pushes everything to the file (also done by the destructor).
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

  ImageFile() = default;
  static Stamp StampOfPath(const std::string& path);
  static Stamp StampOfFd(int fd);
  // Reads the file as it now is into the disk. `error` as for Open.
  void Load(std::string* error);
  void ReplaceDisk(std::unique_ptr<Disk> fresh, bool protect);
  bool Store(const std::vector<FilePatch>* patches);
  bool WritePatches(const std::vector<FilePatch>& patches);
  bool WriteWhole();
  bool WriteWholeInPlace(const std::vector<uint8_t>& bytes);
  void Fail(const std::string& message);
  // The host refused a write (full file system, I/O error).
  void WriteFailed(const std::string& message);

  std::string path_;
  std::unique_ptr<ImageCodec> codec_;
  std::unique_ptr<Disk> disk_;
  std::function<void(Disk&, const TrdGeometry&)> loadHook_;
  int fd_ = -1;
  Stamp stamp_;                 // the file as the disk was loaded from or last written to
  bool usable_ = true;          // false: not a file we can use at all
  bool reloadOwn_ = false;      // a write of ours failed: reload quietly
  bool writeFence_ = false;     // someone else changed the file: no writes until track 0 is read
  bool dirty_ = false;          // written since the last flush
  bool createdHere_ = false;    // this object made the file (a new image)
  std::string lastError_;
};

}  // namespace tol::floppy
