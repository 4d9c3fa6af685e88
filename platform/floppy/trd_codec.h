// .trd image files: 256-byte sectors in logical order (logical track =
// cylinder * sides + head, 16 sectors a track, IDs C = cylinder, H = 0,
// R = 1..16, N = 1). The geometry comes from the disk type byte, else from
// the file's size; sectors beyond the end of a shorter file read as missing
// (no data mark) until they are written. Sector writes and track formats are stored in place; a
// change of geometry rewrites the whole file in the new layout.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/floppy/disk.h"
#include "platform/floppy/image_codec.h"
#include "platform/trdos/trdos_format.h"

namespace tol::floppy {

// Geometry of a disk type byte 16h-19h; false for anything else.
bool GeometryFromTypeByte(uint8_t typeByte, trdos::Geometry& out);
// Geometry for an image without a valid type byte, from its size.
trdos::Geometry GeometryFromSize(uint64_t bytes);

// Lays a TR-DOS track (16 sectors of 256 bytes, interleave 1) into a disk. Of
// `data`, only the first `presentBytes` came from the file: a sector not wholly
// among them has no data mark, so that reading it fails instead of giving zeros
// (the missing end of a cut-short image file).
void LayTrdTrack(Disk& disk, unsigned mediumCylinder, unsigned side, uint8_t idCylinder,
                 const uint8_t* data /* 4096 bytes or nullptr for zeros */,
                 unsigned presentBytes = trdos::kTrackBytes);

// The disk the bytes of a whole, not empty .trd file hold, and its layout.
std::unique_ptr<Disk> DecodeTrdFile(std::span<const uint8_t> file, trdos::Geometry& geometry);
// The same from bytes the disk keeps: it lays each track when it is first
// looked at (reading it from the file then, when only the file's first bytes
// were loaded). A track the file no longer holds as it was stays unformatted.
std::unique_ptr<Disk> DecodeTrdFile(std::shared_ptr<const ImageBytes> file, trdos::Geometry& geometry);

// The layout of the .trd file that holds `disk`, a file laid out as
// `geometry` until now: by the disk type byte, else the smallest of 40x1,
// 40x2 and 80x2 that holds every formatted track, since that is what a reader
// makes of the file's size. Cylinders 0 when nothing is formatted.
trdos::Geometry TrdLayout(const Disk& disk, trdos::Geometry geometry);
// The whole .trd file of `disk` in `layout`.
void EncodeTrdFile(const Disk& disk, const trdos::Geometry& layout, std::vector<uint8_t>& file);

// The .trd codec. It stores a sector write or a track format where it lies
// in the file while the layout stays the same.
class TrdCodec final : public ImageCodec {
 public:
  bool Decode(std::span<const uint8_t> file, DiskImage& out, std::string& why) const override;
  bool DecodeKept(std::shared_ptr<const ImageBytes> file, DiskImage& out, std::string& why) const override;
  bool LaysTracksLate() const override { return true; }
  DiskImage Blank() const override;
  bool Encode(const Disk& disk, trdos::Geometry geometry, std::vector<uint8_t>& file,
              std::string& why) const override;
  trdos::Geometry WrittenLayout(const Disk& disk, trdos::Geometry geometry) const override {
    return TrdLayout(disk, geometry);
  }
  std::vector<std::string> Losses(const Disk& disk, trdos::Geometry geometry) const override;
  bool PatchSector(const Disk& disk, trdos::Geometry geometry, unsigned cylinder, unsigned side, unsigned index,
                   std::vector<FilePatch>& out) const override;
  bool PatchTrack(const Disk& disk, trdos::Geometry geometry, unsigned cylinder, unsigned side,
                  std::vector<FilePatch>& out) const override;
};

}  // namespace tol::floppy
