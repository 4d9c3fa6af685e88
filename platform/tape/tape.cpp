#include "platform/tape/tape.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tol::tape {
namespace {

std::string Hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02Xh", v & 0xFF);
  return buf;
}

std::string PastTheEnd(std::size_t at) { return "block at " + std::to_string(at) + " runs past the end"; }

// Little-endian numbers of 1 to 4 bytes; the caller has checked that they are there.
std::uint64_t Le(std::span<const std::uint8_t> b, std::size_t at, unsigned width) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < width; ++i) v |= std::uint64_t(b[at + i]) << (8 * i);
  return v;
}

// How a TZX block's body is measured: `fixed` bytes, then a count of `width` bytes at
// `countAt` (inside the fixed part) times `unit` more. width 0: fixed only.
struct BodyRule {
  std::size_t fixed;
  std::size_t countAt;
  unsigned width;
  std::size_t unit;
};

std::optional<BodyRule> RuleOf(std::uint8_t id) {
  switch (id) {
    case kIdStandard: return BodyRule{4, kStandardLength, 2, 1};
    case kIdTurbo: return BodyRule{18, kTurboLength, 3, 1};
    case kIdPureTone: return BodyRule{4, 0, 0, 0};
    case kIdPulseSequence: return BodyRule{1, 0, 1, 2};
    case kIdPureData: return BodyRule{10, kPureDataLength, 3, 1};
    case kIdDirectRecording: return BodyRule{8, 5, 3, 1};
    case kIdC64Rom:
    case kIdC64Turbo:
    case kIdCswRecording:
    case kIdGeneralizedData:
    case kIdStopIf48K:
    case kIdSignalLevel: return BodyRule{4, 0, 4, 1};
    case kIdPause:
    case kIdJump:
    case kIdLoopStart: return BodyRule{2, 0, 0, 0};
    case kIdGroupStart:
    case kIdText: return BodyRule{1, 0, 1, 1};
    case kIdGroupEnd:
    case kIdLoopEnd:
    case kIdReturn: return BodyRule{0, 0, 0, 0};
    case kIdCallSequence: return BodyRule{2, 0, 2, 2};
    case kIdSelect:
    case kIdArchiveInfo: return BodyRule{2, 0, 2, 1};
    case kIdMessage: return BodyRule{2, 1, 1, 1};
    case kIdHardware: return BodyRule{1, 0, 1, 3};
    case kIdEmulationInfo: return BodyRule{8, 0, 0, 0};
    case kIdCustomInfo: return BodyRule{20, 16, 4, 1};
    case kIdSnapshot: return BodyRule{4, 1, 3, 1};
    case kIdGlue: return BodyRule{kTzxHeaderBytes - 1, 0, 0, 0};
    default: return std::nullopt;
  }
}

const char* ArchiveFieldName(std::uint8_t id) {
  switch (id) {
    case 0x00: return "Title";
    case 0x01: return "Publisher";
    case 0x02: return "Author";
    case 0x03: return "Year";
    case 0x04: return "Language";
    case 0x05: return "Type";
    case 0x06: return "Price";
    case 0x07: return "Loader";
    case 0x08: return "Origin";
    case 0xFF: return "Comment";
    default: return "Info";
  }
}

std::string TextAt(std::span<const std::uint8_t> body, std::size_t at, std::size_t n) {
  if (at > body.size()) return {};
  n = std::min(n, body.size() - at);
  return std::string(reinterpret_cast<const char*>(body.data() + at), n);
}

// The texts of an information block; a block whose fields run past its body gives the
// fields that fit (the block itself is skipped by its length all the same).
void ReadTexts(std::uint8_t id, std::span<const std::uint8_t> body, std::vector<InfoText>& out) {
  switch (id) {
    case kIdText: out.push_back({"Text", TextAt(body, 1, body[0])}); break;
    case kIdGroupStart: out.push_back({"Group", TextAt(body, 1, body[0])}); break;
    case kIdMessage: out.push_back({"Message", TextAt(body, 2, body[1])}); break;
    case kIdCustomInfo: {
      std::string name = TextAt(body, 0, 16);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
      out.push_back({"Custom", name});
      break;
    }
    case kIdArchiveInfo: {
      if (body.size() < 3) break;
      std::size_t at = 3;
      for (unsigned i = 0; i < body[2] && at + 2 <= body.size(); ++i) {
        const std::size_t n = body[at + 1];
        if (at + 2 + n > body.size()) break;
        out.push_back({ArchiveFieldName(body[at]), TextAt(body, at + 2, n)});
        at += 2 + n;
      }
      break;
    }
    case kIdSelect: {
      if (body.size() < 3) break;
      std::size_t at = 3;
      for (unsigned i = 0; i < body[2] && at + 3 <= body.size(); ++i) {
        const std::size_t n = body[at + 2];
        if (at + 3 + n > body.size()) break;
        out.push_back({"Select", TextAt(body, at + 3, n)});
        at += 3 + n;
      }
      break;
    }
    default: break;
  }
}

bool ReadTap(std::span<const std::uint8_t> bytes, Tape& out, std::string& error) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < kTapLengthBytes) {
      error = PastTheEnd(at);
      return false;
    }
    const std::size_t n = Le(bytes, at, 2);
    if (bytes.size() - at - kTapLengthBytes < n) {
      error = PastTheEnd(at);
      return false;
    }
    Block b;
    b.offset = at;
    b.kind = BlockKind::data;
    b.bodyBytes = n;
    b.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 2), bytes.begin() + static_cast<std::ptrdiff_t>(at + 2 + n));
    out.blocks.push_back(std::move(b));
    at += kTapLengthBytes + n;
  }
  return true;
}

bool ReadTzx(std::span<const std::uint8_t> bytes, Tape& out, std::string& error) {
  const std::size_t have = std::min(bytes.size(), kTzxSignatureBytes);
  if (have < kTzxSignatureBytes || std::memcmp(bytes.data(), kTzxSignature, kTzxSignatureBytes) != 0) {
    error = "wrong signature at 0 (not a TZX file)";
    return false;
  }
  if (bytes.size() < kTzxHeaderBytes) {
    error = "the header at 0 runs past the end";
    return false;
  }
  out.major = bytes[8];
  out.minor = bytes[9];
  if (out.major != kTzxMajorVersion) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "TZX version %u.%02u at 8 cannot be read", out.major, out.minor);
    error = buf;
    return false;
  }
  std::size_t at = kTzxHeaderBytes;
  while (at < bytes.size()) {
    const std::uint8_t id = bytes[at];
    const std::optional<BodyRule> rule = RuleOf(id);
    if (!rule) {
      error = "unknown block id " + Hex2(id) + " at " + std::to_string(at);
      return false;
    }
    const std::size_t body = at + 1, left = bytes.size() - body;
    if (left < rule->fixed) {
      error = PastTheEnd(at);
      return false;
    }
    std::uint64_t length = rule->fixed;
    if (rule->width > 0) length += Le(bytes, body + rule->countAt, rule->width) * rule->unit;
    if (left < length) {
      error = PastTheEnd(at);
      return false;
    }
    Block b;
    b.offset = at;
    b.id = id;
    b.bodyBytes = static_cast<std::size_t>(length);
    const std::span<const std::uint8_t> bodyBytes = bytes.subspan(body, b.bodyBytes);
    std::size_t dataAt = 0;
    switch (id) {
      case kIdStandard: b.kind = BlockKind::standard, dataAt = kStandardData; break;
      case kIdTurbo: b.kind = BlockKind::turbo, dataAt = kTurboData; break;
      case kIdPureData: b.kind = BlockKind::pureData, dataAt = kPureDataData; break;
      default: b.kind = BlockKind::other; break;
    }
    if (b.kind != BlockKind::other) {
      b.data.assign(bodyBytes.begin() + static_cast<std::ptrdiff_t>(dataAt), bodyBytes.end());
    } else {
      ReadTexts(id, bodyBytes, b.texts);
    }
    at = body + b.bodyBytes;
    out.blocks.push_back(std::move(b));
  }
  return true;
}

bool IsSignalBlock(std::uint8_t id) {
  switch (id) {
    case kIdPureTone:
    case kIdPulseSequence:
    case kIdDirectRecording:
    case kIdC64Rom:
    case kIdC64Turbo:
    case kIdCswRecording:
    case kIdGeneralizedData: return true;
    default: return false;
  }
}

}  // namespace

std::array<std::uint8_t, kHeaderBytes> EncodeHeader(const TapeHeader& h) {
  std::array<std::uint8_t, kHeaderBytes> b{};
  b[kHeaderType] = h.type;
  std::copy(h.name.begin(), h.name.end(), b.begin() + kHeaderName);
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put16(kHeaderLength, h.dataLength);
  put16(kHeaderParam1, h.param1);
  put16(kHeaderParam2, h.param2);
  return b;
}

HeaderName PadHeaderName(std::string_view text) {
  HeaderName n;
  n.fill(' ');
  for (std::size_t i = 0; i < n.size() && i < text.size(); ++i) n[i] = static_cast<std::uint8_t>(text[i]);
  return n;
}

std::string HeaderTypeName(std::uint8_t type) {
  switch (type) {
    case kTypeProgram: return "Program";
    case kTypeNumberArray: return "Number array";
    case kTypeCharArray: return "Character array";
    case kTypeBytes: return "Bytes";
    default: return "type " + Hex2(type);
  }
}

std::string TzxBlockName(std::uint8_t id) {
  switch (id) {
    case kIdStandard: return "standard speed data";
    case kIdTurbo: return "turbo speed data";
    case kIdPureTone: return "pure tone";
    case kIdPulseSequence: return "pulse sequence";
    case kIdPureData: return "pure data";
    case kIdDirectRecording: return "direct recording";
    case kIdC64Rom: return "C64 ROM data";
    case kIdC64Turbo: return "C64 turbo data";
    case kIdCswRecording: return "CSW recording";
    case kIdGeneralizedData: return "generalized data";
    case kIdPause: return "pause";
    case kIdGroupStart: return "group start";
    case kIdGroupEnd: return "group end";
    case kIdJump: return "jump";
    case kIdLoopStart: return "loop start";
    case kIdLoopEnd: return "loop end";
    case kIdCallSequence: return "call sequence";
    case kIdReturn: return "return";
    case kIdSelect: return "select";
    case kIdStopIf48K: return "stop if 48K";
    case kIdSignalLevel: return "set signal level";
    case kIdText: return "text description";
    case kIdMessage: return "message";
    case kIdArchiveInfo: return "archive info";
    case kIdHardware: return "hardware type";
    case kIdEmulationInfo: return "emulation info";
    case kIdCustomInfo: return "custom info";
    case kIdSnapshot: return "snapshot";
    case kIdGlue: return "glue";
    default: return "block " + Hex2(id);
  }
}

bool Block::ChecksumOk() const {
  if (data.empty()) return false;
  std::uint8_t x = 0;
  for (std::uint8_t c : data) x ^= c;
  return x == 0;
}

std::optional<TapeHeader> Block::Header() const {
  if (!HasData() || data.size() != kHeaderBlockBytes || data[0] != kHeaderFlag) return std::nullopt;
  const std::span<const std::uint8_t> p(data.data() + 1, kHeaderBytes);
  TapeHeader h;
  h.type = p[kHeaderType];
  std::copy(p.begin() + kHeaderName, p.begin() + kHeaderName + kHeaderNameBytes, h.name.begin());
  h.dataLength = static_cast<std::uint16_t>(Le(p, kHeaderLength, 2));
  h.param1 = static_cast<std::uint16_t>(Le(p, kHeaderParam1, 2));
  h.param2 = static_cast<std::uint16_t>(Le(p, kHeaderParam2, 2));
  return h;
}

std::span<const std::uint8_t> Block::Payload() const {
  if (data.size() < 2) return {};
  return std::span<const std::uint8_t>(data).subspan(1, data.size() - 2);
}

std::optional<TapeFormat> TapeFormatOf(std::string_view path, std::span<const std::uint8_t> head) {
  if (head.size() >= kTzxSignatureBytes && std::memcmp(head.data(), kTzxSignature, kTzxSignatureBytes) == 0)
    return TapeFormat::tzx;
  auto endsWith = [&](std::string_view ext) {
    if (path.size() < ext.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
      char c = path[path.size() - ext.size() + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != ext[i]) return false;
    }
    return true;
  };
  if (endsWith(".tap")) return TapeFormat::tap;
  if (endsWith(".tzx")) return TapeFormat::tzx;  // refused by its signature when read
  return std::nullopt;
}

bool ReadTape(std::span<const std::uint8_t> bytes, TapeFormat format, Tape& out, std::string& error) {
  out = Tape{};
  out.format = format;
  const bool ok = format == TapeFormat::tap ? ReadTap(bytes, out, error) : ReadTzx(bytes, out, error);
  if (!ok) {
    out = Tape{};
    out.format = format;
  }
  return ok;
}

TapeFiles FilesOf(const Tape& tape) {
  TapeFiles r;
  const auto& bl = tape.blocks;
  auto isRomData = [&](std::size_t i) {
    return (bl[i].kind == BlockKind::data || bl[i].kind == BlockKind::standard) && bl[i].ChecksumOk() &&
           bl[i].data.size() >= 2;
  };
  for (std::size_t i = 0; i < bl.size(); ++i) {
    const Block& b = bl[i];
    if (b.kind == BlockKind::other) {
      if (IsSignalBlock(b.id)) r.leftOut.push_back({i, "block id " + Hex2(b.id) + ": pulses of a custom loader"});
      continue;
    }
    if (b.kind == BlockKind::turbo || b.kind == BlockKind::pureData) {
      r.leftOut.push_back({i, std::string(b.kind == BlockKind::turbo ? "turbo" : "pure data") +
                                  " block: data for a custom loader"});
      continue;
    }
    if (b.data.size() < 2) {
      r.leftOut.push_back({i, b.data.empty() ? "empty block" : "a block of one byte"});
      continue;
    }
    if (!b.ChecksumOk()) {
      r.leftOut.push_back({i, "bad checksum (a custom loader's block, or a damaged one)"});
      continue;
    }
    if (const auto h = b.Header()) {
      // The data block is the next block that carries data.
      std::size_t j = i + 1;
      while (j < bl.size() && !bl[j].HasData() && !IsSignalBlock(bl[j].id)) ++j;
      if (j < bl.size() && isRomData(j) && bl[j].data.size() == std::size_t(h->dataLength) + 2 &&
          bl[j].data[0] != kHeaderFlag) {
        TapeFile f;
        f.header = h;
        f.headerBlock = i;
        f.dataBlock = j;
        f.flag = bl[j].data[0];
        const auto p = bl[j].Payload();
        f.bytes.assign(p.begin(), p.end());
        r.files.push_back(std::move(f));
        i = j;
        continue;
      }
      r.leftOut.push_back({i, "a header without its data block"});
      continue;
    }
    TapeFile f;
    f.dataBlock = i;
    f.flag = b.data[0];
    const auto p = b.Payload();
    f.bytes.assign(p.begin(), p.end());
    r.files.push_back(std::move(f));
  }
  return r;
}

}  // namespace tol::tape
