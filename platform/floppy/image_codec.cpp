#include "platform/floppy/image_codec.h"

#include "platform/floppy/trd_codec.h"

namespace tol::floppy {

unsigned TrdGeometry::sectors() const { return unsigned(cylinders) * sides * trdos::kSectorsPerTrack; }
unsigned TrdGeometry::bytes() const { return sectors() * unsigned(trdos::kSectorBytes); }

std::unique_ptr<ImageCodec> ChooseCodec(const std::string& path, std::span<const uint8_t> head) {
  (void)path, (void)head;
  return std::make_unique<TrdCodec>();
}

}  // namespace tol::floppy
