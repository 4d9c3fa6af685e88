// The TR-DOS archive file: one TR-DOS file kept as an ordinary PC file.
// A 17-byte header (name, type, start, length, data size, checksum), then the
// file's data. Pure code on byte arrays; reading and writing files is the caller's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tol::trdisk {

inline constexpr std::size_t kArchiveHeaderSize = 17;     // bytes of the whole header
inline constexpr std::size_t kArchiveChecksummed = 15;    // bytes 0..14 carry the checksum
inline constexpr std::size_t kArchiveNameSize = 8;        // TR-DOS name, space padded
inline constexpr std::size_t kArchiveEntryHeadSize = 13;  // bytes 0..12 = the catalogue's EntryHead
inline constexpr std::size_t kArchiveSectorSize = 256;
// Largest data size one TR-DOS file can hold: 255 sectors (sector count is 8 bits).
inline constexpr std::uint32_t kArchiveMaxDataSize = 255 * kArchiveSectorSize;  // 65280

// Byte offsets inside the header (all numbers little-endian).
inline constexpr std::size_t kOffName = 0;
inline constexpr std::size_t kOffType = 8;
inline constexpr std::size_t kOffStart = 9;
inline constexpr std::size_t kOffLength = 11;
inline constexpr std::size_t kOffDataSize = 13;
inline constexpr std::size_t kOffChecksum = 15;

using ArchiveHeaderBytes = std::array<std::uint8_t, kArchiveHeaderSize>;

// The header as plain data. `name` is stored as in the catalogue (8 bytes, spaces).
struct ArchiveHeader {
  std::array<std::uint8_t, kArchiveNameSize> name{};
  std::uint8_t type = 0;
  std::uint16_t start = 0;
  std::uint16_t length = 0;
  std::uint16_t dataSize = 0;
  std::uint16_t checksum = 0;  // as read; EncodeArchiveHeader computes its own
};

// (sum over i of 257*b[i] + i) mod 65536 for the first 15 header bytes.
std::uint16_t HeaderChecksum(std::span<const std::uint8_t, kArchiveChecksummed> bytes);

// Header for a TR-DOS file: name (up to 8 bytes, ended early by NUL, padded with
// spaces), type, start, length and the data size (sector count x 256).
ArchiveHeader MakeArchiveHeader(std::span<const std::uint8_t> name, std::uint8_t type,
                                std::uint16_t start, std::uint16_t length,
                                std::uint16_t dataSize);

// The 17 bytes to write: bytes 0..14 from the header, then their checksum.
ArchiveHeaderBytes EncodeArchiveHeader(const ArchiveHeader& header);

// Splits 17 bytes into fields (checksum as stored; nothing is checked).
ArchiveHeader DecodeArchiveHeader(std::span<const std::uint8_t, kArchiveHeaderSize> bytes);

// Outcome of looking at the first bytes of a PC file.
enum class ArchiveCheck : std::uint8_t {
  archiveOk = 0,       // a TR-DOS archive file
  archiveTooShort,     // fewer than 17 bytes: not an archive file
  archiveBadChecksum,  // checksum does not match: not an archive file
  archiveTooLarge,     // valid header, but dataSize > 65280: no TR-DOS file can hold it
};

// Recognition: at least 17 bytes and a matching checksum. `bytes` is what was read
// from the file's start (more than 17 is fine; only the first 17 are looked at).
// A valid header whose data size no TR-DOS file can hold gives archiveTooLarge.
ArchiveCheck CheckArchiveHeader(std::span<const std::uint8_t> bytes);

// True exactly when CheckArchiveHeader gives archiveOk or archiveTooLarge
// (the format's own test: length and checksum only).
bool IsArchiveHeader(std::span<const std::uint8_t> bytes);

// Decoded header when CheckArchiveHeader gives archiveOk.
std::optional<ArchiveHeader> ReadArchiveHeader(std::span<const std::uint8_t> bytes);

// Sectors the data occupies on a TR-DOS disk: ceil(dataSize / 256).
std::uint32_t ArchiveSectorCount(std::uint32_t dataSize);

// Default PC name for a TR-DOS file: the name without trailing spaces, ".$", the type
// (GAME, 'B' -> "GAME.$B"). Bytes are returned as stored (no character is replaced).
std::string ArchiveFileName(std::span<const std::uint8_t> name, std::uint8_t type);

}  // namespace tol::trdisk
