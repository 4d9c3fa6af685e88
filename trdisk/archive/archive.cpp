#include "trdisk/archive/archive.h"

namespace tol::trdisk {
namespace {

constexpr std::uint16_t kChecksumByteWeight = 257;  // each byte in the low and the high byte
constexpr std::uint8_t kPadByte = 0x20;
constexpr unsigned kByteBits = 8;
constexpr std::uint16_t kLowByte = 0xFF;

std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << kByteBits));
}

void Put16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v & kLowByte);
  b[at + 1] = static_cast<std::uint8_t>(v >> kByteBits);
}

}  // namespace

std::uint16_t HeaderChecksum(std::span<const std::uint8_t, kArchiveChecksummed> bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) sum += kChecksumByteWeight * bytes[i] + i;
  return static_cast<std::uint16_t>(sum);  // mod 65536
}

ArchiveHeader MakeArchiveHeader(std::span<const std::uint8_t> name, std::uint8_t type,
                                std::uint16_t start, std::uint16_t length,
                                std::uint16_t dataSize) {
  ArchiveHeader h;
  h.name.fill(kPadByte);
  for (std::size_t i = 0; i < name.size() && i < kArchiveNameSize && name[i] != 0; ++i) {
    h.name[i] = name[i];
  }
  h.type = type;
  h.start = start;
  h.length = length;
  h.dataSize = dataSize;
  return h;
}

ArchiveHeaderBytes EncodeArchiveHeader(const ArchiveHeader& header) {
  ArchiveHeaderBytes b{};
  for (std::size_t i = 0; i < kArchiveNameSize; ++i) b[kOffName + i] = header.name[i];
  b[kOffType] = header.type;
  Put16(b, kOffStart, header.start);
  Put16(b, kOffLength, header.length);
  Put16(b, kOffDataSize, header.dataSize);
  Put16(b, kOffChecksum,
        HeaderChecksum(std::span<const std::uint8_t, kArchiveChecksummed>(b.data(), kArchiveChecksummed)));
  return b;
}

ArchiveHeader DecodeArchiveHeader(std::span<const std::uint8_t, kArchiveHeaderSize> bytes) {
  ArchiveHeader h;
  for (std::size_t i = 0; i < kArchiveNameSize; ++i) h.name[i] = bytes[kOffName + i];
  h.type = bytes[kOffType];
  h.start = Get16(bytes, kOffStart);
  h.length = Get16(bytes, kOffLength);
  h.dataSize = Get16(bytes, kOffDataSize);
  h.checksum = Get16(bytes, kOffChecksum);
  return h;
}

ArchiveCheck CheckArchiveHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kArchiveHeaderSize) return ArchiveCheck::archiveTooShort;
  const std::span<const std::uint8_t, kArchiveHeaderSize> head(bytes.data(), kArchiveHeaderSize);
  const ArchiveHeader h = DecodeArchiveHeader(head);
  const std::uint16_t want =
      HeaderChecksum(std::span<const std::uint8_t, kArchiveChecksummed>(bytes.data(), kArchiveChecksummed));
  if (want != h.checksum) return ArchiveCheck::archiveBadChecksum;
  if (h.dataSize > kArchiveMaxDataSize) return ArchiveCheck::archiveTooLarge;
  return ArchiveCheck::archiveOk;
}

bool IsArchiveHeader(std::span<const std::uint8_t> bytes) {
  const ArchiveCheck c = CheckArchiveHeader(bytes);
  return c == ArchiveCheck::archiveOk || c == ArchiveCheck::archiveTooLarge;
}

std::optional<ArchiveHeader> ReadArchiveHeader(std::span<const std::uint8_t> bytes) {
  if (CheckArchiveHeader(bytes) != ArchiveCheck::archiveOk) return std::nullopt;
  return DecodeArchiveHeader(std::span<const std::uint8_t, kArchiveHeaderSize>(bytes.data(), kArchiveHeaderSize));
}

std::uint32_t ArchiveSectorCount(std::uint32_t dataSize) {
  return (dataSize + kArchiveSectorSize - 1) / kArchiveSectorSize;
}

std::string ArchiveFileName(std::span<const std::uint8_t> name, std::uint8_t type) {
  std::size_t len = 0;
  while (len < name.size() && len < kArchiveNameSize && name[len] != 0) ++len;
  while (len > 0 && name[len - 1] == kPadByte) --len;
  std::string out(reinterpret_cast<const char*>(name.data()), len);
  out += ".$";
  out += static_cast<char>(type);
  return out;
}

}  // namespace tol::trdisk
