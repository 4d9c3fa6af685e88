// Host files in and out. A file is written whole or not at all: into a new file
// beside it (created exclusively), then renamed over the old one, so that a failure
// leaves the old file as it was; nothing is ever deleted that this run did not make.
// A file is read up to a limit: a regular file larger than that is refused before
// any byte is read, and a pipe or device is read to one byte past the limit at most.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tol::toldisk {

// "-": standard output. False with a message in `error`.
bool WriteHostFile(const std::string& path, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                   std::string& error);

enum class ReadResult : std::uint8_t { ok, missing, tooLarge, failed };
// "-": standard input. tooLarge: more than `limit` bytes (out holds nothing).
ReadResult ReadHostFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out,
                        std::string& error);

}  // namespace tol::toldisk
