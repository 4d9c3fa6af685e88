#include "trdisk/tapedisk/tape_files.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "trdisk/viewers/zx_basic.h"

namespace tol::trdisk {
namespace {

namespace tp = tape;

// The copy of a tape header behind a file's loaded bytes: a mark, the 17 bytes, and
// their XOR so that stray bytes that happen to begin with the mark are not taken for it.
constexpr std::array<std::uint8_t, 6> kKeptHeaderMark = {'T', 'A', 'P', 'E', 'H', 'D'};
constexpr std::size_t kKeptHeaderBytes = kKeptHeaderMark.size() + tp::kHeaderBytes + 1;
constexpr std::size_t kMaxBody = kMaxFileSectors * kSectorBytes;

bool HasAutoStartMark(std::span<const std::uint8_t> body, std::size_t at) {
  return at + 4 <= body.size() && body[at] == kZxAutoStartMark[0] && body[at + 1] == kZxAutoStartMark[1];
}

// Where the bytes TR-DOS loads end: the data, and for BASIC the auto-start mark.
std::size_t LoadedEnd(std::uint8_t type, std::uint16_t start, std::uint16_t length, std::span<const std::uint8_t> body) {
  if (type == kTapeBasicType) return std::size_t(start) + (HasAutoStartMark(body, start) ? 4 : 0);
  return length;
}

tp::HeaderName HeaderNameOf(const TrName& n) {
  tp::HeaderName h;
  h.fill(' ');
  std::copy(n.begin(), n.end(), h.begin());
  return h;
}

// The header a TR-DOS file would get with nothing but its catalogue entry.
tp::TapeHeader DefaultHeader(const EntryHead& e, std::span<const std::uint8_t> body) {
  tp::TapeHeader h;
  h.name = HeaderNameOf(e.name);
  if (e.type == kTapeBasicType) {
    h.type = tp::kTypeProgram;
    h.dataLength = e.start;
    h.param2 = e.length;
    h.param1 = tp::kNoAutoStart;
    if (HasAutoStartMark(body, e.start)) h.param1 = static_cast<std::uint16_t>(body[e.start + 2] | (body[e.start + 3] << 8));
    return h;
  }
  h.type = tp::kTypeBytes;
  if (e.type == kTapeDataType) h.type = (e.start & 0x4000) != 0 ? tp::kTypeCharArray : tp::kTypeNumberArray;
  h.dataLength = e.length;
  h.param1 = e.start;
  h.param2 = tp::kBytesParam2;
  return h;
}

std::uint8_t Xor(std::span<const std::uint8_t> b) {
  std::uint8_t x = 0;
  for (std::uint8_t c : b) x ^= c;
  return x;
}

std::optional<tp::TapeHeader> KeptHeader(std::span<const std::uint8_t> body, std::size_t at) {
  if (at + kKeptHeaderBytes > body.size()) return std::nullopt;
  if (!std::equal(kKeptHeaderMark.begin(), kKeptHeaderMark.end(), body.begin() + static_cast<std::ptrdiff_t>(at)))
    return std::nullopt;
  const auto bytes = body.subspan(at + kKeptHeaderMark.size(), tp::kHeaderBytes);
  if (Xor(bytes) != body[at + kKeptHeaderBytes - 1]) return std::nullopt;
  std::vector<std::uint8_t> block = {tp::kHeaderFlag};
  block.insert(block.end(), bytes.begin(), bytes.end());
  block.push_back(0);
  tp::Block b;
  b.data = std::move(block);
  return b.Header();
}

std::string NameOf(std::span<const std::uint8_t> bytes) {
  std::string s(bytes.begin(), bytes.end());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The stem cut to leave room for the number.
std::string StemName(std::string_view stem, std::size_t number) {
  std::string n = std::to_string(number);
  std::string s;
  for (char c : stem)
    if (c != ' ') s += c;
  if (s.empty()) s = "tape";
  return s.substr(0, kNameBytes - std::min(n.size(), kNameBytes)) + n;
}

}  // namespace

std::string TapeNameText(const tp::HeaderName& name) { return NameOf(name); }

std::vector<std::uint8_t> DiskBodyFor(const tp::TapeHeader& h, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> body(data.begin(), data.end());
  if (h.type == tp::kTypeProgram && h.param1 < tp::kNoAutoStart) {
    body.push_back(kZxAutoStartMark[0]);
    body.push_back(kZxAutoStartMark[1]);
    body.push_back(static_cast<std::uint8_t>(h.param1 & 0xFF));
    body.push_back(static_cast<std::uint8_t>(h.param1 >> 8));
  }
  return body;
}

TapeDiskPlan PlanTapeFiles(const tp::TapeFiles& files, std::string_view tapeStem,
                           const NameTaken& taken, bool commandNames) {
  TapeDiskPlan plan;
  for (const tp::LeftOut& l : files.leftOut) plan.leftOut.push_back("block " + std::to_string(l.block) + ": " + l.why);
  auto used = [&](const TrName& n, std::uint8_t type) {
    if (taken && taken(n, type)) return true;
    return std::any_of(plan.files.begin(), plan.files.end(), [&](const DiskFileFromTape& f) { return f.name == n && f.type == type; });
  };
  for (std::size_t i = 0; i < files.files.size(); ++i) {
    const tp::TapeFile& f = files.files[i];
    DiskFileFromTape d;
    d.tapeFile = i;
    std::string base;
    if (f.header) {
      const tp::TapeHeader& h = *f.header;
      switch (h.type) {
        case tp::kTypeProgram: d.type = kTapeBasicType, d.start = h.dataLength, d.length = h.param2; break;
        case tp::kTypeNumberArray:
        case tp::kTypeCharArray: d.type = kTapeDataType, d.start = h.param1, d.length = h.dataLength; break;
        case tp::kTypeBytes: d.type = kTapeCodeType, d.start = h.param1, d.length = h.dataLength; break;
        default:
          plan.leftOut.push_back("block " + std::to_string(f.headerBlock) + ": a header of " + tp::HeaderTypeName(h.type));
          continue;
      }
      if (h.type == tp::kTypeProgram && h.param2 > h.dataLength) {
        plan.leftOut.push_back("block " + std::to_string(f.headerBlock) + ": a program longer than its data");
        continue;
      }
      d.body = DiskBodyFor(h, f.bytes);
      base = NameOf(h.name);
      if (base.empty() || base[0] == char(kEndMarker) || base[0] == char(kDeletedMarker)) {
        base = StemName(tapeStem, f.headerBlock);
        d.chosen = "no usable name: named after the tape";
      } else if (base.size() > kNameBytes) {
        d.chosen = "cut to 8 characters";
      }
    } else {
      d.type = kTapeCodeType;
      d.length = static_cast<std::uint16_t>(f.bytes.size());
      d.body = f.bytes;
      base = StemName(tapeStem, f.dataBlock);
      d.chosen = "no header: named after the tape";
    }
    if (commandNames && base.find('.') != std::string::npos) {
      std::replace(base.begin(), base.end(), '.', '_');
      if (d.chosen.empty()) d.chosen = "'.' as '_' for TR-DOS's commands";
    }
    const std::size_t block = f.header ? f.headerBlock : f.dataBlock;
    if (d.body.size() > kMaxBody || f.bytes.size() > 0xFFFF) {
      plan.leftOut.push_back("block " + std::to_string(block) + ": " + std::to_string(d.body.size()) +
                             " bytes are more than a TR-DOS file holds (65280)");
      continue;
    }
    // Unique: the name cut to 8; else without its punctuation (INSULT_10: INSULT10); else
    // its head with 1, 2, ... in place of the last characters.
    d.name = PadName(base.substr(0, kNameBytes));
    if (used(d.name, d.type)) {
      std::string squeezed;
      for (char c : base)
        if (c != '_' && c != '-' && c != '.' && c != ' ') squeezed += c;
      if (!squeezed.empty()) d.name = PadName(squeezed.substr(0, kNameBytes));
    }
    for (std::size_t n = 1; used(d.name, d.type); ++n) {
      const std::string digits = std::to_string(n);
      d.name = PadName(base.substr(0, std::min(base.size(), kNameBytes - digits.size())) + digits);
      d.chosen = "made unique";
    }
    if (f.header) {
      const EntryHead entry{d.name, d.type, d.start, d.length};
      const auto a = tp::EncodeHeader(*f.header), b = tp::EncodeHeader(DefaultHeader(entry, d.body));
      if (a != b && d.body.size() + kKeptHeaderBytes <= kMaxBody) {  // no room: the catalogue's header
        d.body.insert(d.body.end(), kKeptHeaderMark.begin(), kKeptHeaderMark.end());
        d.body.insert(d.body.end(), a.begin(), a.end());
        d.body.push_back(Xor(a));
      }
    }
    plan.files.push_back(std::move(d));
  }
  return plan;
}

std::optional<TapeFileFromDisk> TapeFileOf(const EntryHead& entry, std::span<const std::uint8_t> body) {
  TapeFileFromDisk t;
  t.header = DefaultHeader(entry, body);
  if (t.header.dataLength > body.size()) return std::nullopt;
  if (const auto kept = KeptHeader(body, LoadedEnd(entry.type, entry.start, entry.length, body))) {
    const bool sameKind = (kept->type == tp::kTypeProgram) == (t.header.type == tp::kTypeProgram);
    if (sameKind && kept->dataLength == t.header.dataLength) {
      t.header = *kept;
      t.keptHeader = true;
    }
  }
  t.data.assign(body.begin(), body.begin() + t.header.dataLength);
  return t;
}

}  // namespace tol::trdisk
