#include "platform/floppy/formats/format_codec.h"

#include <algorithm>

#include "platform/floppy/formats/trdos_disk.h"
#include "platform/trdos/trdos_format.h"

namespace tol::floppy::formats {

namespace {

constexpr trdos::DiskType kSclDisk = trdos::DiskTypeOfByte(trdos::kTypeByte80x2);

class FormatCodec : public ImageCodec {
 public:
  explicit FormatCodec(ImageFormat format) : format_(format) {
    if (format_ == ImageFormat::Scl) geometry_ = kSclDisk.geometry;
    layout_ = geometry_;
  }

  const char* name() const override { return FormatName(format_); }

  std::unique_ptr<Disk> Decode(std::span<const uint8_t> file, std::string& reason) override {
    DiskImage image;
    if (!formats::Decode(format_, file, image, reason)) return nullptr;
    geometry_ = image.geometry;
    fileProtected_ = image.writeProtected;
    layout_ = TrdosView(*image.disk, geometry_).layout();
    return std::move(image.disk);
  }

  bool CanWrite() const override { return Writable(format_) && !fileProtected_; }

  bool Encode(const Disk& disk, std::vector<uint8_t>& file, std::string& reason) override {
    if (format_ == ImageFormat::Scl && !SclStorable(disk, reason)) return false;
    if (!formats::Encode(format_, disk, geometry_, file, reason)) return false;
    if (format_ != ImageFormat::Scl) geometry_ = WrittenGeometry(disk, geometry_);
    layout_ = TrdosView(disk, geometry_).layout();
    return true;
  }

  // The TR-DOS layout (by the disk type byte, else the file's) as last decoded or encoded.
  trdos::Geometry geometry() const override {
    return trdos::Geometry{std::clamp(layout_.cylinders, 1u, 255u), std::clamp(layout_.sides, 1u, 2u)};
  }

 private:
  ImageFormat format_;
  trdos::Geometry geometry_;
  trdos::Geometry layout_;
  bool fileProtected_ = false;
};

std::string Place(unsigned c, unsigned h) {
  return "cylinder " + std::to_string(c) + " side " + std::to_string(h);
}

}  // namespace

std::unique_ptr<ImageCodec> MakeFormatCodec(ImageFormat format) { return std::make_unique<FormatCodec>(format); }

bool SclStorable(const Disk& disk, std::string& why) {
  const std::string refusal = "an SCL file holds only 80-cylinder two-sided TR-DOS disks: ";
  if (disk.pitch() != TrackPitch::Tpi96) {
    why = refusal + "this disk was recorded in a 40-track drive";
    return false;
  }
  for (unsigned c = 0; c < disk.cylinders(); ++c)
    for (unsigned h = 0; h < Disk::kSides; ++h) {
      const Track& t = *disk.track(c, h);
      if (!t.formatted) continue;
      if (c >= kSclDisk.geometry.cylinders) {
        why = refusal + "a track was formatted at " + Place(c, h);
        return false;
      }
      if (!IsTrdosTrack(t)) {
        why = refusal + "the track at " + Place(c, h) + " is not a TR-DOS track";
        return false;
      }
    }
  const int info = disk.FindSector(0, 0, trdos::kInfoSectorId);
  if (info >= 0) {
    const Sector& s = disk.track(0, 0)->sectors[static_cast<size_t>(info)];
    const trdos::DiskType type = trdos::DiskTypeOfByte(s.data.size() == trdos::kSectorBytes ? s.data[trdos::kInfoDiskType] : 0);
    if (type.code != 0 && type.typeByte != kSclDisk.typeByte) {
      why = refusal + "the disk is now of type " + std::to_string(type.geometry.cylinders) + "x" + std::to_string(type.geometry.sides);
      return false;
    }
  }
  return true;
}

}  // namespace tol::floppy::formats
