// Arbitrary disk images: the catalogue image operations on raw bytes, then
// the whole module through the emulated PC on an image file made of the
// input. Nothing may crash, hang, read out of range or write past the image.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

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
    if (dst > src) __builtin_trap();  // moves only ever go down the disk
    (void)count;
    return errOk;
  }, moved);
}

std::string ImagePath() {
  static const std::string path = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fuzztrvolXXXXXX").string();
    const char* dir = mkdtemp(tmpl.data());
    return std::string(dir ? dir : "/tmp") + "/disk.trd";
  }();
  return path;
}

void DiskOperations(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the image size: the input itself or one geometry.
  static const std::size_t kSizes[] = {0, 655360, 327680, 163840};
  const std::size_t want = size ? kSizes[data[0] % 4] : 0;
  const std::string path = ImagePath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (want > size) {
      const std::string zeros(want - size, '\0');
      out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
  }
  const std::size_t fileSize = std::filesystem::file_size(path);
  {
    tol::pc::PcConfig config;
    config.floppies[0] = tol::pc::FloppyUnitConfig{tol::floppy::DriveType::M12, path, {}};
    tol::pc::Pc pc(config);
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
    vol.Squeeze();
    vol.Close(true);
  }
  // Writes stay inside the image: the file never grows.
  if (std::filesystem::file_size(path) > std::max(fileSize, std::size_t{655360})) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 700000) return 0;
  PureOperations(data, size);
  DiskOperations(data, size);
  return 0;
}
