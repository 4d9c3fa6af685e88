// The LZSS and adaptive Huffman compression of Teledisk's "advanced
// compression" images (a 4 KB window, matches of 3 to 60 bytes).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tol::floppy::formats {

// Unpacks all of `in`; false when the output would pass `limit` bytes.
bool LzhufUnpack(std::span<const uint8_t> in, size_t limit, std::vector<uint8_t>& out);

}  // namespace tol::floppy::formats
