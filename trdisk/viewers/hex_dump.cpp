#include "trdisk/viewers/hex_dump.h"

#include <cstdio>

namespace tol::trdisk {
namespace {

bool Printable(std::uint8_t c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

std::vector<std::string> HexDump(std::span<const std::uint8_t> data, std::uint32_t origin) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < data.size(); at += kHexDumpBytesPerLine) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X ", static_cast<unsigned>(origin + at));
    std::string line = buf;
    std::string ascii;
    for (std::size_t i = 0; i < kHexDumpBytesPerLine; ++i) {
      if (i == kHexDumpBytesPerLine / 2) line += ' ';
      if (at + i < data.size()) {
        const std::uint8_t c = data[at + i];
        std::snprintf(buf, sizeof buf, " %02X", c);
        line += buf;
        ascii += Printable(c) ? static_cast<char>(c) : '.';
      } else {
        line += "   ";
      }
    }
    lines.push_back(line + "  |" + ascii + "|");
  }
  return lines;
}

std::vector<std::string> TextLines(std::span<const std::uint8_t> data) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::uint8_t c = data[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      open = false;
      continue;
    }
    line += (Printable(c) || c == '\t') ? static_cast<char>(c) : '.';
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

}  // namespace tol::trdisk
