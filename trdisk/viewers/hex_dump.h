// Plain views of any file: a hex dump with an ASCII column, and text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tol::trdisk {

inline constexpr std::size_t kHexDumpBytesPerLine = 16;

// "00000000  01 02 ... 0f  10 ...  |................|", 16 bytes a line; bytes outside
// 20h-7Eh show as '.' in the ASCII column. origin is the address of the first byte.
std::vector<std::string> HexDump(std::span<const std::uint8_t> data, std::uint32_t origin = 0);

// The data as text lines: CR, LF and CR LF end a line; other control bytes and bytes
// from 80h show as '.', tabs stay.
std::vector<std::string> TextLines(std::span<const std::uint8_t> data);

}  // namespace tol::trdisk
