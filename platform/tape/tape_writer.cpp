#include "platform/tape/tape_writer.h"

namespace tol::tape {
namespace {

void Put16(std::vector<std::uint8_t>& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

std::vector<std::uint8_t> MakeBlock(std::uint8_t flag, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> b;
  b.reserve(payload.size() + 2);
  b.push_back(flag);
  std::uint8_t x = flag;
  for (std::uint8_t c : payload) {
    b.push_back(c);
    x ^= c;
  }
  b.push_back(x);
  return b;
}

std::vector<std::uint8_t> MakeHeaderBlock(const TapeHeader& h) {
  const auto bytes = EncodeHeader(h);
  return MakeBlock(kHeaderFlag, bytes);
}

std::vector<std::uint8_t> WriteTap(const std::vector<std::vector<std::uint8_t>>& blocks) {
  std::vector<std::uint8_t> out;
  for (const auto& b : blocks) {
    Put16(out, b.size());
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

std::vector<std::uint8_t> WriteTzx(const std::vector<std::vector<std::uint8_t>>& blocks) {
  std::vector<std::uint8_t> out(kTzxSignature, kTzxSignature + kTzxSignatureBytes);
  out.push_back(kTzxMajorVersion);
  out.push_back(kTzxWrittenMinor);
  for (const auto& b : blocks) {
    out.push_back(kIdStandard);
    Put16(out, kStandardPauseMs);
    Put16(out, b.size());
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

}  // namespace tol::tape
