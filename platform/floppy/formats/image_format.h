// The disk image file formats: one table names each with its facts and its
// codec (image_codec.h), and every caller goes through it: the image file
// object, the conversion, the programs. The format of a file comes from its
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
#include "platform/floppy/image_codec.h"

namespace tol::floppy::formats {

enum class ImageFormat : uint8_t { Trd, Scl, Fdi, Udi, Td0 };

// One row of the table.
struct FormatEntry {
  ImageFormat format;
  const char* name;        // "TRD", for messages
  const char* extension;   // "trd": lower case, no dot
  // True when a file's first bytes carry the format's signature; nullptr for
  // a format without one (TRD).
  bool (*signature)(std::span<const uint8_t> head);
  bool writable;           // false: a disk read from it is write-protected
  const ImageCodec& (*codec)();
};

// Every format, TRD first.
std::span<const FormatEntry> Formats();
const FormatEntry& EntryOf(ImageFormat format);
inline const ImageCodec& CodecOf(ImageFormat format) { return EntryOf(format).codec(); }
inline const char* FormatName(ImageFormat format) { return EntryOf(format).name; }
inline const char* FormatExtension(ImageFormat format) { return EntryOf(format).extension; }
inline bool Writable(ImageFormat format) { return EntryOf(format).writable; }

// By the name's extension, case-insensitive; nothing for other names.
std::optional<ImageFormat> FormatByExtension(std::string_view path);
// By the signature at the start of the bytes; nothing when none matches.
std::optional<ImageFormat> FormatBySignature(std::span<const uint8_t> bytes);
// Signature first, then extension, else TRD (which has no signature).
ImageFormat DetectFormat(std::span<const uint8_t> bytes, std::string_view path);
// True for names a program should offer as disk images.
bool IsImageName(std::string_view path);

// Turns the bytes of an image file into a disk through the format's codec.
// False with a short reason ("not readable" when the codec gave none) when
// the bytes are not a usable image of that format; `out` is then left empty.
// A disk of a read-only format, or of a file that says so, is write-protected.
bool Decode(ImageFormat format, std::span<const uint8_t> bytes, DiskImage& out, std::string& why);
// The same from bytes the disk may keep (ImageCodec::DecodeKept).
bool DecodeKept(ImageFormat format, std::shared_ptr<const ImageBytes> bytes, DiskImage& out,
                std::string& why);

// The bytes of an image file holding `disk`. `geometry` is the layout the
// file had (the written layout grows to take in every formatted track).
// False with a reason when the format cannot hold this disk or is read only.
bool Encode(ImageFormat format, const Disk& disk, trdos::Geometry geometry, std::vector<uint8_t>& out,
            std::string& why);

// The layout to write for `disk`: `geometry` grown to every formatted track.
trdos::Geometry WrittenGeometry(const Disk& disk, trdos::Geometry geometry);
// An empty medium of the pitch that holds `cylinders` file cylinders; nullptr
// when no drive reaches that many.
std::unique_ptr<Disk> MediumFor(unsigned cylinders);

}  // namespace tol::floppy::formats
