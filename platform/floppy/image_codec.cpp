#include "platform/floppy/image_codec.h"

#include "platform/floppy/formats/format_codec.h"
#include "platform/floppy/trd_codec.h"

namespace tol::floppy {

std::unique_ptr<ImageCodec> ChooseCodec(const std::string& path, std::span<const uint8_t> head) {
  const formats::ImageFormat format = formats::DetectFormat(head, path);
  if (format == formats::ImageFormat::Trd) return std::make_unique<TrdCodec>();
  return formats::MakeFormatCodec(format);
}

}  // namespace tol::floppy
