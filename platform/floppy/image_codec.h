// A disk image format: how the bytes of a host file become a Disk and how a
// changed Disk goes back into bytes. A codec knows nothing of the host file
// (ImageFile opens, locks, watches and rewrites it); it sees bytes only.
//
// A format that can store a change of one sector or track where it lies
// (.trd) says so through PatchSector/PatchTrack; every other change, and
// every change of a format that can only be written whole, goes through
// Encode, which the host file writes to a new file that replaces the old.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/floppy/disk.h"
#include "platform/floppy/image_bytes.h"

namespace tol::floppy {

// Bytes to put at an offset of the file.
struct FilePatch {
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
};

class ImageCodec {
 public:
  virtual ~ImageCodec() = default;

  // Short name of the format for messages ("TRD").
  virtual const char* name() const = 0;

  // The disk the bytes of a whole file hold; nullptr with `reason` when the
  // bytes are not an image of this format. Never called for an empty file.
  virtual std::unique_ptr<Disk> Decode(std::span<const uint8_t> file, std::string& reason) = 0;
  // The same, from bytes the disk may keep to lay its tracks when they are
  // first looked at (a TRD: a program that reads the catalogue decodes one
  // track). They are the whole file unless the codec lays its tracks late.
  virtual std::unique_ptr<Disk> DecodeKept(std::shared_ptr<const ImageBytes> file, std::string& reason) {
    if (file->whole()) return Decode(file->loaded(), reason);
    std::vector<uint8_t> all(file->size());
    if (!file->Read(0, all)) {
      reason = "the file changed while it was read";
      return nullptr;
    }
    return Decode(all, reason);
  }
  // true: DecodeKept may be given only the file's first kLateHeadBytes (at
  // most), the rest to be read when a track is first looked at.
  virtual bool LaysTracksLate() const { return false; }
  static constexpr size_t kLateHeadBytes = 4096;

  // The disk of a file that is empty or not there yet: blank and
  // unformatted (formatting it creates the file).
  virtual std::unique_ptr<Disk> Blank() { return std::make_unique<Disk>(TrackPitch::Tpi96); }

  // false: the format is read only and its disks are write-protected.
  virtual bool CanWrite() const { return true; }

  // The file changes for one change of `disk`, where the format can make
  // them in place; false when the whole file has to be written (Encode).
  virtual bool PatchSector(const Disk& disk, unsigned cylinder, unsigned side, unsigned index,
                           std::vector<FilePatch>& out) {
    (void)disk, (void)cylinder, (void)side, (void)index, (void)out;
    return false;
  }
  virtual bool PatchTrack(const Disk& disk, unsigned cylinder, unsigned side, std::vector<FilePatch>& out) {
    (void)disk, (void)cylinder, (void)side, (void)out;
    return false;
  }

  // The whole file for `disk`; false with `reason` when the format cannot
  // express the disk as it now is (the change is then refused).
  virtual bool Encode(const Disk& disk, std::vector<uint8_t>& file, std::string& reason) = 0;

  // The TR-DOS layout of the disk as last decoded or encoded.
  virtual trdos::Geometry geometry() const = 0;
};

// The codec for a file, chosen by its contents (`head`: its first bytes, up
// to 64 KB, empty for an empty or missing file) and then by the name's
// extension; .trd when nothing else fits.
std::unique_ptr<ImageCodec> ChooseCodec(const std::string& path, std::span<const uint8_t> head);

}  // namespace tol::floppy
