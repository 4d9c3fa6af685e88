// Arbitrary disk images: the catalogue image operations on raw bytes, then
// the whole module through the emulated PC on a disk in memory made of the
// input. Nothing may crash, hang, read out of range or write past the image.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/floppy/trd_codec.h"
#include "platform/pc/pc.h"
#include "trdisk/fdcdriver/fdc_driver.h"
#include "trdisk/trvol/tr_catalogue.h"
#include "trdisk/trvol/tr_vol.h"

using namespace tol::trdisk;

namespace {

void PureOperations(const std::uint8_t* data, std::size_t size) {
  SystemImage img{};
  std::copy_n(data, std::min(size, img.size()), img.begin());
  const std::uint16_t total = 2560;
  FindInImage(img, PadName("boot"), 'B');
  DeleteInImage(img, PadName("boot"), 'B');
  RenameInImage(img, PadName("a"), PadName("b"), 'C');
  const IndexResult r = CreateInImage(img, PadName("NEW"), 'C', total);
  if (r.error == errOk) {
    const GrowPlan p = PlanGrow(img, r.index, 0, 3000, total);
    if (p.error == errOk) ApplyGrow(img, r.index, p.grow);
  }
  bool moved = false;
  SqueezeImage(img, total, [](std::uint16_t count, std::uint16_t dst, std::uint16_t src) {
    // moves go down the disk, or up into free space without overlapping
    if (dst > src && dst < src + count) __builtin_trap();
    return errOk;
  }, nullptr, moved);
}

// The image bytes for one input. Mode byte 0: the input is the whole file
// (padded to a geometry by the second byte). Otherwise the input is laid over
// a valid disk with files, from the catalogue on, and the identification bytes
// are kept valid for odd modes, so that most inputs get past Open.
std::vector<std::uint8_t> ImageOf(const std::uint8_t* data, std::size_t size) {
  static const std::size_t kSizes[] = {655360, 327680, 163840, 0};
  if (size < 2) return std::vector<std::uint8_t>(data, data + size);
  const std::uint8_t mode = data[0];
  data += 1;
  size -= 1;
  if (mode == 0) {
    std::vector<std::uint8_t> raw(data + 1, data + size);
    if (raw.size() < kSizes[data[0] % 4]) raw.resize(kSizes[data[0] % 4]);
    return raw;
  }
  std::vector<std::uint8_t> img(655360);
  std::array<std::uint8_t, kTrackBytes> track{};
  BuildFreshSystemTrack(1, "FUZZ", track);
  std::copy(track.begin(), track.end(), img.begin());
  SystemImage sys{};
  std::copy_n(img.begin(), sys.size(), sys.begin());
  for (unsigned k = 0; k < 6; ++k) {
    const IndexResult r = CreateInImage(sys, PadName("F" + std::to_string(k)), 'C', 2560);
    ApplyGrow(sys, r.index, static_cast<std::uint16_t>(3 + 5 * k));
  }
  std::copy(sys.begin(), sys.end(), img.begin());
  std::copy_n(data, std::min(size, img.size()), img.begin());
  if (mode & 1) {
    img[kInfoOffset + kInfoTrdosId] = kTrdosId;
    img[kInfoOffset + kInfoDiskType] = static_cast<std::uint8_t>(kTypeByte80x2 + (mode >> 1) % 4);
  }
  return img;
}

// The disk a drive would get from an image file of these bytes: geometry from the
// type byte, else from the size, laid out in memory, so that no file is written.
std::unique_ptr<tol::floppy::Disk> DiskOf(const std::vector<std::uint8_t>& bytes) {
  namespace fl = tol::floppy;
  tol::trdos::Geometry g;
  if (bytes.size() <= tol::trdos::kTypeByteOffset || !fl::GeometryFromTypeByte(bytes[tol::trdos::kTypeByteOffset], g))
    g = fl::GeometryFromSize(bytes.size());
  auto disk = std::make_unique<fl::Disk>(g.cylinders <= 40 ? fl::TrackPitch::Tpi48 : fl::TrackPitch::Tpi96);
  std::vector<std::uint8_t> padded(bytes);
  padded.resize(std::max<std::size_t>(padded.size(), g.bytes()));
  for (unsigned c = 0; c < g.cylinders; ++c)
    for (unsigned side = 0; side < g.sides; ++side)
      fl::LayTrdTrack(*disk, fl::MediumCylinder(*disk, g, c), side, static_cast<std::uint8_t>(c),
                      padded.data() + (std::size_t(c) * g.sides + side) * kTrackBytes);
  return disk;
}

unsigned SectorCount(const tol::floppy::Disk& disk) {
  unsigned n = 0;
  for (unsigned c = 0; c < 84; ++c)
    for (unsigned side = 0; side < 2; ++side)
      if (const tol::floppy::Track* t = disk.track(c, side)) n += static_cast<unsigned>(t->sectors.size());
  return n;
}

void DiskOperations(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<tol::floppy::Disk> disk = DiskOf(ImageOf(data, size));
  const unsigned sectors = SectorCount(*disk);
  {
    tol::pc::PcConfig config;
    config.floppies[0] = tol::pc::FloppyUnitConfig{tol::floppy::DriveType::M12, "", {}};
    tol::pc::Pc pc(config);
    pc.drive(0)->Insert(*disk);
    FdcDriver fdc(pc.machine());
    TrVol vol(pc.machine(), fdc);
    vol.SetDriveKind(0, kKindHighCapacity);
    vol.Open(0);
    DiskInfo info;
    vol.GetDiskInfo(info);
    EntryHead head;
    for (std::uint16_t i = 0; i < 130; ++i) vol.GetEntry(i, head);
    vol.FindFile(PadName("boot"), 'B');
    const std::uint16_t i = vol.CreateFile(PadName("NEWFILE"), 'C');
    vol.WriteFileData(i, 0, 700, vol.TransferBuffer());
    vol.ReadFileData(0, 0, 4096, vol.TransferBuffer());
    vol.ReadFileData(static_cast<std::uint16_t>(size % 140), 1, 9000, vol.TransferBuffer());
    vol.DeleteFile(PadName("NEWFILE"), 'C');
    vol.DeleteFile(PadName("F1"), 'C');
    vol.Squeeze();
    vol.Close(true);
  }
  // Writes stay inside the disk: no sector appears or goes away.
  if (SectorCount(*disk) != sectors) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 700000) return 0;
  PureOperations(data, size);
  DiskOperations(data, size);
  return 0;
}
