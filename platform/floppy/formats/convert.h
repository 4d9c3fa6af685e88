// Conversion of a disk image file from any readable format to any writable
// one. A conversion that would drop something (bad sectors into TRD or SCL,
// deleted files into SCL, tracks TRD cannot hold) says what and goes on only
// when forced.
#pragma once

#include <string>
#include <vector>

#include "platform/floppy/formats/image_format.h"

namespace tol::floppy::formats {

// What writing `disk` (laid out as `geometry`) in `to` would not keep, one
// line each; empty when nothing is lost.
std::vector<std::string> ConversionLosses(const Disk& disk, trdos::Geometry geometry, ImageFormat to);

struct ConversionResult {
  bool written = false;
  ImageFormat from = ImageFormat::Trd;
  ImageFormat to = ImageFormat::Trd;
  std::vector<std::string> losses;   // what is (or, not forced, would be) dropped
  std::string error;                 // why nothing was written; empty when written
};

// Reads `inPath`, writes `outPath` in the format its extension names (TRD
// when it names none). Without `force` a lossy conversion writes nothing.
// The output appears whole or not at all (written beside it, then renamed);
// a source that is not a regular file is read up to 64 MB, refused beyond.
ConversionResult ConvertImageFile(const std::string& inPath, const std::string& outPath, bool force);

}  // namespace tol::floppy::formats
