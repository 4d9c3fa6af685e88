// What the format codecs share: bounds-checked little-endian reading and
// writing, the check sums the formats use, the count of what a format cannot
// keep, and each format's codec and signature test for the table of formats.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/floppy/formats/image_format.h"

namespace tol::floppy::formats {

// Reads a byte span front to back; every read past the end fails and sets
// `bad`, so a decoder can read a whole header and check once.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes, size_t at = 0) : bytes_(bytes), at_(at) {
    if (at_ > bytes_.size()) bad_ = true;
  }
  size_t at() const { return at_; }
  size_t left() const { return bad_ ? 0 : bytes_.size() - at_; }
  bool bad() const { return bad_; }
  uint8_t U8() {
    if (!Need(1)) return 0;
    return bytes_[at_++];
  }
  uint16_t U16() {
    const uint16_t lo = U8();
    return static_cast<uint16_t>(lo | (U8() << 8));
  }
  uint32_t U32() {
    const uint32_t lo = U16();
    return lo | (uint32_t(U16()) << 16);
  }
  // The next `n` bytes, or an empty span (and `bad`) when there are fewer.
  std::span<const uint8_t> Take(size_t n) {
    if (!Need(n)) return {};
    auto s = bytes_.subspan(at_, n);
    at_ += n;
    return s;
  }
  void Skip(size_t n) { Take(n); }

 private:
  bool Need(size_t n) {
    if (bad_ || bytes_.size() - at_ < n) {
      bad_ = true;
      return false;
    }
    return true;
  }
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool bad_ = false;
};

inline void PutU8(std::vector<uint8_t>& out, unsigned v) { out.push_back(static_cast<uint8_t>(v)); }
inline void PutU16(std::vector<uint8_t>& out, unsigned v) {
  PutU8(out, v & 0xFF);
  PutU8(out, (v >> 8) & 0xFF);
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}
inline void SetU16(std::vector<uint8_t>& out, size_t at, unsigned v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void SetU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  SetU16(out, at, v & 0xFFFF);
  SetU16(out, at + 2, v >> 16);
}
inline bool StartsWith(std::span<const uint8_t> bytes, const char* text) {
  const size_t n = std::strlen(text);
  return bytes.size() >= n && std::memcmp(bytes.data(), text, n) == 0;
}

// CRC of the address and data fields of a floppy track: CCITT polynomial
// 1021h, initial value FFFFh, most significant bit first.
uint16_t CrcCcitt(std::span<const uint8_t> bytes, uint16_t crc = 0xFFFF);
// Teledisk's CRC-16: polynomial A097h, initial value 0, no reflection.
uint16_t CrcTeledisk(std::span<const uint8_t> bytes, uint16_t crc = 0);
// The UDI file check sum (a CRC-32 variant with a sign-extending shift).
uint32_t CrcUdi(std::span<const uint8_t> bytes);

// "cylinder C side H", for the codecs' messages.
inline std::string Place(unsigned c, unsigned h) {
  return "cylinder " + std::to_string(c) + " side " + std::to_string(h);
}

// A sector's data field of exactly its ID's size (padded with zeros or cut).
std::vector<uint8_t> DataOfSize(const Sector& sector);

// What a disk holds that a format may not keep: sector flags and tracks of
// other kinds, inside `layout` (tracks outside it are counted apart).
struct SectorTally {
  unsigned crc = 0, deleted = 0, badId = 0, noData = 0;
  unsigned foreignTracks = 0;   // tracks that are not 16 sectors of 256 bytes numbered 1-16
  unsigned fmTracks = 0, otherDensity = 0;
  unsigned outside = 0;         // formatted tracks outside the layout
};
SectorTally CountSectors(const Disk& disk, trdos::Geometry layout);
// "N what" when `count` is not 0.
void SayCount(std::vector<std::string>& out, unsigned count, const std::string& what);
// What a file of 256-byte sector slots without flags (TRD, SCL) does not keep
// of a disk laid out as `layout`.
std::vector<std::string> SlotLosses(const Disk& disk, trdos::Geometry layout);

// The codec of each format, one object each (TRD's in ../trd_codec.cpp).
const ImageCodec& TrdFormatCodec();
const ImageCodec& SclFormatCodec();
const ImageCodec& FdiFormatCodec();
const ImageCodec& UdiFormatCodec();
const ImageCodec& Td0FormatCodec();
// The signature tests of the formats that have one.
bool HasSclSignature(std::span<const uint8_t> head);
bool HasFdiSignature(std::span<const uint8_t> head);
bool HasUdiSignature(std::span<const uint8_t> head);
bool HasTd0Signature(std::span<const uint8_t> head);

}  // namespace tol::floppy::formats
