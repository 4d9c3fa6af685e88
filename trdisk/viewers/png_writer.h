// Writes a ZX Spectrum screen as a PNG picture (256 x 192, RGB) through libpng.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tol::trdisk {

// Writes the screen in data (see zx_screen.h) to path; false with a message in error.
bool WriteZxScreenPng(std::span<const std::uint8_t> data, const std::string& path, std::string& error);

}  // namespace tol::trdisk
