// Writing tape images: the ROM's blocks (flag, data, checksum) one after another as a
// TAP file, or as standard-speed blocks of a TZX file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/tape/tape.h"

namespace tol::tape {

// flag, the payload, and the checksum that makes the XOR of all of them 0.
std::vector<std::uint8_t> MakeBlock(std::uint8_t flag, std::span<const std::uint8_t> payload);
// The 19-byte header block.
std::vector<std::uint8_t> MakeHeaderBlock(const TapeHeader& h);

// Each block (as MakeBlock gives it, at most 65535 bytes) after its 16-bit length.
std::vector<std::uint8_t> WriteTap(const std::vector<std::vector<std::uint8_t>>& blocks);
// The TZX signature and version, then each block as a standard-speed block with the
// ROM's pause of one second after it.
std::vector<std::uint8_t> WriteTzx(const std::vector<std::vector<std::uint8_t>>& blocks);

}  // namespace tol::tape
