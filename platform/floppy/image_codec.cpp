#include "platform/floppy/image_codec.h"

#include "platform/floppy/formats/image_format.h"

namespace tol::floppy {

trdos::Geometry ImageCodec::WrittenLayout(const Disk& disk, trdos::Geometry geometry) const {
  return formats::WrittenGeometry(disk, geometry);
}

}  // namespace tol::floppy
