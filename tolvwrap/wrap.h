// The converter: turns any PC file into a TR-DOS archive file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"

namespace tol::tolvwrap {

inline constexpr std::string_view kBanner = " TOLVWRAP file transformer";
inline constexpr std::string_view kUsage =
    " Usage: TOLVWRAP  sourcefile  destfile  [betafilename] [ext] [startadr]";
inline constexpr std::string_view kErrorDestfile = " error destfile";
inline constexpr std::string_view kErrorExt = " error ext";
inline constexpr std::string_view kErrorStartadr = " error startadr";
inline constexpr std::string_view kDefaultName = "noname";
inline constexpr char kDefaultType = 'C';

// The start address argument: decimal, or hexadecimal after "$", with an optional
// leading sign; anything outside the 32-bit signed range is refused. The low 16 bits
// of the value are returned.
std::optional<std::uint16_t> ParseStartAddress(std::string_view text);

// Runs the converter on the command-line words and writes its console lines to out.
// Returns the exit code: 0 after a normal end and after an argument message, the DOS
// error number after a failed file operation, 1 for a source too large for one TR-DOS file.
int RunConverter(dos::Dos& dos, const std::vector<std::string>& words, std::string& out);

}  // namespace tol::tolvwrap
