// .trd: 256-byte sectors in logical order, geometry by the disk type byte,
// else by the file's size. The live file object writes sectors in place; this
// is the whole-file form used for conversion.
#include <algorithm>

#include "platform/floppy/formats/codec_parts.h"
#include "platform/floppy/trd_codec.h"

namespace tol::floppy::formats {

bool DecodeTrd(std::span<const uint8_t> bytes, DiskImage& out, std::string& why) {
  (void)why;
  if (bytes.empty()) {
    // A new, empty file: a blank disk that formatting fills.
    out.disk = std::make_unique<Disk>(TrackPitch::Tpi96);
    out.geometry = {40, 1};
    return true;
  }
  out.disk = DecodeTrdFile(bytes, out.geometry);
  return true;
}

bool EncodeTrd(const Disk& disk, trdos::Geometry geometry, std::vector<uint8_t>& out, std::string& why) {
  const trdos::Geometry layout = TrdLayout(disk, geometry);
  if (layout.cylinders == 0) {
    why = "the disk is not formatted";
    return false;
  }
  EncodeTrdFile(disk, layout, out);
  return true;
}

}  // namespace tol::floppy::formats
