#include "platform/tape/tape_listing.h"

#include <cstdio>

namespace tol::tape {
namespace {

std::string ArrayName(std::uint16_t param1) {
  const unsigned v = param1 >> 8;  // the name byte: letter in the low 5 bits, 40h for a$()
  std::string s(1, static_cast<char>('a' + ((v & 0x1F) - 1) % 26));
  if ((v & 0x40) != 0) s += '$';
  return s + "()";
}

std::string BlockLine(std::size_t i, const Block& b, const NameShown& name) {
  char head[32];
  if (b.kind == BlockKind::other) {
    std::snprintf(head, sizeof head, "%3zu id %02Xh    ", i, b.id);
    std::string s = head + TzxBlockName(b.id);
    if (b.texts.empty()) return s + " (" + std::to_string(b.bodyBytes) + " bytes)";
    for (std::size_t k = 0; k < b.texts.size(); ++k) {
      const InfoText& t = b.texts[k];
      s += (k == 0 ? ": " : "; ");
      if (b.id == kIdArchiveInfo) s += t.label + " ";
      s += "\"" + TextShown(t.text) + "\"";
    }
    return s;
  }
  std::snprintf(head, sizeof head, "%3zu %-10s", i, BlockKindWord(b));
  std::string s = head;
  const std::string sum = b.data.empty() ? "" : b.ChecksumOk() ? ", checksum ok" : ", BAD CHECKSUM";
  if (const auto h = b.Header()) {
    const std::string_view n(reinterpret_cast<const char*>(h->name.data()), h->name.size());
    return s + "header " + HeaderTypeName(h->type) + " \"" + name(n) + "\" " + HeaderFacts(*h) + sum;
  }
  if (b.data.empty()) return s + "empty";
  char flag[32];
  std::snprintf(flag, sizeof flag, "flag %02Xh, ", b.data[0]);
  return s + flag + std::to_string(b.data.size()) + " bytes" + sum;
}

}  // namespace

const char* BlockKindWord(const Block& b) {
  switch (b.kind) {
    case BlockKind::data: return "data";
    case BlockKind::standard: return "standard";
    case BlockKind::turbo: return "turbo";
    case BlockKind::pureData: return "pure data";
    case BlockKind::other: return "";
  }
  return "";
}

std::string TextShown(std::string_view latin1) {
  std::string s;
  for (unsigned char c : latin1) {
    if (c == 0x0D) {
      s += " / ";
    } else if (c < 0x20 || c == 0x7F) {
      s += '?';
    } else if (c < 0x80) {
      s += static_cast<char>(c);
    } else {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

std::string HeaderFacts(const TapeHeader& h) {
  std::string s = "length " + std::to_string(h.dataLength);
  switch (h.type) {
    case kTypeProgram:
      s += h.param1 < kNoAutoStart ? ", auto-start line " + std::to_string(h.param1) : ", no auto-start";
      s += ", program " + std::to_string(h.param2);
      break;
    case kTypeBytes: s += ", start " + std::to_string(h.param1); break;
    case kTypeNumberArray:
    case kTypeCharArray: s += ", array " + ArrayName(h.param1); break;
    default: s += ", param1 " + std::to_string(h.param1) + ", param2 " + std::to_string(h.param2); break;
  }
  return s;
}

std::string TapeSummary(const Tape& tape, const TapeFiles& files) {
  std::string s;
  if (tape.format == TapeFormat::tap) {
    s = "TAP";
  } else {
    char v[32];
    std::snprintf(v, sizeof v, "TZX %u.%02u", tape.major, tape.minor);
    s = v;
  }
  s += ", " + std::to_string(tape.blocks.size()) + " blocks, " + std::to_string(files.files.size()) + " files";
  if (!files.leftOut.empty()) s += ", " + std::to_string(files.leftOut.size()) + " blocks not for the ROM's LOAD";
  return s;
}

std::vector<std::string> TapeBlockLines(const Tape& tape, const NameShown& name) {
  std::vector<std::string> out;
  out.reserve(tape.blocks.size());
  for (std::size_t i = 0; i < tape.blocks.size(); ++i) out.push_back(BlockLine(i, tape.blocks[i], name));
  return out;
}

}  // namespace tol::tape
