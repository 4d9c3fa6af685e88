// A disk image format: how the bytes of a host file become a Disk and how a
// Disk goes back into bytes. A codec knows nothing of host files (the image
// file object opens, locks, watches and rewrites them; a conversion reads one
// and writes another); it sees bytes only and keeps no state: what a file says
// beside its disk (its layout, its write protection) travels in a DiskImage.
// Each format has one codec; the table of formats (formats/image_format.h)
// names them with their facts, and its Decode/Encode are the entry points
// that add the rules every format shares.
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

// A disk with what its file says beside it.
struct DiskImage {
  std::unique_ptr<Disk> disk;
  trdos::Geometry geometry;      // the layout the file holds (cylinders and sides)
  bool writeProtected = false;   // the file says so (FDI flag) or the format is read-only
  std::string comment;           // FDI description, TD0 comment block
};

class ImageCodec {
 public:
  virtual ~ImageCodec() = default;

  // The disk the bytes of a whole, not empty file hold. False with a short
  // reason (no file name, no "not a disk image file" prefix) when the bytes
  // are not a usable image of this format.
  virtual bool Decode(std::span<const uint8_t> file, DiskImage& out, std::string& why) const = 0;
  // The same, from bytes the disk may keep to lay its tracks when they are
  // first looked at (a TRD: a program that reads the catalogue decodes one
  // track). They are the whole file unless the codec lays its tracks late.
  virtual bool DecodeKept(std::shared_ptr<const ImageBytes> file, DiskImage& out, std::string& why) const {
    if (file->whole()) return Decode(file->loaded(), out, why);
    std::vector<uint8_t> all(file->size());
    if (!file->Read(0, all)) {
      why = "the file changed while it was read";
      return false;
    }
    return Decode(all, out, why);
  }
  // true: DecodeKept may be given only the file's first kLateHeadBytes (at
  // most), the rest to be read when a track is first looked at.
  virtual bool LaysTracksLate() const { return false; }
  static constexpr size_t kLateHeadBytes = 4096;

  // The disk of a file that is empty or not there yet: blank and
  // unformatted (formatting it creates the file).
  virtual DiskImage Blank() const {
    DiskImage image;
    image.disk = std::make_unique<Disk>(TrackPitch::Tpi96);
    return image;
  }

  // The whole file for `disk`, whose file was laid out as `geometry`; false
  // with a reason when the format cannot hold the disk. A read-only format
  // keeps this refusal.
  virtual bool Encode(const Disk& disk, trdos::Geometry geometry, std::vector<uint8_t>& file,
                      std::string& why) const {
    (void)disk, (void)geometry, (void)file;
    why = "the format is read only";
    return false;
  }
  // The layout of the file Encode writes for `disk` (a file laid out as
  // `geometry` until now): it grows to take in every formatted track.
  virtual trdos::Geometry WrittenLayout(const Disk& disk, trdos::Geometry geometry) const;

  // False with a reason when a live image file of this format may not take
  // the disk as it now is (the change is then refused; a conversion instead
  // names what it would lose, see Losses).
  virtual bool Storable(const Disk& disk, std::string& why) const {
    (void)disk, (void)why;
    return true;
  }

  // What writing `disk` (laid out as `geometry`) in this format would not
  // keep, one line each; empty when nothing is lost.
  virtual std::vector<std::string> Losses(const Disk& disk, trdos::Geometry geometry) const {
    (void)disk, (void)geometry;
    return {};
  }

  // The file changes for one change of `disk` (a file laid out as
  // `geometry`), where the format can make them in place; false when the
  // whole file has to be written (Encode), also when the layout changed.
  virtual bool PatchSector(const Disk& disk, trdos::Geometry geometry, unsigned cylinder, unsigned side,
                           unsigned index, std::vector<FilePatch>& out) const {
    (void)disk, (void)geometry, (void)cylinder, (void)side, (void)index, (void)out;
    return false;
  }
  virtual bool PatchTrack(const Disk& disk, trdos::Geometry geometry, unsigned cylinder, unsigned side,
                          std::vector<FilePatch>& out) const {
    (void)disk, (void)geometry, (void)cylinder, (void)side, (void)out;
    return false;
  }
};

}  // namespace tol::floppy
