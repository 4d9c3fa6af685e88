// Arbitrary bytes as an image file of one format: decoding either refuses
// with a reason or gives a disk that its own writer and the SCL writer can
// write and read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/floppy/formats/convert.h"
#include "platform/floppy/formats/image_format.h"

namespace tol::floppy::formats {

inline int FuzzOneImage(ImageFormat format, const uint8_t* data, size_t size) {
  DiskImage image;
  std::string why;
  if (!Decode(format, {data, size}, image, why)) {
    if (why.empty() || image.disk) std::abort();   // a refusal always says why and leaves nothing
    return 0;
  }
  if (!image.disk) std::abort();
  // Back into its own format and into the file-level one; what we write we read.
  for (ImageFormat to : {format, ImageFormat::Scl}) {
    ConversionLosses(*image.disk, image.geometry, to);
    std::vector<uint8_t> bytes;
    if (!Encode(to, *image.disk, image.geometry, bytes, why)) continue;
    DiskImage back;
    if (!Decode(to, bytes, back, why)) std::abort();
  }
  return 0;
}

}  // namespace tol::floppy::formats
