#include "platform/floppy/trd_codec.h"

#include <algorithm>
#include <array>

#include "platform/floppy/formats/codec_parts.h"
#include "platform/floppy/formats/image_format.h"
#include "platform/floppy/formats/trdos_disk.h"

namespace tol::floppy {

namespace {

using trdos::kSectorBytes;
using trdos::kSectorsPerTrack;
using trdos::kTrackBytes;

const trdos::Geometry kFull{80, 2};
const trdos::Geometry kNarrow{40, 1};

// Fills one 256-byte slot of a .trd file from the sectors numbered `r`. The
// file has one slot a number and no flags, so it keeps the bytes that matter:
// - the sector a controller reads (the first one of 256 bytes whose ID is
//   readable and that has a data field): where a track holds a copy with a
//   damaged ID before a good one, the good one's data is what the disk holds;
// - else the bytes of the first one of 256 bytes at all: a sector that reads
//   as missing only in memory (a fault put on the loaded disk) keeps its data
//   when the file is written whole, and a converted sector the source could
//   not read keeps whatever bytes the source held for it;
// - else zeros (no such sector, or another layout, which lives only in memory).
// Data CRC errors and deleted marks cannot be stored: their data is kept.
// `out` holds zeros.
void FillSlot(const Track* track, unsigned r, uint8_t* out) {
  if (track == nullptr || !track->formatted) return;
  const Sector* kept = nullptr;
  for (const Sector& s : track->sectors) {
    if (s.id.r != r || s.data.size() != kSectorBytes) continue;
    if (!s.idCrcError && !s.noDataMark) {
      kept = &s;
      break;
    }
    if (kept == nullptr) kept = &s;
  }
  if (kept != nullptr) std::copy(kept->data.begin(), kept->data.end(), out);
}

uint64_t TrackOffset(const trdos::Geometry& g, unsigned c, unsigned side) {
  return (uint64_t(c) * g.sides + side) * kTrackBytes;
}

// The file cylinder of medium cylinder `mediumCylinder` in layout `g`.
bool FileCylinder(const Disk& disk, unsigned mediumCylinder, const trdos::Geometry& g, unsigned& c) {
  return trdos::CylinderAt(g, mediumCylinder, disk.pitch() == TrackPitch::Tpi96, c);
}

// How much of the track at `offset` a file of `fileBytes` holds.
unsigned PresentBytes(uint64_t fileBytes, uint64_t offset) {
  return offset >= fileBytes ? 0u : static_cast<unsigned>(std::min<uint64_t>(kTrackBytes, fileBytes - offset));
}

}  // namespace

bool GeometryFromTypeByte(uint8_t typeByte, trdos::Geometry& out) {
  const trdos::DiskType t = trdos::DiskTypeOfByte(typeByte);
  if (t.code == 0) return false;
  out = t.geometry;
  return true;
}

trdos::Geometry GeometryFromSize(uint64_t bytes) {
  // The smallest layout that holds the file; a file of 40x2 size is taken as 40x2.
  for (trdos::Geometry g : {trdos::Geometry{40, 1}, trdos::Geometry{40, 2}, trdos::Geometry{80, 2}})
    if (bytes <= g.bytes()) return g;
  return kFull;
}

namespace {

Track TrdTrack(uint8_t idCylinder, const uint8_t* data, unsigned presentBytes) {
  Track track;
  track.formatted = true;
  track.bitsPerRevolution = kDoubleDensity5;
  track.sectors.reserve(kSectorsPerTrack);
  for (unsigned i = 0; i < kSectorsPerTrack; ++i) {
    Sector s;
    s.id = SectorId{idCylinder, trdos::kIdHead, static_cast<uint8_t>(i + trdos::kFirstSectorId), trdos::kSizeCode};
    if (data)
      s.data.assign(data + i * kSectorBytes, data + (i + 1) * kSectorBytes);
    else
      s.data.assign(kSectorBytes, 0);
    s.noDataMark = (i + 1) * kSectorBytes > presentBytes;
    track.sectors.push_back(std::move(s));
  }
  return track;
}

// The tracks of a .trd file, laid from its bytes as they are first looked at.
class TrdTracks : public TrackSource {
 public:
  TrdTracks(std::shared_ptr<const ImageBytes> bytes, trdos::Geometry g, bool wideMedium)
      : bytes_(std::move(bytes)), g_(g), wideMedium_(wideMedium) {}

  void Lay(unsigned cylinder, unsigned side, Track& out) const override {
    unsigned c = 0;
    if (!FileCylinder(cylinder, side, c)) return;
    const uint64_t offset = TrackOffset(g_, c, side);
    const unsigned present = PresentBytes(bytes_->size(), offset);
    // A track read at the load is laid from those bytes; any other is read now.
    if (const std::span<const uint8_t> held = bytes_->Held(offset, kTrackBytes); !held.empty()) {
      out = TrdTrack(static_cast<uint8_t>(c), held.data(), present);
      return;
    }
    std::array<uint8_t, kTrackBytes> data;
    if (!bytes_->Read(offset, data)) return;  // the file is not the one loaded: the disk is loaded again
    out = TrdTrack(static_cast<uint8_t>(c), data.data(), present);
  }
  uint32_t DataHeld(unsigned cylinder, unsigned side, uint8_t firstR, unsigned count) const override {
    unsigned c = 0;
    if (!FileCylinder(cylinder, side, c)) return 0;
    // The file holds records 1 .. n of the track whole, where it is cut short.
    const unsigned n = PresentBytes(bytes_->size(), TrackOffset(g_, c, side)) / kSectorBytes;
    const unsigned from = std::max<unsigned>(firstR, trdos::kFirstSectorId);
    const unsigned to = std::min<unsigned>(firstR + count, trdos::kFirstSectorId + n);
    if (from >= to) return 0;
    return static_cast<uint32_t>(((uint64_t{1} << (to - from)) - 1) << (from - firstR));
  }

 private:
  bool FileCylinder(unsigned cylinder, unsigned side, unsigned& c) const {
    return trdos::CylinderAt(g_, cylinder, wideMedium_, c) && side < g_.sides;
  }

  std::shared_ptr<const ImageBytes> bytes_;
  trdos::Geometry g_;
  bool wideMedium_;
};

}  // namespace

void LayTrdTrack(Disk& disk, unsigned mediumCylinder, unsigned side, uint8_t idCylinder, const uint8_t* data,
                 unsigned presentBytes) {
  Track* t = disk.mutableTrack(mediumCylinder, side);
  if (t == nullptr) return;
  *t = TrdTrack(idCylinder, data, presentBytes);
}

std::unique_ptr<Disk> DecodeTrdFile(std::span<const uint8_t> file, trdos::Geometry& geometry) {
  return DecodeTrdFile(std::make_shared<const ImageBytes>(std::vector<uint8_t>(file.begin(), file.end())), geometry);
}

std::unique_ptr<Disk> DecodeTrdFile(std::shared_ptr<const ImageBytes> file, trdos::Geometry& geometry) {
  // A short file's missing sectors have no data mark; bytes past 80x2 are ignored.
  const uint64_t fileBytes = file->size();
  std::array<uint8_t, 1> type{};
  trdos::Geometry g;
  if (fileBytes <= trdos::kTypeByteOffset || !file->Read(trdos::kTypeByteOffset, type) ||
      !GeometryFromTypeByte(type[0], g))
    g = GeometryFromSize(fileBytes);
  geometry = g;
  const bool narrow = g.cylinders <= kMaxCylinders48;
  auto disk = std::make_unique<Disk>(narrow ? TrackPitch::Tpi48 : TrackPitch::Tpi96);
  disk->SetTrackSource(std::make_shared<TrdTracks>(std::move(file), g, !narrow));
  return disk;
}

bool TrdCodec::Decode(std::span<const uint8_t> file, DiskImage& out, std::string&) const {
  if (file.empty()) {
    out = Blank();
    return true;
  }
  out.disk = DecodeTrdFile(file, out.geometry);
  return true;
}

bool TrdCodec::DecodeKept(std::shared_ptr<const ImageBytes> file, DiskImage& out, std::string& why) const {
  if (file->size() == 0) return Decode({}, out, why);
  out.disk = DecodeTrdFile(std::move(file), out.geometry);
  return true;
}

DiskImage TrdCodec::Blank() const {
  DiskImage image = ImageCodec::Blank();
  image.geometry = kNarrow;
  return image;
}

bool TrdCodec::PatchSector(const Disk& disk, trdos::Geometry geometry, unsigned cylinder, unsigned side,
                           unsigned index, std::vector<FilePatch>& out) const {
  if (TrdLayout(disk, geometry) != geometry) return false;
  unsigned c = 0;
  const Track* track = disk.track(cylinder, side);
  if (!FileCylinder(disk, cylinder, geometry, c) || side >= geometry.sides || track == nullptr ||
      index >= track->sectors.size())
    return true;  // a place the file has no slot for: the change lives in memory only
  const unsigned r = track->sectors[index].id.r;
  if (r < trdos::kFirstSectorId || r >= trdos::kFirstSectorId + kSectorsPerTrack) return true;
  FilePatch patch;
  patch.offset = TrackOffset(geometry, c, side) + (r - trdos::kFirstSectorId) * kSectorBytes;
  patch.bytes.resize(kSectorBytes);
  FillSlot(track, r, patch.bytes.data());
  out.push_back(std::move(patch));
  return true;
}

bool TrdCodec::PatchTrack(const Disk& disk, trdos::Geometry geometry, unsigned cylinder, unsigned side,
                          std::vector<FilePatch>& out) const {
  if (TrdLayout(disk, geometry) != geometry) return false;
  unsigned c = 0;
  if (!FileCylinder(disk, cylinder, geometry, c) || side >= geometry.sides) return true;
  FilePatch patch;
  patch.offset = TrackOffset(geometry, c, side);
  patch.bytes.resize(kTrackBytes);
  const Track* track = disk.track(cylinder, side);
  for (unsigned r = 0; r < kSectorsPerTrack; ++r)
    FillSlot(track, r + trdos::kFirstSectorId, patch.bytes.data() + r * kSectorBytes);
  out.push_back(std::move(patch));
  return true;
}

bool TrdCodec::Encode(const Disk& disk, trdos::Geometry geometry, std::vector<uint8_t>& file,
                      std::string& why) const {
  const trdos::Geometry layout = TrdLayout(disk, geometry);
  if (layout.cylinders == 0) {
    why = "the disk is not formatted";
    return false;
  }
  EncodeTrdFile(disk, layout, file);
  return true;
}

std::vector<std::string> TrdCodec::Losses(const Disk& disk, trdos::Geometry geometry) const {
  return formats::SlotLosses(disk, TrdLayout(disk, geometry));
}

trdos::Geometry TrdLayout(const Disk& disk, trdos::Geometry geometry) {
  // The disk type byte decides, as it does when the file is read.
  const trdos::Geometry typed = formats::TypeByteLayout(disk, {});
  if (typed.cylinders != 0) return typed;
  // Without it a reader goes by the size: the smallest of 40x1, 40x2 and 80x2
  // that holds every formatted track (80x1 is the size of 40x2).
  const trdos::Geometry w = formats::WrittenGeometry(disk, geometry);
  if (w.cylinders == 0) return {};
  if (w.cylinders > kNarrow.cylinders) return kFull;
  return trdos::Geometry{kNarrow.cylinders, std::min(w.sides, 2u)};
}

void EncodeTrdFile(const Disk& disk, const trdos::Geometry& layout, std::vector<uint8_t>& file) {
  file.assign(layout.bytes(), 0);
  for (unsigned c = 0; c < layout.cylinders; ++c)
    for (unsigned side = 0; side < layout.sides; ++side) {
      const Track* track = disk.track(MediumCylinder(disk, layout, c), side);
      uint8_t* base = file.data() + TrackOffset(layout, c, side);
      for (unsigned r = 0; r < kSectorsPerTrack; ++r)
        FillSlot(track, r + trdos::kFirstSectorId, base + r * kSectorBytes);
    }
}

namespace formats {

const ImageCodec& TrdFormatCodec() {
  static const TrdCodec codec;
  return codec;
}

}  // namespace formats

}  // namespace tol::floppy
