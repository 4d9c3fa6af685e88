// Arbitrary bytes as a .trd image file and as a fault list: loading, faulting
// and writing back never go wrong.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/floppy/faults.h"
#include "platform/floppy/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/fuzz_trd_image_" + std::to_string(::getpid()) + ".trd";
  // The first bytes up to a NUL are a fault list, the rest the image.
  size_t split = 0;
  while (split < size && split < 64 && data[split] != 0) ++split;
  const std::string faultText(reinterpret_cast<const char*>(data), split);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > split) std::fwrite(data + split, 1, size - split, f);
    std::fclose(f);
  }
  {
    auto image = tol::floppy::ImageFile::Open(path);
    std::vector<tol::floppy::Fault> faults;
    std::string error;
    if (tol::floppy::ParseFaults(faultText, faults, error))
      tol::floppy::ApplyFaults(image->disk(), image->geometry(), faults);
    tol::floppy::Disk& disk = image->disk();
    // A write into the disk-information sector may change the geometry.
    const int info = disk.FindSector(0, 0, 9);
    if (info >= 0 && size > 0) {
      std::vector<uint8_t> sector(256, data[size - 1]);
      disk.WriteSector(0, 0, static_cast<unsigned>(info), sector, false);
    }
    tol::floppy::Track track;
    track.formatted = true;
    disk.ReplaceTrack(1, size % 2, track);
  }
  std::remove(path.c_str());
  return 0;
}
