// Disk image file formats: the bytes of an image file turned into a Disk and
// back. Pure functions, no host files: the image file object reads and writes
// the bytes and keeps the file's identity. The format of a file comes from its
// content (signature); the name's extension decides only for files without one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/floppy/disk.h"

namespace tol::floppy::formats {

enum class ImageFormat : uint8_t { Trd, Scl, Fdi, Udi, Td0 };
inline constexpr ImageFormat kAllFormats[] = {ImageFormat::Trd, ImageFormat::Scl, ImageFormat::Fdi,
                                              ImageFormat::Udi, ImageFormat::Td0};

const char* FormatName(ImageFormat format);        // "TRD", "SCL", ...
const char* FormatExtension(ImageFormat format);   // "trd", "scl", ... (lower case, no dot)
// Formats we can write back; a disk read from any other is write-protected.
bool Writable(ImageFormat format);

// By the name's extension, case-insensitive; nothing for other names.
std::optional<ImageFormat> FormatByExtension(std::string_view path);
// By the signature at the start of the bytes; nothing when none matches.
std::optional<ImageFormat> FormatBySignature(std::span<const uint8_t> bytes);
// Signature first, then extension, else TRD (which has no signature).
ImageFormat DetectFormat(std::span<const uint8_t> bytes, std::string_view path);
// True for names a program should offer as disk images.
bool IsImageName(std::string_view path);

struct DiskImage {
  std::unique_ptr<Disk> disk;
  trdos::Geometry geometry;
  bool writeProtected = false;   // the file says so (FDI flag) or the format is read-only
  std::string comment;           // FDI description, TD0 comment block
};

// Turns the bytes of an image file into a disk. False with a short reason
// (no file name, no "not a disk image file" prefix) when the bytes are not
// a usable image of that format; `out` is then left empty.
bool Decode(ImageFormat format, std::span<const uint8_t> bytes, DiskImage& out, std::string& why);

// The bytes of an image file holding `disk`. `geometry` is the layout the
// file had (the written layout grows to take in every formatted track).
// False with a reason when the format cannot hold this disk.
bool Encode(ImageFormat format, const Disk& disk, trdos::Geometry geometry, std::vector<uint8_t>& out,
            std::string& why);

// The layout to write for `disk`: `geometry` grown to every formatted track.
trdos::Geometry WrittenGeometry(const Disk& disk, trdos::Geometry geometry);
// An empty medium of the pitch that holds `cylinders` file cylinders; nullptr
// when no drive reaches that many.
std::unique_ptr<Disk> MediumFor(unsigned cylinders);

}  // namespace tol::floppy::formats
