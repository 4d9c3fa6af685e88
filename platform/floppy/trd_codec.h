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

class TrdCodec : public ImageCodec {
 public:
  const char* name() const override { return "TRD"; }
  std::unique_ptr<Disk> Decode(std::span<const uint8_t> file, std::string& reason) override;
  std::unique_ptr<Disk> DecodeKept(std::shared_ptr<const ImageBytes> file, std::string& reason) override;
  bool LaysTracksLate() const override { return true; }
  std::unique_ptr<Disk> Blank() override;
  bool PatchSector(const Disk& disk, unsigned cylinder, unsigned side, unsigned index,
                   std::vector<FilePatch>& out) override;
  bool PatchTrack(const Disk& disk, unsigned cylinder, unsigned side, std::vector<FilePatch>& out) override;
  bool Encode(const Disk& disk, std::vector<uint8_t>& file, std::string& reason) override;
  trdos::Geometry geometry() const override { return geometry_; }

 private:
  bool FileCylinder(const Disk& disk, unsigned mediumCylinder, const trdos::Geometry& g, unsigned& c) const;
  // false when the layout changed and the whole file has to be written.
  bool SameLayout(const Disk& disk);

  trdos::Geometry geometry_{40, 1};
};

}  // namespace tol::floppy
