// The image file layer's codec for each format of this folder: the pure
// Decode/Encode functions with what the file layer asks of a codec (the
// TR-DOS layout for fault lists, write protection, and for SCL the refusal
// of changes an SCL file cannot hold).
#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/floppy/formats/image_format.h"
#include "platform/floppy/image_codec.h"

namespace tol::floppy::formats {

std::unique_ptr<ImageCodec> MakeFormatCodec(ImageFormat format);

// False with a reason when `disk` no longer is an 80x2 TR-DOS disk, the only
// kind an SCL file holds (a format to another layout, a track of another kind).
bool SclStorable(const Disk& disk, std::string& why);

}  // namespace tol::floppy::formats
