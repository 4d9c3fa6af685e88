// A track as the drive's head reads it: gaps, sync bytes, address marks, ID
// and data fields with their CRCs, with a flag per byte for the bytes that
// carry a missing-clock mark. Track-level image formats store tracks this way.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/floppy/disk.h"

namespace tol::floppy::formats {

struct RawTrack {
  std::vector<uint8_t> bytes;
  // Bit i (least significant bit first): byte i carries a missing-clock sync mark.
  std::vector<uint8_t> marks;
  bool Marked(size_t i) const { return i / 8 < marks.size() && ((marks[i / 8] >> (i % 8)) & 1) != 0; }
};

// The sectors of a raw track: every address mark with its ID (a wrong CRC
// makes an ID CRC error), the data mark that follows (missing: no data mark;
// F8h: deleted), the data and its CRC.
Track DecodeRawTrack(const RawTrack& raw, bool fm);
// The raw form of a track, laid out with the usual gaps; at least
// `nominalBytes` long (more when the sectors need it).
RawTrack EncodeRawTrack(const Track& track, size_t nominalBytes);

}  // namespace tol::floppy::formats
